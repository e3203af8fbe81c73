#!/usr/bin/python3
"""The catalogue page on a generated collection of 50,000 songs in headless
Chromium: how soon the first screen is drawn after the page is opened, and
how long one keystroke's filtering takes until the next frame.

    /usr/bin/python3 bench/catalogue_bench.py [BUILD_DIR] [SONGS]

BUILD_DIR is a dev build (default build/) holding catalogue_page_tool."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "kazura", "catalogue", "tests"))

import make_collection  # noqa: E402
from browser import Chromium  # noqa: E402

# One keystroke: the search box gets one more character, and the time runs
# until the frame after the rows are drawn.
KEYSTROKE = """
const [text, done] = arguments;
const search = document.getElementById('search');
const start = performance.now();
search.value = text;
search.dispatchEvent(new Event('input'));
requestAnimationFrame(() => setTimeout(() => done([performance.now() - start,
    document.getElementById('count').textContent]), 0));
"""


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    tool = os.path.join(build, "catalogue_page_tool")
    subprocess.run(["cmake", "--build", build, "--target", "catalogue_page_tool"], check=True,
                   stdout=subprocess.DEVNULL)
    scratch = tempfile.mkdtemp(prefix="catalogue-bench-")
    page = os.path.join(scratch, "catalogue.html")
    lines = "".join(json.dumps(song, ensure_ascii=False) + "\n"
                    for song in make_collection.bench_collection(total))
    started = time.perf_counter()
    with open(page, "wb") as out:
        subprocess.run([tool, "/collection"], input=lines.encode(), stdout=out, check=True)
    made = time.perf_counter() - started
    print(f"{total} songs; page {os.path.getsize(page) / 1e6:.1f} MB, made in {made:.2f} s "
          f"(catalogue_page_tool from JSON Lines)")

    chromium = Chromium()
    try:
        driver = chromium.driver
        driver.set_script_timeout(60)
        drawn, shown = [], []
        for _ in range(5):
            driver.get("about:blank")
            driver.get("file://" + page)
            # The marks count from the start of the navigation.
            drawn.append(driver.execute_script(
                "return performance.getEntriesByName('catalogue-drawn')[0].startTime"))
            # The frame after the first rows were drawn has been made.
            shown.append(driver.execute_async_script("""
                const done = arguments[0];
                const find = () => {
                    const mark = performance.getEntriesByName('catalogue-shown')[0];
                    if (mark) { done(mark.startTime); } else { setTimeout(find, 10); }
                };
                find();"""))
        print(f"first screen: rows drawn at {statistics.median(drawn):.0f} ms, on the screen at "
              f"{statistics.median(shown):.0f} ms after opening (median of 5; "
              f"worst {max(drawn):.0f} / {max(shown):.0f} ms)")
        # Let the search texts be made, as they are while the reader looks.
        time.sleep(2)
        for query in ("さくら", "sakura waltz", "変奏曲", "ﾜﾙﾂ", "disk0042"):
            times = []
            for length in range(1, len(query) + 1):
                elapsed, count = driver.execute_async_script(KEYSTROKE, query[:length])
                times.append(elapsed)
            driver.execute_async_script(KEYSTROKE, "")
            print(f"typing {query!r}: per keystroke median {statistics.median(times):.0f} ms, "
                  f"worst {max(times):.0f} ms; then {count}")
    finally:
        chromium.close()
        os.remove(page)
        os.rmdir(scratch)


if __name__ == "__main__":
    main()
