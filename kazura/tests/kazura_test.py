#!/usr/bin/env python3
"""kazura run whole, against KZR_IDX and PERUSA run the way a user runs them.

    kazura_test.py KAZURA KZR_IDX PERUSA CASE

Every case works in a temporary directory of its own and removes it. The
indexes kazura writes are compared byte for byte with those KZR_IDX writes
run inside the same directory; what `kazura show` and `kazura list` print
with what PERUSA shows and what the index holds, decoded.
"""

import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPOSITORY, "tools"))
import song_writer  # noqa: E402
from song_writer import sjis  # noqa: E402
import program_tests  # noqa: E402
from program_tests import NOBODY, as_nobody, check, write  # noqa: E402

KAZURA, KZR_IDX, PERUSA, CASE = sys.argv[1:5]
SAMPLES = os.path.join(REPOSITORY, "examples", "songs")
INDEX = "KZR_INDX.IDX"


def run(arguments, cwd=None, stdin=b"", user=None):
    return program_tests.run(arguments, cwd=cwd, stdin=stdin,
                             preexec_fn=as_nobody if user == NOBODY else None)


def kazura(*arguments, cwd=None, program=KAZURA, user=None):
    return run([program, *arguments], cwd=cwd, user=user)


def kzr_idx_index(directory, lzh):
    """The index KZR_IDX writes inside `directory`, which is left as it was."""
    before = read(os.path.join(directory, INDEX))
    # Keys for every notice it may show, then the yes.
    status, _, _ = run([KZR_IDX] + (["/L"] if lzh else []), cwd=directory, stdin=b"yyyy")
    written = read(os.path.join(directory, INDEX))
    restore(os.path.join(directory, INDEX), before)
    return status, written


def read(path):
    try:
        with open(path, "rb") as source:
            return source.read()
    except FileNotFoundError:
        return None


def restore(path, data):
    if data is None:
        if os.path.exists(path):
            os.remove(path)
    else:
        with open(path, "wb") as target:
            target.write(data)


def copy_samples(directory):
    shutil.copytree(SAMPLES, directory)
    # The dates of the sample songs, as the demo gives them.
    with open(os.path.join(REPOSITORY, "examples", "song_times.txt")) as times:
        for line in times:
            stamp, name = line.split()
            moment = time.mktime(time.strptime(stamp, "%Y%m%d%H%M"))
            os.utime(os.path.join(directory, name), (moment, moment))


def lines(data):
    return data.decode("utf-8").splitlines()


def directories_below(root):
    """Every directory kazura index -r visits: no links, no names with a dot."""
    found = []
    for current, names, _ in os.walk(root):
        names[:] = sorted(n for n in names if not n.startswith(".")
                          and not os.path.islink(os.path.join(current, n)))
        found.append(current)
    return found


def make_tree(root):
    """Nested song folders, an empty one, one KZR_IDX refuses, one of more
    than 800 songs, one of long and Japanese names, a link and a hidden one."""
    rcp = song_writer.rcp_head(sjis("さくら"), song_writer.memo_lines([sjis("メモ")], 28))
    mid = song_writer.smf_song(b"Moon", [60, 62])
    for folder in ["a", "a/b", "a/b/c", "d"]:
        for i in range(6):
            write(os.path.join(root, folder, f"S{i:02d}.RCP"), rcp)
            write(os.path.join(root, folder, f"m{i:02d}.mid"), mid)
        write(os.path.join(root, folder, "S00.DOC"), sjis("曲名：題\r\n"))
        write(os.path.join(root, folder, "ARC.LZH"), b"\x00\x00-lh0-")
        write(os.path.join(root, folder, "BAD.MID"), b"not a song")
    os.makedirs(os.path.join(root, "empty"))
    for i in range(2500):
        write(os.path.join(root, "crowded", f"N{i:04d}.DOC"), b"")
    for i in range(805):
        write(os.path.join(root, "many", f"S{i:04d}.MID"), mid)
    names = os.path.join(root, "names")
    write(os.path.join(names, "曲名.rcp"), rcp)
    write(os.path.join(names, "a long file name.mid"), mid)
    write(os.path.join(names, "한국어.mid"), mid)  # no Shift-JIS form
    write(os.path.join(names, "twin.mid"), mid)
    write(os.path.join(names, "TWIN.MID"), mid)
    write(os.path.join(root, ".hidden", "S.RCP"), rcp)
    os.symlink(os.path.join(root, "a"), os.path.join(root, "link"))


def expected_indexes(root, lzh):
    """What KZR_IDX writes in each directory of the tree (None: nothing)."""
    return {d: kzr_idx_index(d, lzh)[1] for d in directories_below(root)}


def indexes_now(root):
    return {d: read(os.path.join(d, INDEX)) for d in directories_below(root)}


def remove_indexes(root):
    for d in directories_below(root):
        restore(os.path.join(d, INDEX), None)


def temporaries(root):
    found = []
    for current, _, files in os.walk(root):
        found += [os.path.join(current, f) for f in files if f.startswith("." + INDEX + ".tmp")]
    return found


# --- the cases -------------------------------------------------------------------


def case_samples(work):
    songs = os.path.join(work, "songs")
    copy_samples(songs)
    for lzh in (False, True):
        status, expected = kzr_idx_index(songs, lzh)
        check(status == 0 and expected, f"KZR_IDX indexes the samples (lzh {lzh})")
        # Named from elsewhere, by a path with a link and a "..".
        os.symlink(songs, os.path.join(work, "via"))
        status, out, err = kazura("index", *(["--lzh"] if lzh else []), "via/../via", cwd=work)
        os.remove(os.path.join(work, "via"))
        check(status == 0, f"index of the samples: status {status} {err!r}")
        check(read(os.path.join(songs, INDEX)) == expected,
              f"the samples' index is KZR_IDX's, byte for byte (lzh {lzh})")
        check(b"BROKEN.MID" in out, "the unrecognised song is named")
        restore(os.path.join(songs, INDEX), None)


