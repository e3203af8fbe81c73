#!/usr/bin/env python3
"""kazura catalogue -r writing the page of a tree of song folders: its wall
time, its peak resident memory and the system calls it makes per song.

    python3 bench/catalogue_writer_bench.py [BUILD_DIR] [SONGS]

BUILD_DIR holds kazura (default: build-release, built here); SONGS is the
size of the collection (default 50,000), in the typical folders of
kazura_bench.py (55 to 65 songs of every kind, companions beside a third of
them, three other files). Every run writes the whole page anew.
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import kazura_bench  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "5"))
SONG_EXTENSIONS = {"RCP", "R36", "MID", "STD", "SNG", "MM2"}


def load():
    return os.getloadavg()[0]


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    if build is None:
        subprocess.run(["cmake", "--preset", "release"], cwd=REPOSITORY, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "kazura"],
                       cwd=REPOSITORY, check=True, stdout=subprocess.DEVNULL)
        build = os.path.join(REPOSITORY, "build-release")
    kazura = os.path.join(build, "kazura")
    work = tempfile.mkdtemp(prefix="catalogue-writer-bench-")
    try:
        tree = os.path.join(work, "tree")
        os.makedirs(tree)
        songs = folders = 0
        while songs < total:
            folder = os.path.join(tree, f"t{folders:04d}")
            kazura_bench.typical_directory(folder, folders)
            songs += sum(1 for name in os.listdir(folder)
                         if name.rsplit(".", 1)[-1] in SONG_EXTENSIONS)
            folders += 1
        page = os.path.join(work, "catalogue.html")
        command = [kazura, "catalogue", "-r", "-q", "-o", page, tree]
        print(f"== {songs} songs in {folders} folders; {os.cpu_count()} cores")
        times, loads = [], []
        for _ in range(1 + RUNS):  # the first run warms the page cache
            loads.append(load())
            start = time.perf_counter()
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            times.append(time.perf_counter() - start)
        print(f"  wall time: median {statistics.median(times[1:]):.2f} s of {RUNS} runs "
              f"(least {min(times[1:]):.2f} s, most {max(times[1:]):.2f} s); load "
              f"{min(loads):.0f} to {max(loads):.0f}")
        peak = kazura_bench.peak_memory(command, work)
        print(f"  peak resident memory: {peak / 1024:.1f} MB; page {os.path.getsize(page) / 1e6:.1f}"
              f" MB")
        if shutil.which("strace"):
            counts = os.path.join(work, "counts")
            subprocess.run(["strace", "-f", "-c", "-o", counts] + command, check=True,
                           stdout=subprocess.DEVNULL)
            calls = {}
            with open(counts) as table:
                for line in table:
                    fields = line.split()
                    if len(fields) >= 5 and re.fullmatch(r"\d+", fields[3]):
                        calls[fields[-1]] = int(fields[3])
            shown = ", ".join(f"{name} {calls.get(name, 0) / songs:.2f}" for name in
                              ("openat", "newfstatat", "statx", "fstat", "getdents64", "read"))
            print(f"  system calls per song: {shown}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
