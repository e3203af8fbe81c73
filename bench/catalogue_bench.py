#!/usr/bin/python3
"""The catalogue page on a generated collection of 50,000 songs in headless
Chromium, its first load in a fresh profile and nothing else: how soon the
first screen is up with every row the window shows drawn, how long each
keystroke takes from the first second on until the frame in which the
filtered rows fill the window, and the tasks over 50 ms after the first
paint.

    /usr/bin/python3 bench/catalogue_bench.py [BUILD_DIR] [SONGS] [SLOWDOWN]

BUILD_DIR is a dev build (default build/) holding catalogue_page_tool.
SLOWDOWN (default 1) runs the page's thread that many times slower
(Chromium's CPU throttling), to see the page as a slower or busier machine
would."""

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

# Whether every row the window shows is drawn: the drawn song rows reach
# from the table's top (or the window's) to its bottom (or the window's), or
# no row is shown at all.
COVERED = """
const covered = () => {
    const table = document.getElementById('songs').getBoundingClientRect();
    const rows = document.querySelectorAll('#rows tr.song');
    const top = Math.max(0, table.top);
    const bottom = Math.min(innerHeight, table.bottom);
    if (rows.length === 0) {
        return /(^|: )0 of /.test(document.getElementById('count').textContent);
    }
    return rows[0].getBoundingClientRect().top <= top + 60 &&
        rows[rows.length - 1].getBoundingClientRect().bottom >= bottom - 1;
};
"""

# One keystroke: the search box gets one more character, and the time runs
# until the frame after which the rows the window shows are drawn.
KEYSTROKE = COVERED + """
const [text, done] = arguments;
const search = document.getElementById('search');
const start = performance.now();
search.value = text;
search.dispatchEvent(new Event('input'));
const check = () => {
    if (covered()) {
        done([performance.now() - start, document.getElementById('count').textContent]);
    } else {
        requestAnimationFrame(() => setTimeout(check, 0));
    }
};
requestAnimationFrame(() => setTimeout(check, 0));
"""


def main():
    print("load before:", open("/proc/loadavg").read().strip())
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    slowdown = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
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
        if slowdown != 1.0:
            driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": slowdown})
            print(f"the page's thread {slowdown:g} times slower")
        # Every task longer than 50 ms, from the page's first script on; and
        # the first screen, watched from within the page as it loads (the
        # driver's page load waits for the whole page): the page's mark of
        # the frame after its first drawing, taken only once the rows then
        # drawn cover the window (else the first later frame in which they
        # do), and how many rows it shows.
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": COVERED + """
            window.longTasks = [];
            new PerformanceObserver((list) => {
                for (const entry of list.getEntries()) {
                    window.longTasks.push([entry.startTime, entry.duration]);
                }
            }).observe({type: 'longtask'});
            window.firstScreen = null;
            const find = () => {
                const mark = performance.getEntriesByName('catalogue-shown')[0];
                if (!mark || !document.getElementById('songs') || !covered()) {
                    requestAnimationFrame(() => setTimeout(find, 0));
                    return;
                }
                const seen = Array.from(document.querySelectorAll('#rows tr.song')).filter((row) =>
                    row.getBoundingClientRect().bottom > 0 && row.getBoundingClientRect().top < innerHeight);
                window.firstScreen = [Math.max(mark.startTime, performance.now()), seen.length];
            };
            requestAnimationFrame(() => setTimeout(find, 0));"""})
        driver.get("file://" + page)
        shown, visible = driver.execute_async_script("""
            const done = arguments[0];
            const wait = () => (window.firstScreen ? done(window.firstScreen) : setTimeout(wait, 20));
            wait();""")
        first_paint = driver.execute_script(
            "const paint = performance.getEntriesByName('first-contentful-paint')[0];"
            "return paint ? paint.startTime : 0")
        loaded, ready = driver.execute_async_script("""
            const done = arguments[0];
            const at = (name) => (performance.getEntriesByName(name)[0] || {}).startTime;
            const find = () => {
                if (at('catalogue-ready') === undefined) { setTimeout(find, 20); return; }
                done([at('catalogue-loaded') || 0, at('catalogue-ready')]);
            };
            find();""")
        print(f"first load: first paint at {first_paint:.0f} ms; first screen (its {visible} "
              f"visible rows drawn, the frame made) at {shown:.0f} ms after opening; every row "
              f"in at {loaded:.0f} ms; search texts made at {ready:.0f} ms")
        # Keystrokes from the first second on.
        time.sleep(max(0.0, 1.0 - driver.execute_script("return performance.now()") / 1000))
        for query in ("さくら", "sakura waltz", "変奏曲", "ﾜﾙﾂ", "disk0042", '"sakura waltz"'):
            times = []
            for length in range(1, len(query) + 1):
                elapsed, count = driver.execute_async_script(KEYSTROKE, query[:length])
                times.append(elapsed)
            # What the search found in the end: the count of the last
            # keystroke may still be that of the rows found first.
            count = driver.execute_async_script("""
                const done = arguments[0];
                const read = () => {
                    const text = document.getElementById('count').textContent;
                    return text.startsWith('Searching') ? setTimeout(read, 20) : done(text);
                };
                read();""")
            driver.execute_async_script(KEYSTROKE, "")
            print(f"typing {query!r}: per keystroke median {statistics.median(times):.0f} ms, "
                  f"worst {max(times):.0f} ms; then {count}")
        tasks = driver.execute_script("return window.longTasks")
        after = [duration for start, duration in tasks if start >= first_paint]
        print(f"tasks over 50 ms after the first paint ({first_paint:.0f} ms): {len(after)}, "
              f"the longest {max(after, default=0):.0f} ms (typing included); all tasks over "
              f"50 ms: " + ", ".join(f"{duration:.0f} ms at {start:.0f}" for start, duration in tasks))
    finally:
        chromium.close()
        print("load after:", open("/proc/loadavg").read().strip())
        os.remove(page)
        os.rmdir(scratch)


if __name__ == "__main__":
    main()