def case_tree(work):
    root = os.path.join(work, "tree")
    make_tree(root)
    for lzh in (False, True):
        expected = expected_indexes(root, lzh)
        check(expected[os.path.join(root, "crowded")] is None, "KZR_IDX refuses the crowded one")
        for jobs in ("1", "8"):
            remove_indexes(root)
            options = ["-r", "--all", "-j", jobs] + (["--lzh"] if lzh else [])
            status, out, err = kazura("index", *options, "tree", cwd=work)
            check(status == 1, f"the refusal fails the run: status {status}")
            check(indexes_now(root) == expected,
                  f"every index of the tree is KZR_IDX's (lzh {lzh}, -j {jobs}): " +
                  ", ".join(d for d, data in indexes_now(root).items() if data != expected[d]))
            text = out.decode("utf-8")
            check(b"tree/crowded: 2500 or more" in err, f"the refusal is told: {err!r}")
            indexed = {line[5:17].replace(b" ", b"").decode() for line in
                       expected[os.path.join(root, "many")].split(b"\r\n")[8:-2]}
            left_out = sorted(set(os.listdir(os.path.join(root, "many"))) - indexed - {INDEX})
            told = re.search(r"tree/many: 800 records written; 5 songs left out past the 800th: "
                             r"([^;\n]*)", text)
            check(told and sorted(told.group(1).split(", ")) == left_out,
                  f"the songs past the 800th are named: {left_out}")
            check("a long file name.mid (not an 8.3 name)" in text and
                  "한국어.mid (no Shift-JIS form)" in text and "(a twin of " in text,
                  f"the names passed over are told with their reasons: {text}")
            check("tree/link" not in text and ".hidden" not in text,
                  "no link followed, no hidden directory entered")
    # The summary as JSON Lines, one object per directory.
    status, out, _ = kazura("index", "-r", "--all", "--json", "-n", "tree", cwd=work)
    objects = [json.loads(line) for line in lines(out)]
    check(len(objects) == len(directories_below(root)), "one JSON object per directory")
    many = [o for o in objects if o["directory"] == "tree/many"][0]
    check(len(many["left_out"]) == 5 and many["records"] == 800, f"left out in JSON: {many}")
    crowded = [o for o in objects if o["directory"] == "tree/crowded"][0]
    check(crowded["outcome"] == "refused" and "error" in crowded, f"the refusal in JSON: {crowded}")


def case_song_less(work):
    """-r writes into the named folder and the folders below that hold a song
    or an index already; --all into every one. The totals line ends the run."""
    root = os.path.join(work, "collection")
    write(os.path.join(root, "README.TXT"), b"my songs")
    write(os.path.join(root, "misc", "COVER.MAG"), b"a picture")
    os.makedirs(os.path.join(root, "empty"))
    write(os.path.join(root, "songs", "SAKURA.MID"), song_writer.smf_song(b"Sakura", [60]))
    write(os.path.join(root, "old", INDEX), b"an index of songs since removed")
    expected = expected_indexes(root, False)
    for json_option in ([], ["--json"]):
        remove_indexes(root)
        write(os.path.join(root, "old", INDEX), b"an index of songs since removed")
        status, out, err = kazura("index", "-r", *json_option, "collection", cwd=work)
        check(status == 0, f"-r {json_option}: status {status}")
        written = {os.path.relpath(d, root) for d, data in indexes_now(root).items() if data}
        check(written == {".", "songs", "old"}, f"-r leaves the song-less folders alone: {written}")
        check(all(indexes_now(root)[d] == expected[d] for d in expected if
                  os.path.relpath(d, root) in written), "each index as KZR_IDX writes it")
        told = [line.split(":")[0] if not json_option else json.loads(line)["directory"]
                for line in lines(out)]
        check(told == ["collection", "collection/old", "collection/songs"],
              f"the folders left alone are not told: {out!r}")
        check(err == b"kazura: 5 folders, 1 song, 0 problems; 3 indexes written, "
                     b"2 folders without songs left alone\n", f"the totals line: {err!r}")
    status, out, err = kazura("index", "-r", "--all", "-q", "collection", cwd=work)
    check(status == 0 and err == b"" and indexes_now(root) == expected,
          f"--all: an index in every folder, -q: no totals line: {err!r}")


