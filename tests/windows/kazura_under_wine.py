#!/usr/bin/env python3
"""kazura.exe under wine on a copy of examples/songs: its index is the one
KZR_IDX.EXE /L writes in the same folder, byte for byte; show --json and
list --json give every song and record; a missing file fails with its
reason and status 1; a nested folder is indexed with -r; the songs of an
LZH and a ZIP archive show as the same files do unpacked.

    python3 kazura_under_wine.py KAZURA.exe KZR_IDX.EXE EMULATOR...
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SONGS = os.path.join(REPOSITORY, "examples", "songs")


def fail(message):
    print("kazura under wine: " + message)
    sys.exit(1)


def run(command, directory, keys=b""):
    for attempt in (1, 2):
        result = subprocess.run(command, cwd=directory, input=keys, capture_output=True,
                                env=dict(os.environ, TZ="UTC"), timeout=180)
        # On a loaded machine wine itself now and then fails to start a
        # program ("wine client error: ... Connection reset by peer"): one
        # more run tells that from a fault of ours, which fails again.
        wine_failed = any(line.startswith(b"wine") for line in result.stderr.splitlines())
        if result.returncode == 0 or not wine_failed or attempt == 2:
            return result.returncode, result.stdout, result.stderr
        print("wine failed (%r); run again" % result.stderr[-500:])


# Where a song lies, not what it holds.
PLACE_FIELDS = {"path", "name", "folder", "archive", "member", "method"}
ALBUM = ["SAKURA.RCP", "SAKURA.DOC", "FURUSATO.MID"]


def check_archives(kazura, emulator, scratch):
    """An LZH packed by jlha and a ZIP packed by Python show the same songs,
    note and all, as the loose files, with the method each was packed by."""
    album = os.path.join(scratch, "album")
    os.makedirs(album)
    for name in ALBUM:
        shutil.copy(os.path.join(SONGS, name), album)
    subprocess.run(["jlha", "ao5q", os.path.join(scratch, "ALBUM.LZH")] + ALBUM, cwd=album,
                   check=True, stdout=subprocess.DEVNULL)
    with zipfile.ZipFile(os.path.join(scratch, "ALBUM.ZIP"), "w", zipfile.ZIP_DEFLATED) as packed:
        for name in ALBUM:
            packed.write(os.path.join(album, name), name)
    songs = [name for name in ALBUM if not name.endswith(".DOC")]
    status, out, err = run(emulator + [kazura, "show", "--json", "ALBUM.LZH", "ALBUM.ZIP"]
                           + ["album/" + name for name in songs], scratch)
    shown = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    if status != 0 or len(shown) != 3 * len(songs):
        fail("show --json of the archives: %d %r %r" % (status, out, err))
    loose = shown[2 * len(songs):]
    for packed, method in ((shown[:len(songs)], "-lh5-"), (shown[len(songs):2 * len(songs)], "deflate")):
        for inside, outside in zip(packed, loose):
            if inside.get("method") != method or inside.get("member") != outside["dos_name"]:
                fail("%s: %r" % (method, inside))
            if {key: value for key, value in inside.items() if key not in PLACE_FIELDS} != \
                    {key: value for key, value in outside.items() if key not in PLACE_FIELDS}:
                fail("%s differs from the loose song: %r, %r" % (method, inside, outside))
    if loose[0]["title_source"] != "DOC":
        fail("SAKURA.RCP's note: %r" % loose[0])

    # A path through an archive typed with Windows' own separator names the
    # member as one with "/" does: the song converted alone, and a song of
    # another kind named alone passed over with status 1.
    with zipfile.ZipFile(os.path.join(scratch, "DISC.ZIP"), "w") as packed:
        for name in ALBUM:
            packed.write(os.path.join(album, name), "disc/" + name)
    converted = {}
    for typed in ("album\\SAKURA.RCP", "DISC.ZIP\\disc\\SAKURA.RCP", "DISC.ZIP/disc/SAKURA.RCP"):
        status, out, err = run(emulator + [kazura, "midi", "-q", "-o", "-", typed], scratch)
        converted[typed] = out
        if status != 0 or not out.startswith(b"MThd"):
            fail("midi -o - %s: %d %r" % (typed, status, err))
    if len(set(converted.values())) != 1:
        fail("midi of one song by three paths differs: %r" % list(converted))
    status, _, err = run(emulator + [kazura, "midi", "-q", "-d", "midi_out", "DISC.ZIP\\disc\\FURUSATO.MID"],
                         scratch)
    if status != 1 or b"FURUSATO.MID: skipped: not a Recomposer song" not in err:
        fail("a song of another kind named alone inside an archive: %d %r" % (status, err))


def main():
    kazura, kzr_idx = sys.argv[1], sys.argv[2]
    emulator = sys.argv[3:]
    scratch = tempfile.mkdtemp(prefix="kzr-kazura-wine-")
    try:
        songs = os.path.join(scratch, "songs")
        shutil.copytree(SONGS, songs)
        os.makedirs(os.path.join(songs, "sub"))
        shutil.copy(os.path.join(SONGS, "SAKURA.RCP"), os.path.join(songs, "sub"))
        status, _, _ = run(emulator + [kzr_idx, "/L"], songs, b"y")
        index = os.path.join(songs, "KZR_INDX.IDX")
        with open(index, "rb") as written:
            expected = written.read()
        os.remove(index)
        status, out, err = run(emulator + [kazura, "index", "-r", "--lzh", "songs"], scratch)
        if status != 0:
            fail("index ended with %d: %r" % (status, err))
        with open(index, "rb") as written:
            if written.read() != expected:
                fail("the index differs from KZR_IDX.EXE's")
        if not os.path.exists(os.path.join(songs, "sub", "KZR_INDX.IDX")):
            fail("-r left the folder below out")
        if b"BROKEN.MID" not in out:
            fail("the summary does not name the unrecognised song: %r" % out)

        names = ["SAKURA.RCP", "KOJO.R36", "FURUSATO.MID", "KIRAKIRA.SNG", "AMAZING.MM2"]
        status, out, _ = run(emulator + [kazura, "show", "--json"] + names, songs)
        shown = [json.loads(line) for line in out.decode("utf-8").splitlines()]
        if status != 0 or [song["dos_name"] for song in shown] != names:
            fail("show --json: %d %r" % (status, out))
        if shown[0]["title_source"] != "DOC" or len(shown[0]["memo"]) != 12:
            fail("SAKURA.RCP: %r" % shown[0])
        status, out, _ = run(emulator + [kazura, "show", "SAKURA.RCP"], songs)
        if status != 0 or "ファイル名    ：SAKURA.RCP" not in out.decode("utf-8"):
            fail("show as text: %r" % out)

        status, out, _ = run(emulator + [kazura, "list", "--json"], songs)
        listing = json.loads(out)
        if status != 0 or len(listing["records"]) != expected.count(b":N0A\r\n"):
            fail("list --json: %r" % out)

        status, _, err = run(emulator + [kazura, "show", "NONE.RCP"], songs)
        if status != 1 or not err.startswith(b"kazura: NONE.RCP: "):
            fail("a missing file: %d %r" % (status, err))
        check_archives(kazura, emulator, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("kazura under wine: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
