#!/usr/bin/env python3
"""kazura index -r against the shell loop of KZR_IDX over the same tree and
against the floor program run per directory; kazura show --json on every
song of a worst-case directory against one PERUSA run per song.

    python3 bench/kazura_bench.py [BUILD_DIR]     # default: build-release, built here

The tree: TYPICAL (120) typical directories, each of about 60 songs of
every kind KZR_IDX indexes with their companions (DOC, TXT, MAG, WRD) and a
few other files, one of them with a long name; and WORST (2) directories of
bench/make_worst_case.py. Every run starts without indexes, so each program
writes every index. Prints the median wall time of each (RUNS rounds, each
program in turn in each round, after a round that warms the page cache),
the medians of the rounds' ratios, the load, the cores kazura used, and the
peak resident memory with 120, 480 and 1920 typical directories, to show
that kazura's memory does not grow with the number of directories. The
floor is bench/minimal_index run in each directory, one after another and
all at once under xargs -P with as many processes as kazura has workers.
"""

import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPOSITORY, "tools"))
import song_writer  # noqa: E402
from song_writer import sjis  # noqa: E402

TYPICAL = int(os.environ.get("BENCH_TYPICAL", "120"))
WORST = int(os.environ.get("BENCH_WORST", "2"))
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
SEED = 19960517
INDEX = "KZR_INDX.IDX"


def write(path, data):
    with open(path, "wb") as target:
        target.write(data)


def typical_directory(directory, number):
    """About 60 songs of the kinds KZR_IDX indexes, companions beside a third
    of them, and a few files of other kinds."""
    rng = random.Random(SEED + number)
    os.makedirs(directory)
    for i in range(rng.randint(55, 65)):
        title = sjis(f"曲 {number}-{i} ") + b"Theme"
        kind = rng.choice(("RCP", "R36", "MID", "STD", "SNG", "MM2"))
        if kind in ("RCP", "R36"):
            data = song_writer.rcp_head(title, song_writer.memo_lines([sjis("メモ")], 28))
        elif kind in ("MID", "STD"):
            data = song_writer.smf_song(title, [60 + n % 12 for n in range(rng.randint(8, 400))])
        elif kind == "SNG":
            data = song_writer.sng_song(title, [60, 62, 64] * rng.randint(4, 200))
        else:
            data = song_writer.mm2_song(title, bytes(rng.randint(16, 2000)))
        base = f"S{number:03d}{i:03d}"[:8]
        write(os.path.join(directory, f"{base}.{kind}"), data)
        if rng.random() < 0.35:
            companion = rng.choice(("DOC", "TXT", "MAG", "WRD"))
            write(os.path.join(directory, f"{base}.{companion}"), sjis("曲名：") + title + b"\r\n")
    for name in ("FILE_ID.DIZ", "ORDER.LST", "READ ME FIRST.txt"):
        write(os.path.join(directory, name), b"notes\r\n")


def make_tree(root, typical, worst, start=0):
    for number in range(start, start + typical):
        typical_directory(os.path.join(root, f"t{number:03d}"), number)
    for number in range(worst):
        target = os.path.join(root, f"w{start + number:03d}")
        if number == 0 or not os.path.exists(os.path.join(root, f"w{start:03d}")):
            subprocess.run([sys.executable, os.path.join(REPOSITORY, "bench", "make_worst_case.py"),
                            target], check=True, stdout=subprocess.DEVNULL)
        else:
            shutil.copytree(os.path.join(root, f"w{start:03d}"), target, copy_function=os.link)


def grow_tree(root, typical, wanted):
    """Typical directories added up to `wanted`, each a copy of one of the
    first `typical`, its files linked."""
    for number in range(typical, wanted):
        target = os.path.join(root, f"t{number:04d}")
        if not os.path.exists(target):
            shutil.copytree(os.path.join(root, f"t{number % typical:03d}"), target,
                            copy_function=os.link)


def remove_indexes(root):
    for name in os.listdir(root):
        path = os.path.join(root, name, INDEX)
        if os.path.exists(path):
            os.remove(path)