def case_exports(work):
    """show --tsv and --csv: the fields of show --json, read back by Python's
    csv module field for field, whatever the songs and names hold."""
    import csv
    import io
    folder = os.path.join(work, "hostile")
    memo = song_writer.memo_lines([b'one, "two"', b"\x81\x7f \xff\x1b[31m", sjis("メモ")], 28)
    write(os.path.join(folder, "QUOTE.RCP"), song_writer.rcp_head(b'say "hi",\tthere\r\n', memo))
    write(os.path.join(folder, "SAKURA.MID"), song_writer.smf_song(sjis("さくら"), [60],
                                                                   text=b"a\tb", marker=b"m\r\nn"))
    write(os.path.join(folder, "SAKURA.DOC"), sjis("曲名：題,\"\r\n"))
    for name in [b"tab\tname.mid", b'q"uote.rcp', b"new\nline.rcp", b"bad\xff.mid"]:
        write(os.path.join(os.fsencode(folder), name), b"")
    files = sorted(os.listdir(os.fsencode(folder)))
    paths = [os.path.join(b"hostile", name) for name in files]
    _, out, _ = kazura("show", "--json", *paths, cwd=work)
    songs = [json.loads(line) for line in lines(out)]
    check(len(songs) == len(files), f"one object per file: {out!r}")
    for option, delimiter in (("--csv", ","), ("--tsv", "\t")):
        status, out, _ = kazura("show", option, *paths, cwd=work)
        check(status == 1, f"{option}: the files that are no songs fail the run")
        if option == "--csv":
            # A memo's lines stay apart inside their cell by LF alone.
            check(out.startswith(b"\xef\xbb\xbf") and out.endswith(b"\r\n") and
                  out.count(b"\r\n") == len(files) + 1,
                  f"CSV in UTF-8 with a byte-order mark, each record ending in CR LF: {out!r}")
            text = out.decode("utf-8-sig")
        else:
            text = out.decode("utf-8")
        rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter))
        header, rows = rows[0], rows[1:]
        check("title" in header and "memo" in header and "path" in header, f"{option}: {header}")
        check(len(rows) == len(songs), f"{option}: a row per file")
        for song, row in zip(songs, rows):
            shown = {}
            for key, value in song.items():
                if key.endswith("_bytes"):
                    continue
                if isinstance(value, list):
                    value = ("\n" if key == "memo" else " ").join(value)
                shown[key] = str(value)
            got = {key: value for key, value in zip(header, row) if value != ""}
            check(got == {key: value for key, value in shown.items() if value != ""},
                  f"{option}: {row} holds the fields of {song}")
            check(set(shown) <= set(header), f"{option}: every key is a column: {set(shown)}")
    # Every key show --json gives is a field of the catalogue page; the exact
    # bytes beside a text stay JSON's.
    copy_samples(os.path.join(work, "samples"))
    _, out, _ = kazura("show", "--json", *paths, *[os.path.join("samples", name) for name in
                                                  os.listdir(os.path.join(work, "samples"))],
                       cwd=work)
    keys = {key for line in lines(out) for key in json.loads(line)}
    kazura("catalogue", "-o", "page.html", "hostile", "samples", cwd=work)
    page = read(os.path.join(work, "page.html")).decode("utf-8")
    data = re.search(r'<script type="application/json" class="song-rows">(.*?)</script>', page, re.S)
    fields = set(json.loads(data.group(1))["fields"])
    check({key.removesuffix("_bytes") for key in keys} <= fields and "memo_bytes" in keys,
          f"every key of show --json is a field of the page: {keys - fields}")


def make_find_tree(root):
    """Folders of songs whose titles spell さくら three ways, a memo, a folder
    named for it, a file that is no song."""
    def rcp(title, memo=()):
        return song_writer.rcp_head(sjis(title), song_writer.memo_lines([sjis(m) for m in memo], 28))
    write(os.path.join(root, "ROOT.RCP"), rcp("Top"))
    write(os.path.join(root, "ascii", "DANCE.MID"), song_writer.smf_song(b"SAKURA dance", [60]))
    write(os.path.join(root, "ascii", "MEMO.RCP"), rcp("Spring", ["桜の季節 ﾊﾙ"]))
    write(os.path.join(root, "ascii", "OTHER.RCP"), rcp("Winter"))
    write(os.path.join(root, "misc", "BROKEN.MID"), b"not a song")
    write(os.path.join(root, "さくら集", "SAKURA1.RCP"), rcp("サクラ変奏曲"))
    write(os.path.join(root, "さくら集", "SAKURA2.MID"), song_writer.smf_song(sjis("ｻｸﾗ"), [60]))
    write(os.path.join(root, "さくら集", "WALTZ.RCP"), rcp("Waltz"))


def case_find(work):
    """kazura find over a tree: folded as the page folds, in the memo and the
    folder's name too, and ending as grep does."""
    make_find_tree(os.path.join(work, "tree"))
    status, out, err = kazura("find", "さくら", "tree", cwd=work)
    check(status == 0 and sorted(lines(out)) == [
        "tree/さくら集/SAKURA1.RCP: サクラ変奏曲", "tree/さくら集/SAKURA2.MID: ｻｸﾗ",
        "tree/さくら集/WALTZ.RCP: Waltz (folder: さくら集)"],
        f"さくら finds サクラ, ｻｸﾗ and the folder さくら集: {out!r}")
    check(err == b"kazura: 4 folders, 8 songs, 1 problem; 3 found\n", f"the totals: {err!r}")
    status, out, err = kazura("find", "-q", "ＳＡＫＵＲＡ", "tree", cwd=work)
    check(status == 0 and sorted(lines(out)) == [
        "tree/ascii/DANCE.MID: SAKURA dance", "tree/さくら集/SAKURA1.RCP: サクラ変奏曲 (File: SAKURA1.RCP)",
        "tree/さくら集/SAKURA2.MID: ｻｸﾗ (File: SAKURA2.MID)"],
        f"ＳＡＫＵＲＡ finds the SAKURA rows: {out!r}")
    cases = [
        (["ﾊﾙ"], 0, "tree/ascii/MEMO.RCP: Spring (Memo: 桜の季節 ﾊﾙ)\n"),
        (["はる"], 0, "tree/ascii/MEMO.RCP: Spring (Memo: 桜の季節 ﾊﾙ)\n"),
        (["memo.rcp"], 0, "tree/ascii/MEMO.RCP: Spring (File: MEMO.RCP)\n"),
        (["top", "--no-recursive"], 0, "tree/ROOT.RCP: Top\n"),
        (["sakura", "--no-recursive"], 1, ""),
        (["zzz"], 1, ""),
    ]
    for arguments, expected_status, expected in cases:
        status, out, err = kazura("find", "-q", arguments[0], "tree", *arguments[1:], cwd=work)
        check((status, out.decode(), err) == (expected_status, expected, b""),
              f"find {arguments}: {status} {out!r} {err!r}")
    status, out, _ = kazura("find", "--json", "ｻｸﾗ", "tree", cwd=work)
    found = [json.loads(line) for line in lines(out)]
    _, shown, _ = kazura("show", "--json", *[song["path"] for song in found], cwd=work)
    check(status == 0 and found == [json.loads(line) for line in lines(shown)] and len(found) == 3,
          f"find --json gives show --json's objects: {out!r}")
    for arguments in (["find"], ["find", "--bogus", "x"]):
        status, out, err = kazura(*arguments, cwd=work)
        check(status == 2 and out == b"", f"{arguments}: a usage error ends 2: {err!r}")


