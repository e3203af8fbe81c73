"""kazura midi against TiMidity++ on a collection of generated songs.

    python3 bench/midi_bench.py KAZURA [COUNT]

Writes COUNT (default 1000) R36 songs of realistic size into a scratch
directory: 36 tracks, a few thousand events in all, notes, program and
control changes, pitch bends, counted and nested loops and same-measure
references, from a fixed seed. Then converts them all with one `kazura midi
-d` and, one song a run, with `timidity -Om`, and prints each one's wall
time, their ratio, and the peak resident memory of kazura's one run and of
the largest TiMidity run.
"""

import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPOSITORY, "tools"))

from song_writer import (  # noqa: E402
    CONTROL_CHANGE, LOOP_END, LOOP_START, MEASURE_END, PITCH_BEND, PROGRAM_CHANGE, rcp_file,
    rcp_measure_reference, sjis, track,
)


def song_track(chance, number):
    events = [(PROGRAM_CHANGE, 0, chance.randrange(128), 0), (CONTROL_CHANGE, 0, 7, 100)]
    measures = 0
    while len(events) < chance.randrange(60, 140):
        if chance.random() < 0.15:
            events.append((LOOP_START, 0, 0, 0))
            events += [(chance.randrange(36, 96), 12, 10, chance.randrange(40, 127)) for _ in range(4)]
            events.append((LOOP_END, chance.randrange(2, 5), 0, 0))
        elif chance.random() < 0.1 and measures > 0:
            events.append(rcp_measure_reference(0, 2))
        else:
            for _ in range(8):
                events.append((chance.randrange(36, 96), 6, chance.randrange(3, 12), chance.randrange(40, 127)))
            events.append((PITCH_BEND, 0, 0, chance.randrange(0x30, 0x50)))
        events.append((MEASURE_END, 0, 0, 0))
        measures += 1
    return track(events, channel=(number - 1) % 32, comment=b"Track %d" % number)


def write_songs(folder, count):
    chance = random.Random(1999)
    for index in range(count):
        tracks = [song_track(chance, number) for number in range(1, 37)]
        data = rcp_file(tracks, title=sjis("ベンチ %d" % index), memo=[sjis("生成された曲")], track_count=36)
        with open(os.path.join(folder, "S%05d.R36" % index), "wb") as out:
            out.write(data)


def main():
    kazura = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    work = tempfile.mkdtemp(prefix="kazura-midi-bench.")
    try:
        songs = os.path.join(work, "songs")
        os.mkdir(songs)
        write_songs(songs, count)
        sizes = [os.path.getsize(os.path.join(songs, name)) for name in os.listdir(songs)]
        events = sum(sizes) // count // 4
        print(f"{count} songs of 36 tracks, {events} events each on average")

        started = time.monotonic()
        run = subprocess.run(["/usr/bin/time", "-f", "%M", kazura, "midi", "-q", "-d",
                              os.path.join(work, "ours"), songs], capture_output=True, text=True)
        ours = time.monotonic() - started
        assert run.returncode == 0, run.stderr
        ours_memory = int(run.stderr.strip().splitlines()[-1])

        theirs_folder = os.path.join(work, "theirs")
        os.mkdir(theirs_folder)
        started = time.monotonic()
        for name in sorted(os.listdir(songs)):
            subprocess.run(["timidity", "-Om", "-o", os.path.join(theirs_folder, name + ".mid"),
                            os.path.join(songs, name)], capture_output=True, check=True)
        theirs = time.monotonic() - started
        theirs_memory = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss

        print(f"kazura midi -d, one run:   {ours:8.2f} s, peak {ours_memory / 1024:6.1f} MB")
        print(f"timidity -Om, {count} runs: {theirs:8.2f} s, peak {theirs_memory / 1024:6.1f} MB (largest run)")
        print(f"ratio kazura / timidity:   {ours / theirs:8.3f}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
