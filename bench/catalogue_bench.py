#!/usr/bin/python3
"""The catalogue page on a generated collection of 50,000 songs in headless
Chromium, its first load in a fresh profile: how soon the first screen's
rows are drawn and on the screen, how long one keystroke's filtering and
drawing takes until the next frame from the first second on, and the longest
task after the first paint.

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

    # The first load only, in a fresh profile: nothing of the page cached.
    chromium = Chromium()
    try:
        driver = chromium.driver
        driver.set_script_timeout(60)
        # Every task longer than 50 ms, from the page's first script on.
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.longTasks = [];
            new PerformanceObserver((list) => {
                for (const entry of list.getEntries()) {
                    window.longTasks.push([entry.startTime, entry.duration]);
                }
            }).observe({type: 'longtask'});"""})
        driver.get("file://" + page)
        # The frame after the rows of the first screen are drawn, and how many
        # rows the window shows then; then when each row up to the first batch
        # is drawn.
        shown, visible, drawn = driver.execute_async_script("""
            const done = arguments[0];
            const find = () => {
                const shown = performance.getEntriesByName('catalogue-shown')[0];
                if (!shown) { setTimeout(find, 10); return; }
                const rows = Array.from(document.querySelectorAll('#rows tr.song'));
                const seen = rows.filter((row) => row.getBoundingClientRect().top < innerHeight);
                const all = () => {
                    const drawn = performance.getEntriesByName('rows-drawn')[0];
                    if (!drawn) { setTimeout(all, 10); return; }
                    done([shown.startTime, seen.length, drawn.startTime]);
                };
                all();
            };
            find();""")
        first_paint = driver.execute_script(
            "const paint = performance.getEntriesByName('first-contentful-paint')[0];"
            "return paint ? paint.startTime : 0")
        print(f"first load: first screen (its {visible} visible rows drawn, the frame made) at "
              f"{shown:.0f} ms after opening; the first batch of rows at {drawn:.0f} ms")
        # Keystrokes from the first second on.
        time.sleep(max(0.0, 1.0 - shown / 1000))
        for query in ("さくら", "sakura waltz", "変奏曲", "ﾜﾙﾂ", "disk0042", '"sakura waltz"'):
            times = []
            for length in range(1, len(query) + 1):
                elapsed, count = driver.execute_async_script(KEYSTROKE, query[:length])
                times.append(elapsed)
            driver.execute_async_script(KEYSTROKE, "")
            print(f"typing {query!r}: per keystroke median {statistics.median(times):.0f} ms, "
                  f"worst {max(times):.0f} ms; then {count}")
        tasks = driver.execute_script("return window.longTasks")
        after = [duration for start, duration in tasks if start >= first_paint]
        print(f"tasks over 50 ms after the first paint ({first_paint:.0f} ms): {len(after)}, "
              f"the longest {max(after, default=0):.0f} ms (typing included)")
    finally:
        chromium.close()
        os.remove(page)
        os.rmdir(scratch)


if __name__ == "__main__":
    main()