def case_trees(work):
    """show and list take directories, -r below them; show, find and list go
    through the folders in one order."""
    make_find_tree(os.path.join(work, "tree"))
    status, out, _ = kazura("show", "--json", "tree", cwd=work)
    check(status == 0 and [json.loads(line)["path"] for line in lines(out)] == ["tree/ROOT.RCP"],
          f"show DIR: the songs of DIR: {out!r}")
    status, out, err = kazura("show", "--json", "-r", "tree", cwd=work)
    shown = [json.loads(line) for line in lines(out)]
    folders = [os.path.dirname(song["path"]) for song in shown]
    check(status == 1 and b"tree/misc/BROKEN.MID: not a song of a known kind" in err,
          f"show -r: a file that is no song fails the run: {err!r}")
    check(folders == sorted(folders, key=lambda f: f.encode()) and len(shown) == 8,
          f"show -r: every song, folders by name: {folders}")
    _, out, _ = kazura("find", "-q", "--json", "", "tree", cwd=work)
    check([json.loads(line)["path"] for line in lines(out)] ==
          [song["path"] for song in shown if "error" not in song],
          "find goes through the songs in show's order")
    status, out, _ = kazura("show", "tree/ascii", "tree/ROOT.RCP", cwd=work)
    check(status == 0 and out.count(b"\n\n") == 3, f"show: a blank line between songs: {out!r}")
    kazura("index", "-r", "-q", "tree", cwd=work)
    status, out, err = kazura("list", "-r", "--json", "tree", cwd=work)
    check(status == 0 and [json.loads(line)["index"] for line in lines(out)] ==
          [f"tree/{d}KZR_INDX.IDX" for d in ("", "ascii/", "misc/", "さくら集/")],
          f"list -r: every index below, in the walk's order: {out!r} {err!r}")
    os.remove(os.path.join(work, "tree", "misc", INDEX))
    status, out, err = kazura("list", "-r", "--json", "tree", cwd=work)
    check(status == 0 and len(lines(out)) == 3 and err == b"",
          f"list -r: a folder below without an index is passed by: {err!r}")


def case_dry_run(work):
    songs = os.path.join(work, "songs")
    copy_samples(songs)
    os.makedirs(os.path.join(songs, "sub"))
    write(os.path.join(songs, INDEX), b"an old index")
    before = {name: os.stat(os.path.join(songs, name)) for name in os.listdir(songs)}
    status, out, _ = kazura("index", "-n", "-r", "--all", "songs", cwd=work)
    check(status == 0, f"-n: status {status}")
    check(sorted(os.listdir(songs)) == sorted(before), "-n makes no file")
    check(read(os.path.join(songs, INDEX)) == b"an old index", "-n keeps the old index")
    check(os.stat(os.path.join(songs, INDEX)).st_mtime_ns == before[INDEX].st_mtime_ns,
          "-n does not touch the old index")
    check("songs: would write 8 records" in out.decode(), f"-n tells: {out!r}")
    check("songs/sub: would write no songs, the placeholder records" in out.decode(),
          "-n tells of the empty one")
    # Each directory once, whichever root is named first and however it is spelled.
    status, out, _ = kazura("index", "-n", "-r", "songs/sub", "songs", "songs/.", "songs/sub/",
                            cwd=work)
    check(status == 0 and [line.split(":")[0] for line in lines(out)] == ["songs", "songs/sub"],
          f"each directory of -r once: {out!r}")
    # A real run, then one that finds nothing to change.
    kazura("index", "songs", cwd=work)
    first = os.stat(os.path.join(songs, INDEX))
    status, out, _ = kazura("index", "songs", cwd=work)
    again = os.stat(os.path.join(songs, INDEX))
    check(status == 0 and b"songs: unchanged, 8 records" in out, f"unchanged: {out!r}")
    check((first.st_ino, first.st_mtime_ns) == (again.st_ino, again.st_mtime_ns),
          "an unchanged index is left untouched")
    # What a killed run left goes, even where the index stays as it is.
    left = os.path.join(songs, "." + INDEX + ".tmp.Ab3dE9")
    write(left, b"half an index")
    status, out, _ = kazura("index", "songs", cwd=work)
    again = os.stat(os.path.join(songs, INDEX))
    check(status == 0 and b"unchanged" in out and not os.path.exists(left),
          f"a killed run's temporary file is removed: {out!r}")
    check((first.st_ino, first.st_mtime_ns) == (again.st_ino, again.st_mtime_ns),
          "and the unchanged index is still untouched")


