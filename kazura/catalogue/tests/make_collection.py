#!/usr/bin/env python3
"""Writes a generated song collection as JSON Lines, one song a line, in the
shape `kazura show --json` gives (with folder and name on unread files too):

    make_collection.py test    the browser tests' collection: every kind,
                               Japanese and hostile texts, unread files and a
                               folder of over 800 songs
    make_collection.py bench N N songs in folders of about 60 each

A fixed seed makes the same collection every time. Also a module: the tests
take the collection and the search folding from here."""

import json
import random
import re
import sys
import unicodedata

KINDS = {
    1: ("RCP/R36", "RCP", "RCM-PC98V2.0(C)COME ON MUSIC"),
    2: ("G18/G36", "G36", "COME ON MUSIC RECOMPOSER RCP3.0"),
    3: ("MID/STD/MFF", "MID", ""),
    4: ("SNG", "SNG", "Ｓｏｎｇ ｄａｔａ"),
    5: ("MM2", "MM2", "MUSIC MAKER 2"),
    6: ("MM3", "MM3", "MUSIC MAKER 3"),
    7: ("MCP", "MCP", "MCP SONG"),
    8: ("SSW", "SSW", "SSW DATA"),
}

HOSTILE_TITLES = [
    "<img src=x onerror=alert(1)>",
    "</script><script>window.pwned = 1</script>",
    '"><svg onload="window.pwned = 2">',
    "&amp; &lt;b&gt; not markup",
    "<!-- a comment --> ]]> \\u003c",
]

SAKURA_MEMO = [
    "さくらの主題による変奏曲。",
    "ｻｸﾗ ｻｸﾗ ﾔﾖｲﾉ ｿﾗﾊ",
    "MT-32 / SC-55 両対応",
    "",
    "Ⅰ　前奏　　Ⅱ　主題",
    "Ⅲ　第一変奏（箏の手事風）",
    "Ⅳ　第二変奏　ワルツ",
    "Ⅴ　終曲",
    "",
    "転載自由・改変自由です。",
    "",
    "1994.4  KZR SOFT",
]


def columns(character):
    """Columns a character takes on the PC-98's screen, as the page counts."""
    code = ord(character)
    return 1 if code <= 0x7F or 0xFF61 <= code <= 0xFF9F or code == 0xFFFD else 2


def memo_line(text, width):
    """A box line: the text cut or padded to `width` columns; a double-byte
    character that would cross the border becomes a blank, as on the report."""
    out, used = "", 0
    for character in text:
        if used + columns(character) > width:
            break
        out += character
        used += columns(character)
    return out + " " * (width - used)


def memo_lines(texts, width):
    return [memo_line(text, width) for text in (texts + [""] * 12)[:12]]


def fold(text):
    """The page's search folding: NFKC, lower case, katakana as hiragana."""
    text = unicodedata.normalize("NFKC", text).lower()
    return "".join(
        chr(ord(c) - 0x60) if 0x30A1 <= ord(c) <= 0x30F6 or c in "\u30fd\u30fe" else c
        for c in text
    )


def folder_label(song, root="/music"):
    """A song's folder as the page shows it: below the root, or the root."""
    folder = song["path"].rsplit("/", 1)[0]
    return folder[len(root) + 1:] if folder.startswith(root + "/") else folder


def haystack(song):
    """What the page searches in one song: its texts folded, runs of blanks as one."""
    parts = [song.get(name, "") for name in
             ("title", "data_title", "meta_text_01", "meta_text_03", "meta_text_06",
              "note_title")]
    parts.append("".join(line.rstrip(" ") for line in song.get("memo", [])))
    parts += [song.get("name", ""), song.get("dos_name", ""), folder_label(song),
              song.get("error", "")]
    return re.sub(r"[ \t]+", " ", fold("\n".join(parts)))


def search_terms(query):
    """The terms of a search: "a quoted phrase" as one, other words each."""
    terms = []
    for phrase, word in re.findall(r'"([^"]*)"?|(\S+)', query):
        term = re.sub(r"\s+", " ", fold(phrase or word)).strip()
        if term:
            terms.append(term)
    return terms


def song(folder, base, kind, title, rng, memo=None, note=None, companions=()):
    kind_name, extension, remark = KINDS[kind]
    name = f"{base}.{extension}"
    entry = {
        "path": f"{folder}/{name}",
        "folder": folder,
        "name": name,
        "dos_name": name.upper(),
        "kind": kind,
        "kind_name": kind_name,
        "kind_remark": remark,
        "title": title,
        "title_source": "DATA",
        "size": rng.randrange(400, 90000),
        "date": f"19{rng.randrange(88, 100)}/{rng.randrange(1, 13):02}/{rng.randrange(1, 29):02}",
        "companions": [f"{base}.{c}".upper() for c in companions],
    }
    if kind == 3:
        entry.update(meta_text_01=title, meta_text_03=f"Track 1 {base}", meta_text_06="")
    else:
        entry["data_title"] = title
    if kind in (1, 2):
        width = 28 if kind == 1 else 30
        entry.update(memo_width=width, memo=memo_lines(memo or [], width))
    if note is not None:
        entry.update(note_source=note[0], note_title=note[1], title=note[1],
                     title_source=note[0])
    return entry


