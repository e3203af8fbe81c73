#!/usr/bin/env python3
"""Checks the sample songs of examples/: that examples/songs and
song_times.txt are what examples/make_songs.py writes, and that every
sample song of a kind both tools read shows the same title in KZR_IDX's
index and in PERUSA's report.

    python3 sample_songs_test.py KZR_IDX PERUSA
"""
import filecmp
import os
import shutil
import subprocess
import sys

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPOSITORY, "tools"))
import program_tests  # noqa: E402
from program_tests import check  # noqa: E402

KZR_IDX, PERUSA = (os.path.abspath(argument) for argument in sys.argv[1:3])
EXAMPLES = os.path.join(REPOSITORY, "examples")

# The songs whose kind both tools read; the README of examples/ says why
# the others (G36, MM3, MCP, SSW and the LZH archive) cannot agree.
SHARED_KINDS = ["AMAZING.MM2", "FURUSATO.MID", "GREENSLV.MM2", "KIRAKIRA.SNG", "KOJO.R36",
                "MOON.MID", "OGAWA.STD", "SAKURA.RCP"]
TITLE_LABEL = "曲名  (".encode("cp932")
COLON = "：".encode("cp932")


def regenerated_differences(scratch):
    """The files where examples/ differs from a fresh run of make_songs.py."""
    fresh = os.path.join(scratch, "fresh", "songs")
    subprocess.run([sys.executable, os.path.join(EXAMPLES, "make_songs.py"), fresh], check=True)
    songs = os.path.join(EXAMPLES, "songs")
    names = sorted(set(os.listdir(fresh)) | set(os.listdir(songs)))
    differences = [name for name in names
                   if not (os.path.isfile(os.path.join(fresh, name)) and
                           os.path.isfile(os.path.join(songs, name)) and
                           filecmp.cmp(os.path.join(fresh, name), os.path.join(songs, name),
                                       shallow=False))]
    if not filecmp.cmp(os.path.join(scratch, "fresh", "song_times.txt"),
                       os.path.join(EXAMPLES, "song_times.txt"), shallow=False):
        differences.append("song_times.txt")
    return differences


def index_titles(kzr_idx, directory):
    """Each record's name text (blanks removed) and its title, trailing
    blanks removed, from the index KZR_IDX /L writes in `directory`."""
    subprocess.run([kzr_idx, "/L"], cwd=directory, input=b"y", stdout=subprocess.DEVNULL,
                   check=True, start_new_session=True, timeout=60)
    with open(os.path.join(directory, "KZR_INDX.IDX"), "rb") as index:
        lines = index.read().split(b"\r\n")
    titles = {}
    for line in lines:
        # NNNN:NAME    .EXT:40-byte title:YY/MM/DD:flags:N0A
        if len(line) > 58 and line[:4].isdigit() and line[4:5] == b":":
            titles[line[5:17].replace(b" ", b"").decode("ascii")] = line[18:58].rstrip(b" ")
    return titles


def report_title(perusa, directory, name):
    """The title on PERUSA's title line, trailing blanks and CRs removed."""
    result = subprocess.run([perusa, name], cwd=directory, input=b" ", capture_output=True,
                            start_new_session=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError("PERUSA %s ended with %d" % (name, result.returncode))
    for line in result.stdout.split(b"\n"):
        at = line.find(TITLE_LABEL)
        if at >= 0:
            title = line[line.index(COLON, at) + len(COLON):]
            return title.rstrip(b"\r ")
    raise AssertionError("PERUSA %s shows no title line:\n%r" % (name, result.stdout))


def case(scratch):
    differences = regenerated_differences(scratch)
    check(not differences, "examples/ is not what make_songs.py writes: %s" % ", ".join(differences))

    songs = os.path.join(scratch, "songs")
    shutil.copytree(os.path.join(EXAMPLES, "songs"), songs)
    titles = index_titles(KZR_IDX, songs)
    compared = sorted(name for name in titles if not name.endswith(".LZH"))
    check(compared == SHARED_KINDS, "the index holds the songs %s, not %s" % (compared, SHARED_KINDS))
    for name in compared:
        shown = report_title(PERUSA, songs, name)
        check(shown == titles[name], "%s: the index shows %r, PERUSA %r" % (name, titles[name], shown))


if __name__ == "__main__":
    sys.exit(program_tests.main(case, "kzr-samples-"))