def perusa_lines(songs, name):
    """PERUSA's report as a terminal shows it, decoded, without the banner."""
    _, out, _ = run([PERUSA, name], cwd=songs, stdin=b"")
    text = re.sub(rb"\x1b\[[0-9;>]*[a-zA-Z]", b"", out).replace(b"\a", b"")
    shown = []
    for line in text.split(b"\r\r\n"):
        settled = b""
        for part in line.split(b"\r"):
            settled = part + settled[len(part):]
        shown.append(settled.decode("cp932"))
    return [line for line in shown[1:] if line]


def case_show(work):
    songs = os.path.join(work, "songs")
    copy_samples(songs)
    # An archive is a folder to kazura, which PERUSA refuses (archive_test.py).
    names = sorted(n for n in os.listdir(songs)
                   if n not in ("NOTES.ME", "ORDER.LST") and not n.endswith(".LZH"))
    song_names = []
    for name in names:
        status, out, err = kazura("show", os.path.join("songs", name), cwd=work)
        if status != 0:
            continue
        song_names.append(name)
        check(lines(out) == perusa_lines(songs, name),
              f"show {name} is what PERUSA shows:\n{lines(out)}\n{perusa_lines(songs, name)}")
    check(len(song_names) >= 10, f"the sample songs are shown: {song_names}")
    status, out, _ = kazura("show", "--json", *[os.path.join("songs", n) for n in song_names],
                            cwd=work)
    check(status == 0, "show --json")
    objects = [json.loads(line) for line in lines(out)]
    check(len(objects) == len(song_names), "one object per file")
    common = {"path", "folder", "name", "dos_name", "kind", "kind_name", "kind_remark", "title",
              "title_source", "size", "date", "companions"}
    for song in objects:
        missing = common - set(song)
        missing |= ({"meta_text_01", "meta_text_03", "meta_text_06"} if song["kind"] == 3
                    else {"data_title"}) - set(song)
        if song["kind"] in (1, 2):
            missing |= {"memo_width", "memo"} - set(song)
        check(not missing, f"{song['name']}: every field ({missing} missing)")
        check(song["folder"] == os.path.realpath(songs), f"{song['name']}: the folder")
    sakura = [s for s in objects if s["name"] == "SAKURA.RCP"][0]
    check(sakura["title_source"] == "DOC" and sakura["companions"] == ["SAKURA.DOC"] and
          sakura["date"] == "1994/04/03" and len(sakura["memo"]) == 12 and
          all(len(line.encode("cp932")) == 28 for line in sakura["memo"]),
          f"SAKURA.RCP in JSON: {sakura}")
    kojo = [s for s in objects if s["name"] == "KOJO.R36"][0]
    check(kojo["companions"] == ["KOJO.MAG", "KOJO.WRD"], f"companions: {kojo['companions']}")
    # The DOS view finds a name in any case, as PERUSA does.
    status, out, err = kazura("show", "sakura.rcp", cwd=songs)
    check(status == 0 and lines(out) == perusa_lines(songs, "SAKURA.RCP"),
          f"show sakura.rcp shows SAKURA.RCP: {status} {err!r}")


def case_list(work):
    songs = os.path.join(work, "songs")
    copy_samples(songs)
    run([KZR_IDX, "/L"], cwd=songs, stdin=b"yyyy")
    data = read(os.path.join(songs, INDEX))
    records = [line for line in data.split(b"\r\n")[8:] if len(line) == 75]
    status, out, _ = kazura("list", "songs", cwd=work)
    check(status == 0, "list")
    shown = lines(out)
    check(shown[1] == "directory: " + os.path.realpath(songs), f"the header's directory: {shown}")
    for record, line in zip(records, shown[6:]):
        title = record[18:58].decode("cp932").rstrip()
        name = record[5:17].decode("cp932").replace(" ", "")
        year = int(record[59:61])
        date = f"{1900 + year if year >= 80 else 2000 + year}-{record[62:64].decode()}-" \
               f"{record[65:67].decode()}"
        check(line.startswith(record[:4].decode() + "  " + name) and title in line and
              date in line, f"list: {line!r} against {record!r}")
    check(len(shown) == 6 + len(records), "one line per record")
    status, out, _ = kazura("list", "--json", os.path.join("songs", INDEX), cwd=work)
    index = json.loads(out)
    check(len(index["records"]) == len(records) and index["version"] == "01.04",
          "list --json holds every record")
    check(index["records"][0]["title"] == records[0][18:58].decode("cp932").rstrip(),
          "the JSON title")
    status, out, _ = kazura("list", "--tsv", "songs", cwd=work)
    check(len(lines(out)) == 1 + len(records) and lines(out)[1].count("\t") == 5, "list --tsv")