def unread(folder, name, reason):
    return {"path": f"{folder}/{name}", "folder": folder, "name": name, "error": reason}


def test_collection():
    rng = random.Random(1994)
    songs = [
        song("/music/japanese/さくら集", "SAKURA", 1, "さくら変奏曲", rng, SAKURA_MEMO,
             note=("DOC", "さくら変奏曲"), companions=("DOC", "MAG")),
        song("/music/japanese/さくら集", "SAKURA2", 2, "サクラ・ワルツ", rng,
             ["ｻｸﾗの主題によるワルツ", "半角ｶﾀｶﾅと全角カタカナ", "<b>not bold</b> & co."]),
        song("/music/japanese/さくら集", "SAKURA3", 4, "ｻｸﾗ行進曲", rng),
        song("/music/japanese/さくら集", "HANA", 5, "花の変奏", rng, note=("TXT", "花の歌")),
        song("/music/ascii", "DANCE", 3, "SAKURA dance", rng, companions=("TXT",)),
        song("/music/ascii", "FULL", 6, "Ｓａｋｕｒａ in full width", rng),
        song("/music/ascii", "RAIN", 7, "Rain on the roof", rng),
        song("/music/ascii", "SEA", 8, "The sea in winter", rng),
        song("/music/hostile", "MEMO", 1, "A hostile memo", rng,
             ["<script>window.pwned=3</script>", "<img src=x onerror=alert(4)>", "\ufffd\ufffd placeholders"]),
        unread("/music/hostile", "BROKEN.RCP", "not a song of a known kind"),
        unread("/music/hostile", "LOCKED.MID", "cannot be read: Permission denied"),
    ]
    for number, title in enumerate(HOSTILE_TITLES):
        songs.append(song("/music/hostile", f"HOSTILE{number}", 4, title, rng))
    # Songs inside an archive: their folders the paths through it.
    for folder, base, kind, title in (("", "YUKI", 1, "雪の降る街"), ("disk2/", "KAZE", 3, "風のワルツ")):
        inside = song(f"/music/pc98/ALBUM.LZH/{folder}".rstrip("/"), base, kind, title, rng)
        inside.update(archive="/music/pc98/ALBUM.LZH", member=folder + inside["name"],
                      method="-lh5-")
        songs.append(inside)
    # A name DOS never sees, and the twin of another.
    songs.append(dict(unread("/music/hostile", "長い名前のファイル.MID",
                             "not a DOS name: not an 8.3 name"), unseen="not an 8.3 name"))
    songs.append(dict(song("/music/ascii", "rain", 7, "Rain on the roof", rng), name="rain.mcp",
                      path="/music/ascii/rain.mcp", unseen="a twin of RAIN.MCP"))
    # Names long enough to overflow a phone's width, unless they wrap.
    long_folder = "/music/" + "とても長いフォルダの名前" * 4 + "/" + "X" * 60
    songs.append(song(long_folder, "LONG", 4, "Ｗ" * 40, rng))
    # One folder with more songs than an index holds; every kind in turn.
    for number in range(850):
        kind = number % 8 + 1
        songs.append(song("/music/archive/big", f"S{number:04}", kind, f"曲 No.{number} 変奏", rng,
                          [f"第{number}番のメモ", "MT-32"] if kind in (1, 2) else None))
        if number >= 800:
            songs[-1]["left_out"] = True
    return songs


def bench_collection(total):
    rng = random.Random(2026)
    words = ["さくら", "サクラ", "ｻｸﾗ", "変奏", "ワルツ", "行進曲", "花", "雨", "海", "夜想曲",
             "Sakura", "Waltz", "March", "Rain", "Sea", "Nocturne", "Ｓｏｎａｔａ", "Etude"]
    songs = []
    for number in range(total):
        folder = f"/collection/archive{number // 600:03}/disk{number // 60:04}"
        kind = rng.randrange(1, 9)
        title = " ".join(rng.choice(words) for _ in range(rng.randrange(1, 4)))
        memo = ([" ".join(rng.choice(words) for _ in range(3)) for _ in range(rng.randrange(0, 8))]
                if kind in (1, 2) else None)
        note = ("DOC", title) if rng.random() < 0.2 else None
        songs.append(song(folder, f"S{number:07}"[-8:], kind, title, rng, memo, note,
                          ("DOC",) if note else ()))
    return songs


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "test":
        songs = test_collection()
    elif len(sys.argv) == 3 and sys.argv[1] == "bench":
        songs = bench_collection(int(sys.argv[2]))
    else:
        sys.exit("usage: make_collection.py test | bench N")
    out = sys.stdout
    for entry in songs:
        out.write(json.dumps(entry, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
