#!/usr/bin/env python3
"""kazura on songs inside archives made by tools that are not ours.

    archive_test.py KAZURA CASE

Each archive's songs are checked against the same members unpacked by
`lhasa x` or `unzip` into a folder and shown from there: every field of
`kazura show --json` but those that name the place must agree. Damaged and
hostile archives give each bad song its reason and still show the rest.
"""

import json
import os
import shutil
import subprocess
import sys
import zipfile

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPOSITORY, "tools"))
import program_tests  # noqa: E402
from program_tests import check  # noqa: E402

SAMPLES = os.path.join(REPOSITORY, "examples", "songs")
KAZURA, CASE = sys.argv[1:3]
# Fields that say where a song lies, not what it holds.
PLACE_FIELDS = {"path", "path_bytes", "name", "name_bytes", "folder", "folder_bytes", "archive",
                "archive_bytes", "member", "member_bytes", "method"}
ALBUM = ["SAKURA.RCP", "SAKURA.DOC", "FURUSATO.MID", "FURUSATO.HED", "OGAWA.STD", "OGAWA.TXT",
         "KOJO.R36", "KOJO.MAG", "KOJO.WRD", "KIRAKIRA.SNG", "moon.mid"]
SJIS_NAME = "さくら.RCP"  # a copy of SAKURA.RCP under a Shift-JIS name
SONG_EXTENSIONS = (".RCP", ".R36", ".MID", ".STD", ".SNG", ".G36", ".MM2", ".MM3", ".MCP", ".SSW")


def kazura(*arguments, cwd):
    return program_tests.run([KAZURA, *arguments], cwd=cwd, stdin=None, timeout=120)


def json_lines(output):
    return [json.loads(line) for line in output.decode().splitlines()]


def by_dos_name(songs):
    return {song.get("dos_name", song.get("name")): song for song in songs}


def contents(song):
    return {key: value for key, value in song.items() if key not in PLACE_FIELDS}


def album(directory):
    """The sample album in `directory`, its Shift-JIS named song among it."""
    os.makedirs(directory)
    for name in ALBUM:
        shutil.copy2(os.path.join(SAMPLES, name), directory)
    shutil.copy2(os.path.join(SAMPLES, "SAKURA.RCP"), os.path.join(directory, SJIS_NAME))


def shown_folder(folder, cwd):
    """kazura show --json on every song of a folder, by DOS name."""
    names = sorted(name for name in os.listdir(folder)
                   if os.fsencode(name).upper().endswith(tuple(e.encode() for e in SONG_EXTENSIONS)))
    status, output, _ = kazura("show", "--json", *[os.path.join(folder, n) for n in names], cwd=cwd)
    songs = json_lines(output)
    return by_dos_name(songs)


def compare(label, archive, unpacked, cwd, expected_status=0):
    status, output, errors = kazura("show", "--json", archive, cwd=cwd)
    check(status == expected_status, f"{label}: status {status}: {errors!r}")
    inside = by_dos_name(json_lines(output))
    loose = shown_folder(unpacked, cwd)
    check(sorted(inside) == sorted(loose), f"{label}: songs {sorted(inside)} against {sorted(loose)}")
    for name, song in loose.items():
        if name in inside:
            check(contents(inside[name]) == contents(song),
                  f"{label}: {name}: {contents(inside[name])} against {contents(song)}")
    return inside


def lzh_case(work):
    album(os.path.join(work, "album"))
    for level in "012":
        for method in "567":
            archive = os.path.join(work, f"L{level}M{method}.LZH")
            names = sorted(os.listdir(os.path.join(work, "album")))
            subprocess.run(["lha", f"a{level}o{method}y", archive, *names], check=True,
                           cwd=os.path.join(work, "album"), capture_output=True)
            unpacked = os.path.join(work, f"x{level}{method}")
            os.makedirs(unpacked)
            subprocess.run(["lhasa", "x", archive], check=True, cwd=unpacked, capture_output=True)
            inside = compare(f"-lh{method}- level {level}", archive, unpacked, work)
            sakura = inside.get("SAKURA.RCP", {})
            check(sakura.get("method") == f"-lh{method}-" and sakura.get("member") == "SAKURA.RCP"
                  and sakura.get("archive") == archive and sakura.get("note_source") == "DOC"
                  and sakura.get("companions") == ["SAKURA.DOC"],
                  f"level {level} -lh{method}-: SAKURA.RCP as {sakura}")
            check(inside.get(SJIS_NAME, {}).get("member") == SJIS_NAME,
                  f"level {level}: the Shift-JIS name as {inside.get(SJIS_NAME)}")
    # One song of an archive, by a name in another case.
    status, output, _ = kazura("show", "L2M5.LZH/kojo.r36", cwd=work)
    check(status == 0 and "KOJO.R36" in output.decode(), f"one member: {status} {output!r}")