def case_bad_inputs(work):
    songs = os.path.join(work, "songs")
    copy_samples(songs)
    run([KZR_IDX], cwd=songs, stdin=b"yyyy")
    data = read(os.path.join(songs, INDEX))
    write(os.path.join(work, "cut.idx"), data[:300])
    write(os.path.join(songs, "한국어.mid"), song_writer.smf_song(b"x", [60]))
    cases = [
        (["list", "cut.idx"], 1, b"kazura: cut.idx: line "),
        (["list", "songs/SAKURA.RCP"], 1, b"kazura: songs/SAKURA.RCP: not an index"),
        (["list", "nowhere"], 1, b"kazura: nowhere: No such file or directory"),
        (["show", "songs"], 1, b"kazura: songs/BROKEN.MID: not a song of a known kind\n"),
        (["show", "songs/NONE.RCP"], 1, b"kazura: songs/NONE.RCP: No such file or directory"),
        (["show", "songs/NOTES.ME"], 1, b"kazura: songs/NOTES.ME: not a song of a known kind"),
        (["show", "songs/한국어.mid"], 1, "kazura: songs/한국어.mid: no Shift-JIS form, so no DOS name\n".encode()),
        (["show", "songs/SAKURA.RCP", "songs/NONE.RCP"], 1, b"NONE.RCP: No such file"),
        (["index", "songs/SAKURA.RCP"], 1, b"kazura: songs/SAKURA.RCP: Not a directory"),
        (["index", "nowhere"], 1, b"kazura: nowhere: No such file or directory"),
        (["index", "-j", "0"], 2, b"kazura: "),
        (["list", "--json", "--tsv"], 2, b"kazura: "),
        (["nothing"], 2, b"kazura: "),
    ]
    for arguments, expected_status, expected_error in cases:
        status, out, err = kazura(*arguments, cwd=work)
        check(status == expected_status, f"{arguments}: status {status}, not {expected_status}")
        check(err.startswith(expected_error) or expected_error in err,
              f"{arguments}: {err!r} holds {expected_error!r}")
        check(len(err.splitlines()) <= 2, f"{arguments}: a line or two of reason: {err!r}")
    # Output that does not arrive (a full disk, a closed standard output) is
    # a failure of the run, and said once.
    for arguments in (["show", "songs/SAKURA.RCP"], ["list", "songs"], ["--help"]):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([KAZURA, *arguments], cwd=work, stdout=full,
                                    stderr=subprocess.PIPE, timeout=300)
        check(result.returncode == 1 and result.stderr ==
              b"kazura: standard output: No space left on device\n",
              f"{arguments} into a full disk: {result.returncode} {result.stderr!r}")
        result = subprocess.run([KAZURA, *arguments], cwd=work, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=300,
                                preexec_fn=lambda: os.close(1))
        check(result.returncode == 1 and result.stderr.startswith(b"kazura: standard output: "),
              f"{arguments} with standard output closed: {result.returncode} {result.stderr!r}")
    # An old index far longer than any (a sparse 3 GB file) is read no
    # further than that, in a process of 1 GB: list says it is none of
    # ours; index replaces it as KZR_IDX does.
    huge = os.path.join(work, "huge")
    copy_samples(huge)
    with open(os.path.join(huge, INDEX), "wb") as planted:
        planted.truncate(3 << 30)
    _, expected = kzr_idx_index(huge, False)
    # The address sanitizer's shadow memory takes more than any limit.
    with open(KAZURA, "rb") as program:
        sanitized = b"__asan_init" in program.read()
    limited = None if sanitized else (
        lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30)))
    for arguments, expected_status, expected_error in (
            (["list", "huge"], 1, b"not an index of ours"),
            (["list", os.path.join("huge", INDEX)], 1, b"not an index of ours"),
            (["index", "huge"], 0, b"")):
        result = subprocess.run([KAZURA, *arguments], cwd=work, capture_output=True, timeout=300,
                                preexec_fn=limited)
        check(result.returncode == expected_status and expected_error in result.stderr,
              f"{arguments} of a 3 GB index: {result.returncode} {result.stderr[-200:]!r}")
    check(read(os.path.join(huge, INDEX)) == expected, "the 3 GB index replaced as KZR_IDX does")
    # Workers that cannot start (no memory for their stacks): the others work.
    if not sanitized:
        result = subprocess.run([KAZURA, "index", "-n", "-j", "64", "huge"], cwd=work,
                                capture_output=True, timeout=300, preexec_fn=lambda: (
                                    resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20))))
        check(result.returncode == 0 and b"huge: unchanged" in result.stdout and
              result.stderr.count(b"workers could start") <= 1,
              f"-j 64 in 200 MB: {result.returncode} {result.stdout!r} {result.stderr[-300:]!r}")

    # The file asked for before the one that fails is still shown.
    _, out, _ = kazura("show", "songs/SAKURA.RCP", "songs/NONE.RCP", cwd=work)
    check("SAKURA.RCP" in out.decode(), "the rest is still done")
    # A name with control bytes and no UTF-8 never reaches the terminal raw.
    hostile = os.path.join(songs, b"\x1b]0;x\x07\xff.mid".decode("utf-8", "surrogateescape"))
    write(hostile, song_writer.smf_song(b"x", [60]))
    _, out, err = kazura("index", "songs", cwd=work)
    check(b"\x1b" not in out + err and b"\xff" not in out + err and b"\\x1b]0;x\\x07\\xff.mid"
          in out, f"the name shown safely: {out!r}")
    # Nor a character that turns the text around or breaks its line.
    turning = os.path.join(songs, "\u202egnos\u2028.mid")
    write(turning, song_writer.smf_song(b"x", [60]))
    _, out, err = kazura("index", "songs", cwd=work)
    check("\u202e".encode() not in out + err and "\u2028".encode() not in out + err and
          b"\\u202egnos\\u2028.mid" in out, f"layout controls shown escaped: {out!r}")
    _, out, _ = kazura("show", "--json", turning, cwd=work)
    check(b"\\u202egnos\\u2028.mid" in out and json.loads(out)["name"] == "\u202egnos\u2028.mid",
          f"and in JSON as escapes: {out!r}")
    os.remove(turning)
    _, out, _ = kazura("index", "--json", "songs", cwd=work)
    passed = json.loads(out)["passed_over"]
    check(any("name_bytes" in p for p in passed), f"the name's bytes in JSON: {passed}")


