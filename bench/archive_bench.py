#!/usr/bin/env python3
"""What a tree of LZH archives holds, three ways:

    python3 bench/archive_bench.py KAZURA [ARCHIVES]

- `kazura show --json` on every archive of the tree (one run);
- each archive unpacked by `lhasa x` into a temporary folder and
  `kazura show --json` run on the songs there;
- `timidity -Ol` on each member (ARCHIVE#MEMBER), the player's own reading.

The tree: ARCHIVES (default 1000) LZH archives in folders of 100, one to
ten of the sample songs each, made by jlha-utils' `lha` (fifty distinct
archives, copied under their own names). Prints each way's wall time and
the ratios to kazura's.
"""

import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLES = os.path.join(REPOSITORY, "examples", "songs")
SONGS = ["SAKURA.RCP", "FURUSATO.MID", "OGAWA.STD", "KOJO.R36", "KIRAKIRA.SNG", "AMAZING.MM2",
         "MOMIJI.MM3", "HANA.MCP", "HARUGA.SSW", "YUYAKE.G36"]
NOTES = ["SAKURA.DOC", "FURUSATO.HED", "OGAWA.TXT", "KOJO.MAG", "KOJO.WRD"]


def make_tree(root, count):
    rng = random.Random(1994)
    distinct = []
    source = os.path.join(root, "source")
    os.makedirs(source)
    for name in SONGS + NOTES:
        shutil.copy(os.path.join(SAMPLES, name), source)
    for number in range(50):
        members = rng.sample(SONGS, rng.randrange(1, 11))
        members += [note for note in NOTES if note.split(".")[0] in
                    {song.split(".")[0] for song in members}]
        path = os.path.join(root, f"distinct{number}.lzh")
        subprocess.run(["lha", f"a{rng.choice('012')}o{rng.choice('567')}", path, *members],
                       cwd=source, check=True, capture_output=True)
        distinct.append((path, [m for m in members if m in SONGS]))
    archives = []
    for number in range(count):
        folder = os.path.join(root, "tree", f"disk{number // 100:02}")
        os.makedirs(folder, exist_ok=True)
        path, members = distinct[number % len(distinct)]
        target = os.path.join(folder, f"ALB{number:05}.LZH")
        shutil.copy(path, target)
        archives.append((target, members))
    return archives


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main():
    kazura = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    work = tempfile.mkdtemp(prefix="kzr-archive-bench-")
    try:
        archives = make_tree(work, count)
        paths = [path for path, _ in archives]
        members = sum(len(songs) for _, songs in archives)
        print(f"{len(archives)} archives, {members} songs inside")

        def ours():
            subprocess.run([kazura, "show", "--json", *paths], stdout=subprocess.DEVNULL,
                           check=True)

        def unpacked():
            for path in paths:
                scratch = tempfile.mkdtemp(dir=work)
                subprocess.run(["lhasa", "x", path], cwd=scratch, stdout=subprocess.DEVNULL,
                               check=True)
                songs = sorted(name for name in glob.glob(os.path.join(scratch, "*"))
                               if name.upper().endswith(tuple(s[-4:] for s in SONGS)))
                subprocess.run([kazura, "show", "--json", *songs], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                shutil.rmtree(scratch)

        def player():
            for path, songs in archives:
                for song in songs:
                    subprocess.run(["timidity", "-Ol", "-idq", f"{path}#{song}"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        ours()  # warm: the tree in the page cache
        figures = [("kazura show --json on the archives", timed(ours)),
                   ("lhasa x, then kazura show --json", timed(unpacked)),
                   ("timidity -Ol on each member", timed(player))]
        base = figures[0][1]
        for label, seconds in figures:
            print(f"{label:40} {seconds:8.3f} s  {seconds / base:7.1f} x")
    finally:
        shutil.rmtree(work)


main()
