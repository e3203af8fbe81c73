"""Headless Chromium for the catalogue's tests and benchmark, through
chromium-driver and Selenium (Debian's python3-selenium)."""

import os
import shutil
import socket
import subprocess
import tempfile

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service


def find_program(setting, name):
    path = os.environ.get(setting) or shutil.which(name)
    if not path:
        raise SystemExit(f"{name} not found: install it or set {setting}")
    return path


def japanese_font_missing():
    """What to install when fontconfig knows no Japanese font, else None."""
    try:
        listed = subprocess.run(["fc-list", ":lang=ja", "family"], capture_output=True,
                                text=True, timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return None  # no fontconfig tools: Chromium may still find one
    return None if listed.strip() else \
        "no Japanese font: install fonts-ipafont-gothic (every kanji would draw as a box)"


def why_not_started(chromium, error):
    """The likely cause of a session that would not start, in words."""
    reasons = []
    try:
        socket.getaddrinfo("localhost", None)
    except OSError:
        reasons.append("localhost does not resolve: chromedriver listens there "
                       "(add \"127.0.0.1 localhost\" to /etc/hosts)")
    try:
        started = subprocess.run([chromium, "--headless", "--disable-gpu", "--dump-dom",
                                  "about:blank"], capture_output=True, text=True, timeout=60)
        said = started.stderr
    except (OSError, subprocess.SubprocessError) as failure:
        said = str(failure)
    if "sandbox" in said.lower() or "namespace" in said.lower():
        reasons.append("Chromium's sandbox cannot start: install chromium-sandbox, or allow "
                       "unprivileged user namespaces")
    if not reasons:
        reasons.append("Chromium said: " + (said.strip().splitlines() or ["nothing"])[-1])
    return f"Chromium did not start ({error.msg or error}); " + "; ".join(reasons)


class Chromium:
    """One headless Chromium with a fresh profile, removed again on close."""

    def __init__(self, javascript=True, width=1280, height=900, wait_for_load=True):
        self.profile = tempfile.mkdtemp(prefix="catalogue-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = find_program("KZR_CHROMIUM", "chromium")
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={self.profile}",
                     f"--window-size={width},{height}"):
            options.add_argument(flag)
        # Chromium refuses its sandbox to root, and root is what CI runs the
        # tests as; every other user keeps the sandbox (chromium-sandbox, or
        # user namespaces).
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        if not javascript:
            options.add_experimental_option(
                "prefs", {"profile.managed_default_content_settings.javascript": 2})
        if not wait_for_load:
            # Opening a page returns at once, to look at the page as it loads.
            options.page_load_strategy = "none"
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(executable_path=find_program("KZR_CHROMEDRIVER", "chromedriver"))
        missing = japanese_font_missing()
        if missing:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise SystemExit(missing)
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except WebDriverException as error:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise SystemExit(why_not_started(options.binary_location, error)) from error
        except BaseException:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