def case_output_paths(work):
    """What lies at -o decides: a file is replaced whole, a FIFO or a device
    is written into, anything else is refused and left as it is."""
    songs = os.path.join(work, "songs")
    copy_samples(songs)
    status, _, _ = kazura("catalogue", "-o", "page.html", "songs", cwd=work)
    page = read(os.path.join(work, "page.html"))
    check(status == 0 and page.startswith(b"<!DOCTYPE html>"), f"the page: {status}")

    status, out, err = kazura("catalogue", "-o", "-", "songs", cwd=work)
    check(status == 0 and out == page, f"-: the page on standard output ({status})")
    check(err.endswith(b"; the page written to standard output\n"), f"-: the summary {err!r}")

    # Root could replace the system's /dev/full: a node of its own of that
    # device, which a fault would cost nothing.
    full = "/dev/full"
    if os.geteuid() == 0:
        full = os.path.join(work, "full")
        os.mknod(full, stat.S_IFCHR | 0o666, os.makedev(1, 7))
    status, _, err = kazura("catalogue", "-o", full, "songs", cwd=work)
    check(status == 1 and err.startswith(f"kazura: {full}: No space left on device\n".encode()),
          f"{full}: {status} {err!r}")
    check(stat.S_ISCHR(os.stat(full).st_mode), f"{full} stays a device")

    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
    status, _, err = kazura("catalogue", "-o", "fifo", "songs", cwd=work)
    if status != 0:
        reader.kill()
    check(status == 0 and reader.communicate(timeout=300)[0] == page,
          f"a FIFO is written into: {status} {err!r}")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO stays")

    target = os.path.join(work, "kept", "target.html")
    write(target, b"old")
    os.chmod(target, 0o640)
    os.symlink(os.path.join("kept", "target.html"), os.path.join(work, "link.html"))
    status, _, err = kazura("catalogue", "-o", "link.html", "songs", cwd=work)
    check(status == 0 and read(target) == page, f"the link's target is replaced: {err!r}")
    check(os.path.islink(os.path.join(work, "link.html")), "the link stays")
    check(stat.S_IMODE(os.stat(target).st_mode) == 0o640, "the target keeps its permissions")
    check(os.listdir(os.path.dirname(target)) == ["target.html"], "no temporary stays")

    # A name as long as the host allows has a temporary that fits too.
    longest = "p" * 250 + ".html"
    status, _, err = kazura("catalogue", "-o", os.path.join("kept", longest), "songs", cwd=work)
    check(status == 0 and read(os.path.join(work, "kept", longest)) == page,
          f"a name of 255 bytes: {status} {err!r}")
    check(sorted(os.listdir(os.path.join(work, "kept"))) == sorted([longest, "target.html"]),
          "no temporary of the long name stays")

    refused = [("nowhere.html", b"a symbolic link to nothing"), ("socket", b"a socket"),
               ("songs", b"Is a directory")]
    os.symlink("nothing-here", os.path.join(work, "nowhere.html"))
    server = socket.socket(socket.AF_UNIX)
    server.bind(os.path.join(work, "socket"))
    if os.geteuid() == 0:
        os.mknod(os.path.join(work, "block"), stat.S_IFBLK | 0o600, os.makedev(7, 200))
        refused.append(("block", b"a block device"))
    before = {name: os.lstat(os.path.join(work, name)) for name, _ in refused}
    for name, reason in refused:
        status, _, err = kazura("catalogue", "-o", name, "songs", cwd=work)
        check(status == 1 and err.startswith(b"kazura: " + name.encode() + b": " + reason),
              f"{name}: refused with its reason: {status} {err!r}")
        after = os.lstat(os.path.join(work, name))
        check((after.st_mode, after.st_ino) == (before[name].st_mode, before[name].st_ino),
              f"{name} is left as it was")
    server.close()
    check(not os.path.exists(os.path.join(work, "nothing-here")), "nothing made through a link")


def case_unlistable(work):
    """Run as a user without root, who cannot list the directory."""
    if os.geteuid() == 0:
        os.chmod(work, 0o755)
        program = os.path.join(work, "kazura")
        shutil.copy(KAZURA, program)
        user = NOBODY
    else:
        program, user = KAZURA, None
    root = os.path.join(work, "tree")
    write(os.path.join(root, "open", "S.MID"), song_writer.smf_song(b"x", [60]))
    write(os.path.join(root, "shut", "S.MID"), song_writer.smf_song(b"x", [60]))
    write(os.path.join(root, "z", "S.MID"), song_writer.smf_song(b"x", [60]))
    if user is not None:
        for current, names, files in os.walk(root):
            os.chown(current, user, user)
    os.chmod(os.path.join(root, "shut"), 0)
    status, out, err = kazura("index", "-r", root, program=program, user=user)
    os.chmod(os.path.join(root, "shut"), 0o755)
    check(status == 1, f"an unlistable directory fails the run: {status} {err!r}")
    check(b"shut: cannot be listed: Permission denied" in err, f"and is told: {err!r}")
    check(read(os.path.join(root, "open", INDEX)) and read(os.path.join(root, "z", INDEX)),
          "the rest is done")
    check(read(os.path.join(root, "shut", INDEX)) is None, "nothing written where it failed")