class RawName(zipfile.ZipInfo):
    """A ZIP member whose name is stored as given bytes, without the UTF-8
    flag, as the PC-98's Shift-JIS names were stored."""

    def __init__(self, raw, **keywords):
        super().__init__(raw.decode("latin-1"), **keywords)
        self.raw = raw

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits


def zip_album(path, encoding):
    """The album zipped into `path` under a folder 曲集/: Shift-JIS names
    without the flag, or UTF-8 names with it (as Python writes them)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in ALBUM + [SJIS_NAME]:
            source = os.path.join(SAMPLES, "SAKURA.RCP" if name == SJIS_NAME else name)
            with open(source, "rb") as song:
                data = song.read()
            stored = "曲集/" + name
            if encoding == "cp932":
                info = RawName(stored.encode("cp932"), date_time=(1996, 5, 17, 12, 0, 0))
            else:
                info = zipfile.ZipInfo(stored, date_time=(1996, 5, 17, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)


def zip_case(work):
    for encoding in ("cp932", "utf-8"):
        archive = os.path.join(work, f"{encoding}.zip")
        zip_album(archive, encoding)
        unpacked = os.path.join(work, f"u-{encoding}")
        os.makedirs(unpacked)
        subprocess.run(["unzip", "-q", archive], check=True, cwd=unpacked, capture_output=True)
        folder = os.path.join(unpacked, os.listdir(unpacked)[0])
        for name in os.listdir(folder):
            os.utime(os.path.join(folder, name), (832334400, 832334400))
        inside = compare(encoding, archive, folder, work)
        sakura = inside.get(SJIS_NAME, {})
        check(sakura.get("member") == "曲集/" + SJIS_NAME and sakura.get("method") == "deflate"
              and sakura.get("date") == "1996/05/17",
              f"{encoding}: the Shift-JIS named song as {sakura}")
        # Through the folder inside, in another case and in both spellings.
        status, output, _ = kazura("show", "--json", f"{encoding}.zip/曲集/sakura.rcp", cwd=work)
        check(status == 0 and json_lines(output)[0].get("note_source") == "DOC",
              f"{encoding}: one member through the folder: {status} {output!r}")


def nested_case(work):
    album(os.path.join(work, "album"))
    subprocess.run(["lha", "a2o5y", os.path.join(work, "ALBUM.LZH"), "SAKURA.RCP", "SAKURA.DOC",
                    "OGAWA.STD"], check=True, cwd=os.path.join(work, "album"), capture_output=True)
    with zipfile.ZipFile(os.path.join(work, "SET.ZIP"), "w") as archive:
        archive.write(os.path.join(work, "ALBUM.LZH"), "pc98/ALBUM.LZH")
        archive.write(os.path.join(SAMPLES, "FURUSATO.MID"), "FURUSATO.MID")
        # Twins: the first in the archive's order is the song DOS sees.
        archive.write(os.path.join(SAMPLES, "moon.mid"), "TWIN.MID")
        archive.write(os.path.join(SAMPLES, "FURUSATO.MID"), "twin.mid")
    status, output, errors = kazura("show", "--json", "SET.ZIP", cwd=work)
    songs = json_lines(output)
    members = [song.get("member") for song in songs]
    check(members == ["FURUSATO.MID", "TWIN.MID", "twin.mid", "pc98/ALBUM.LZH/SAKURA.RCP",
                      "pc98/ALBUM.LZH/OGAWA.STD"], f"nested: members {members}")
    check(status == 1 and errors == b"kazura: SET.ZIP/twin.mid: a twin of TWIN.MID\n",
          f"nested: {status} {errors!r}")
    twin = by_dos_name(songs).get("TWIN.MID", {})
    moon = shown_folder(SAMPLES, work).get("MOON.MID", {})
    check(contents(twin) == contents(moon) | {"date": twin.get("date"), "dos_name": "TWIN.MID"},
          f"the first twin is the one shown: {twin}")
    nested = [song for song in songs if song.get("member") == "pc98/ALBUM.LZH/SAKURA.RCP"]
    check(nested and nested[0].get("archive") == "SET.ZIP" and nested[0].get("method") == "-lh5-"
          and nested[0].get("note_source") == "DOC",
          f"nested: the song inside the inner archive: {nested}")
    status, output, errors = kazura("show", "SET.ZIP/PC98/album.lzh/Sakura.Rcp", cwd=work)
    check(status == 0 and "SAKURA.RCP" in output.decode() and errors == b"",
          f"nested path: {status} {errors!r}")
    # The index's summary counts the songs inside the folder's archives: the
    # four of SET.ZIP (its twin aside) and the two of ALBUM.LZH; nothing is
    # written with -n.
    status, output, _ = kazura("index", "--json", "-n", ".", cwd=work)
    check([(summary["directory"], summary.get("archive_songs")) for summary in json_lines(output)]
          == [(".", 6)], f"index --json: {output!r}")
    status, output, errors = kazura("show", "SET.ZIP/pc98/ALBUM.LZH/NONE.RCP", cwd=work)
    check(status == 1 and errors == b"kazura: SET.ZIP/pc98/ALBUM.LZH/NONE.RCP: "
          b"No such file or directory\n", f"missing member: {status} {errors!r}")


def stored_zip(path, members):
    """A ZIP of stored members (name, bytes), names as given bytes."""
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in members:
            info = RawName(name) if isinstance(name, bytes) else zipfile.ZipInfo(name)
            archive.writestr(info, data)


def patched(path, old, new, count=1):
    with open(path, "rb") as source:
        data = source.read()
    check(old in data, f"{path}: nothing to patch")
    with open(path, "wb") as target:
        target.write(data.replace(old, new, count))


def hostile_case(work):
    with open(os.path.join(SAMPLES, "FURUSATO.MID"), "rb") as song:
        good = song.read()
    album(os.path.join(work, "album"))
    cases = []

    # A stored member whose bytes changed: its check sum fails.
    subprocess.run(["lha", "a2z", os.path.join(work, "CRC.LZH"), "OGAWA.STD", "FURUSATO.MID"],
                   check=True, cwd=os.path.join(work, "album"), capture_output=True)
    with open(os.path.join(SAMPLES, "OGAWA.STD"), "rb") as song:
        patched(os.path.join(work, "CRC.LZH"), song.read()[100:108], b"XXXXXXXX")
    cases.append(("CRC.LZH", ["kazura: CRC.LZH/OGAWA.STD: bad CRC"]))
    stored_zip(os.path.join(work, "CRC.ZIP"), [("BAD.MID", good), ("GOOD.MID", good)])
    patched(os.path.join(work, "CRC.ZIP"), good[40:48], b"XXXXXXXX")
    cases.append(("CRC.ZIP", ["kazura: CRC.ZIP/BAD.MID: bad CRC"]))

    # An unknown method.
    # (The library reads no member past one it cannot unpack.)
    subprocess.run(["lha", "a2o5", os.path.join(work, "METHOD.LZH"), "FURUSATO.MID", "OGAWA.STD"],
                   check=True, cwd=os.path.join(work, "album"), capture_output=True)
    with open(os.path.join(work, "METHOD.LZH"), "rb") as source:
        data = source.read()
    second = data.index(b"-lh5-", 10)
    with open(os.path.join(work, "METHOD.LZH"), "wb") as target:
        target.write(data[:second] + b"-lhz-" + data[second + 5:])
    cases.append(("METHOD.LZH", ["kazura: METHOD.LZH: a member of unknown method -lhz-"]))

    # Cut short within the second member.
    subprocess.run(["lha", "a2o5", os.path.join(work, "CUT.LZH"), "FURUSATO.MID", "OGAWA.STD"],
                   check=True, cwd=os.path.join(work, "album"), capture_output=True)
    with open(os.path.join(work, "CUT.LZH"), "rb") as source:
        data = source.read()
    with open(os.path.join(work, "CUT.LZH"), "wb") as target:
        target.write(data[:len(data) - 60])
    cases.append(("CUT.LZH", ["kazura: CUT.LZH/OGAWA.STD: cut short: 21 of its 163 bytes"]))

    # An encrypted member, by Info-ZIP's zip.
    shutil.copy(os.path.join(SAMPLES, "OGAWA.STD"), os.path.join(work, "SECRET.STD"))
    subprocess.run(["zip", "-q", "-P", "password", "SECRET.ZIP", "SECRET.STD"], check=True, cwd=work)
    subprocess.run(["zip", "-q", "SECRET.ZIP", "-j", os.path.join(SAMPLES, "FURUSATO.MID")],
                   check=True, cwd=work)
    cases.append(("SECRET.ZIP", ["kazura: SECRET.ZIP/SECRET.STD: encrypted"]))

    # Names that would reach outside the folder, or the terminal.
    stored_zip(os.path.join(work, "NAMES.ZIP"), [
        ("../UP.MID", good), ("/ROOT.MID", good), ("C:DRIVE.MID", good),
        (b"BELL\x07.MID", good), ("GOOD.MID", good)])
    cases.append(("NAMES.ZIP", [
        "kazura: NAMES.ZIP/../UP.MID: unsafe name: it climbs out with \"..\"",
        "kazura: NAMES.ZIP//ROOT.MID: unsafe name: an absolute path",
        "kazura: NAMES.ZIP/C:DRIVE.MID: unsafe name: a drive letter",
        "kazura: NAMES.ZIP/BELL?.MID: unsafe name: it holds a control byte"]))

    # A small member that unpacks beyond its bound.
    with zipfile.ZipFile(os.path.join(work, "BOMB.ZIP"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("BOMB.MID", b"MThd" + bytes(17 << 20))
        archive.writestr("GOOD.MID", good)
    cases.append(("BOMB.ZIP", ["kazura: BOMB.ZIP/BOMB.MID: it unpacks to more than 16 MiB"]))

    # Archives inside archives, deeper than the bound.
    inner = zipfile.ZipInfo("GOOD.MID")
    for depth in range(6):
        path = os.path.join(work, "DEEP.ZIP")
        with zipfile.ZipFile(path, "w") as archive:
            archive.writestr("GOOD.MID", good)
            if depth:
                archive.write(os.path.join(work, "DEEP.PREVIOUS"), "DEEP.ZIP")
        os.replace(path, os.path.join(work, "DEEP.PREVIOUS"))
    os.replace(os.path.join(work, "DEEP.PREVIOUS"), os.path.join(work, "DEEP.ZIP"))
    cases.append(("DEEP.ZIP", ["kazura: DEEP.ZIP/DEEP.ZIP/DEEP.ZIP/DEEP.ZIP/DEEP.ZIP: "
                               "archives nested more than 4 deep"]))

    # More members than the bound, nearly all of them empty.
    with zipfile.ZipFile(os.path.join(work, "MANY.ZIP"), "w") as archive:
        archive.writestr("GOOD.MID", good)
        for number in range(10001):
            archive.writestr(f"E{number}.DAT", b"")
    cases.append(("MANY.ZIP", ["kazura: MANY.ZIP: the archive holds more than 10000 members"]))

    # Not an archive at all.
    with open(os.path.join(work, "JUNK.LZH"), "wb") as junk:
        junk.write(b"\x00junk")
    cases.append(("JUNK.LZH", ["kazura: JUNK.LZH: not an LZH archive"]))

    for archive, reasons in cases:
        status, output, errors = kazura("show", "--json", archive, cwd=work)
        check(status == 1 and errors.decode().splitlines() == reasons,
              f"{archive}: {status} {errors!r}")
        songs = json_lines(output)
        shown = [song for song in songs if "error" not in song]
        check((len(shown) >= 1 or archive == "JUNK.LZH") and
              all(song.get("kind_name") for song in shown),
              f"{archive}: the good songs are still shown: {songs}")
        check(len(songs) - len(shown) == len(reasons) and
              all(song.get("archive") == archive for song in songs),
              f"{archive}: one JSON object with its error for each reason: {songs}")


if __name__ == "__main__":
    cases = {"lzh": lzh_case, "zip": zip_case, "nested": nested_case, "hostile": hostile_case}
    sys.exit(program_tests.main(cases[CASE], "kzr-archive-"))
