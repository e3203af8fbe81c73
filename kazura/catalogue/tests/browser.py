"""Headless Chromium for the catalogue's tests and benchmark, through
chromium-driver and Selenium (Debian's python3-selenium)."""

import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def find_program(setting, name):
    path = os.environ.get(setting) or shutil.which(name)
    if not path:
        raise SystemExit(f"{name} not found: install it or set {setting}")
    return path


class Chromium:
    """One headless Chromium with a fresh profile, removed again on close."""

    def __init__(self, javascript=True, width=1280, height=900):
        self.profile = tempfile.mkdtemp(prefix="catalogue-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = find_program("KZR_CHROMIUM", "chromium")
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={self.profile}",
                     f"--window-size={width},{height}"):
            options.add_argument(flag)
        # Chromium's sandbox cannot start as root; every other user keeps it.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        if not javascript:
            options.add_experimental_option(
                "prefs", {"profile.managed_default_content_settings.javascript": 2})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(executable_path=find_program("KZR_CHROMEDRIVER", "chromedriver"))
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except BaseException:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