def case_signals(work):
    root = os.path.join(work, "tree")
    mid = song_writer.smf_song(b"Moon", [60, 62])
    for folder in range(60):
        for i in range(300):
            write(os.path.join(root, f"d{folder:02d}", f"S{i:03d}.MID"), mid)
    status, _, _ = kazura("index", "-r", "tree", cwd=work)
    complete = indexes_now(root)
    # A song a directory more, so that every index changes.
    for d in complete:
        write(os.path.join(d, "NEW.MID"), mid)
    for kind in (signal.SIGINT, signal.SIGKILL):
        # A loaded machine may let the whole run go by before the signal is
        # sent: such a round shows nothing and is tried again.
        for _ in range(10):
            for d in complete:
                write(os.path.join(d, INDEX), b"old index")
            process = subprocess.Popen([KAZURA, "index", "-r", "-j", "2", "tree"], cwd=work,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # In the middle: once the first new index is in place.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and process.poll() is None and all(
                    read(os.path.join(d, INDEX)) == b"old index" for d in complete):
                time.sleep(0.002)
            if process.poll() is None:
                process.send_signal(kind)
            status = process.wait()
            now = indexes_now(root)
            if any(now[d] == b"old index" for d in now):
                break
        expected = {}
        for d in complete:
            kzr_status, expected[d] = kzr_idx_index(d, False)
        check(all(now[d] in (b"old index", expected[d]) for d in now),
              f"{kind.name}: every index is the old one or the new complete one")
        check(any(now[d] == b"old index" for d in now), f"{kind.name} came in the middle")
        if kind == signal.SIGINT:
            check(status == -signal.SIGINT or status == 128 + signal.SIGINT,
                  f"SIGINT ends the run with 130: {status}")
            check(not temporaries(root), "SIGINT leaves no temporary file")
        kazura("index", "-r", "tree", cwd=work)
        check(not temporaries(root), f"{kind.name}: no temporary file after the next run")
        check(indexes_now(root) == expected, f"{kind.name}: the next run completes every index")


def case_interrupted(work):
    """SIGTERM, SIGINT or SIGHUP at any moment of a run of eight workers
    leaves no temporary file, round after round."""
    root = os.path.join(work, "tree")
    mid = song_writer.smf_song(b"Moon", [60, 62])
    folders = [os.path.join(root, f"d{i // 20:02d}", f"e{i % 20:02d}") for i in range(300)]
    for folder in folders:
        write(os.path.join(folder, "SONG.MID"), mid)
    started = time.monotonic()
    kazura("index", "-r", "-j", "8", "tree", cwd=work)
    whole_run = time.monotonic() - started
    generator = random.Random(27)
    kinds = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
    for round_number in range(16):
        # Every index to be written again.
        for folder in folders:
            write(os.path.join(folder, INDEX), b"old index")
        kind = kinds[round_number % len(kinds)]
        process = subprocess.Popen([KAZURA, "index", "-r", "-j", "8", "tree"], cwd=work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(generator.uniform(0, whole_run))
        process.send_signal(kind)
        status = process.wait()
        left = temporaries(root)
        check(not left, f"round {round_number}, {kind.name}: {len(left)} temporaries left")
        check(status in (0, 128 + kind, -kind), f"round {round_number}: status {status}")


def on_terminal(arguments, cwd):
    """A run of kazura with standard error on a terminal: its status, standard
    output and what the terminal got."""
    import pty
    main_end, terminal = pty.openpty()
    process = subprocess.Popen([KAZURA, *arguments], cwd=cwd, stdout=subprocess.PIPE,
                               stderr=terminal)
    os.close(terminal)
    shown = b""
    while True:
        try:
            piece = os.read(main_end, 4096)
        except OSError:
            break
        if not piece:
            break
        shown += piece
    out, _ = process.communicate()
    os.close(main_end)
    return process.returncode, out, shown


def case_progress(work):
    """The progress line on a terminal only, and gone before the totals line."""
    songs = os.path.join(work, "songs")
    copy_samples(songs)
    status, out, shown = on_terminal(["index", "-r", "songs"], work)
    check(status == 0, "index on a terminal")
    check(b"kazura index: " in shown and b" directories, " in shown and b" songs, " in shown,
          f"the progress line on the terminal: {shown!r}")
    check(re.search(rb"\r +\rkazura: 1 folder, 9 songs, 1 problem; 1 index written\r\n$", shown)
          and b"\x1b" not in shown, f"the progress line is gone before the totals: {shown!r}")
    check(b"kazura index:" not in out, "nothing of it on standard output")
    status, _, err = kazura("index", "-r", "songs", cwd=work)
    check(err == b"kazura: 1 folder, 9 songs, 1 problem; 0 indexes written, 1 unchanged\n",
          f"no progress line when standard error is no terminal: {err!r}")
    status, _, shown = on_terminal(["catalogue", "-o", "page.html", "songs"], work)
    # Drawn as folders are done, by whichever worker read them.
    check(re.search(rb"^\rkazura catalogue: [0-9]+ folders?, [0-9]+ songs?, [0-9.]+ s.*"
                    rb"\r +\rkazura: 1 folder, 13 songs, 1 problem; page.html written\r\n$",
                    shown, re.S) and b"\x1b" not in shown,
          f"the catalogue's progress line, gone before the totals: {shown!r}")


def case_locale(work):
    """Text in the locale's character set where it is not UTF-8; JSON in UTF-8."""
    songs = os.path.join(work, "songs")
    copy_samples(songs)
    environment = dict(os.environ, LC_ALL="ja_JP.EUC-JP")
    utf8 = subprocess.run([KAZURA, "show", "SAKURA.RCP"], cwd=songs, capture_output=True,
                          env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    euc = subprocess.run([KAZURA, "show", "SAKURA.RCP"], cwd=songs, capture_output=True,
                         env=environment).stdout
    check(euc == utf8.decode("utf-8").encode("euc_jp", "replace"),
          f"show in EUC-JP: {euc[:80]!r}")
    as_json = subprocess.run([KAZURA, "show", "--json", "SAKURA.RCP"], cwd=songs,
                             capture_output=True, env=environment).stdout
    check(json.loads(as_json.decode("utf-8"))["kind_name"] == "RCP/R36", "JSON stays UTF-8")


if __name__ == "__main__":
    sys.exit(program_tests.main(globals()["case_" + CASE], "kazura_test_"))