def timed(command, cwd, stdin=None):
    """Wall time of one run, and the peak resident memory in KB of the
    largest process it started (children of the shell included)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    elapsed = time.perf_counter() - start
    return elapsed, max(before, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)


def peak_memory(command, cwd):
    """The peak resident memory of one run in KB, by GNU time where there is one."""
    if shutil.which("time") or os.path.exists("/usr/bin/time"):
        result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        return int(result.stderr.strip().splitlines()[-1])
    return 0


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
    if build is None:
        subprocess.run(["cmake", "--preset", "release"], cwd=REPOSITORY, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "KZR_IDX",
                        "PERUSA", "kazura"], cwd=REPOSITORY, check=True, stdout=subprocess.DEVNULL)
        build = os.path.join(REPOSITORY, "build-release")
    kazura, kzr_idx, perusa = (os.path.join(build, name) for name in ("kazura", "KZR_IDX",
                                                                        "PERUSA"))
    work = tempfile.mkdtemp(prefix="kazura-bench-")
    try:
        floor = os.path.join(work, "minimal_index")
        subprocess.run(["cc", "-O2", "-o", floor, os.path.join(REPOSITORY, "bench",
                                                                "minimal_index.c")], check=True)
        tree = os.path.join(work, "tree")
        os.makedirs(tree)
        make_tree(tree, TYPICAL, WORST)
        directories = sorted(os.listdir(tree))
        files = sum(len(os.listdir(os.path.join(tree, d))) for d in directories)
        print(f"== the tree: {len(directories)} directories ({TYPICAL} typical, {WORST} worst), "
              f"{files} files")

        cores = min(os.cpu_count() or 1, 64)
        loop = ["bash", "-c", f'for d in */; do (cd "$d" && printf y | "{kzr_idx}" /L '
                              f'>/dev/null); done']
        floor_loop = ["bash", "-c", f'for d in */; do (cd "$d" && "{floor}" >/dev/null); done']
        # The floor program in every directory at once, on as many cores as
        # kazura's workers: the least a set of separate runs can take.
        parallel_floor = ["bash", "-c", f'printf "%s\\0" */ | xargs -0 -n 1 -P {cores} '
                                        f'sh -c \'cd "$1" && exec "{floor}" >/dev/null\' sh']
        programs = {"kazura index -r": [kazura, "index", "-r", "--lzh", "."],
                    "kazura index -r -j 1": [kazura, "index", "-r", "--lzh", "-j", "1", "."],
                    "shell loop of KZR_IDX /L": loop,
                    "minimal_index per directory": floor_loop,
                    "minimal_index per directory, xargs -P": parallel_floor}
        times = {name: [] for name in programs}
        loads = []
        for _ in range(1 + RUNS):  # the first round warms the page cache
            loads.append(os.getloadavg()[0])
            for name, command in programs.items():
                remove_indexes(tree)
                times[name].append(timed(command, tree)[0])
        print(f"  {RUNS} rounds, each program in turn; load {min(loads):.0f} to {max(loads):.0f}")
        medians = {name: statistics.median(values[1:]) for name, values in times.items()}
        for name, median in medians.items():
            print(f"  {name}: median wall time {median * 1000:.0f} ms")

        def ratio(one, other):
            """The median of the rounds' ratios."""
            return statistics.median(a / b for a, b in zip(times[one][1:], times[other][1:]))

        wanted = min(cores, 8) / 2
        loop_ratio = ratio("shell loop of KZR_IDX /L", "kazura index -r")
        floor_ratio = ratio("kazura index -r", "minimal_index per directory")
        parallel_ratio = ratio("kazura index -r", "minimal_index per directory, xargs -P")
        print(f"  kazura used {cores} cores (-j default); the loop takes {loop_ratio:.1f} times "
              f"kazura's time (wanted: at least {wanted:.1f}); kazura takes {floor_ratio:.2f} "
              f"times the floor program's loop and {parallel_ratio:.2f} times the floor under "
              f"xargs -P {cores} (wanted: at most 0.5)")
        # The peak at 120, 480 and 1920 typical directories (the worst ones
        # beside them): it must not grow with the tree. The added ones are
        # links to the first ones' files.
        peaks = []
        for wanted_typical in (TYPICAL, 4 * TYPICAL, 16 * TYPICAL):
            grow_tree(tree, TYPICAL, wanted_typical)
            remove_indexes(tree)
            peak = peak_memory([kazura, "index", "-r", "--lzh", "."], tree)
            peaks.append(peak)
            count = sum(1 for name in os.listdir(tree) if os.path.isdir(os.path.join(tree, name)))
            print(f"  kazura index -r peak resident memory, {count} directories: "
                  f"{peak / 1024:.1f} MB")
        spread = (max(peaks) - min(peaks)) / 1024
        print(f"  the peaks lie within {spread:.1f} MB of each other (wanted: 1 MB)")

        worst = os.path.join(tree, "w000")
        songs = sorted(n for n in os.listdir(worst) if n.rsplit(".", 1)[-1] in
                       ("RCP", "R36", "MID", "STD", "SNG", "MM2"))
        show = [kazura, "show", "--json"] + songs
        perusa_loop = ["bash", "-c", f'for s in "$@"; do "{perusa}" "$s" </dev/null >/dev/null; '
                                     f'done', "loop"] + songs
        show_times, perusa_times = [], []
        for _ in range(1 + max(1, RUNS // 2)):
            show_times.append(timed(show, worst)[0])
            perusa_times.append(timed(perusa_loop, worst)[0])
        show_median = statistics.median(show_times[1:])
        perusa_median = statistics.median(perusa_times[1:])
        print(f"== kazura show --json on the {len(songs)} songs of a worst directory: "
              f"{show_median * 1000:.0f} ms; {len(songs)} PERUSA runs: "
              f"{perusa_median * 1000:.0f} ms ({perusa_median / show_median:.1f} times)")
        ok = (loop_ratio >= wanted and show_median < perusa_median and parallel_ratio <= 0.5
              and spread <= 1.0)
        print("targets met" if ok else "TARGETS MISSED")
        return 0 if ok else 1
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
