#!/usr/bin/env python3
"""Writes the worst-case song directory for the benchmarks.

The directory holds 2499 files that KZR_IDX takes into its table, one short
of the number it refuses: 1000 song files, evenly of every kind it indexes
(RCP, R36, MID, STD, SNG, MM2), 2 to 60 KB each, and 1499 companion files
(DOC, TXT, MAG, WRD) beside some of them. 300 files of other extensions lie
among them and are passed over. Every song is recognised and has a title, so
the index builder writes its full 800 records.

The content is made from a fixed seed: every run writes the same bytes,
names and dates.

Usage: python3 bench/make_worst_case.py DIRECTORY
"""

import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from song_writer import event, field, memo_lines, meta, mm2_head, rcp_head, sng_head, smf  # noqa: E402

SEED = 19950401
SONG_COUNT = 1000
TAKEN_COUNT = 2499  # songs and companions; one more and KZR_IDX refuses the directory
OTHER_COUNT = 300
SONG_KINDS = ("RCP", "R36", "MID", "STD", "SNG", "MM2")
COMPANION_KINDS = ("DOC", "TXT", "MAG", "WRD")
OTHER_KINDS = ("BAK", "EXE", "COM", "BAT", "LOG", "OPL", "PI", "")

# Shift-JIS words the titles are made of (code page 932).
WORDS = [w.encode("cp932") for w in (
    "春", "夏", "秋", "冬", "の", "歌", "夜明け", "星", "海", "風", "花", "月",
    "Sonata", "Rondo", "Etude", "Theme", "Op.", "No.", "ＢＧＭ", "ワルツ",
    "行進曲", "変奏曲", "序曲", "ゲーム", "メドレー", "Mix", "Ver.2", "（完全版）",
)]


def title(rng, width):
    """A title of whole Shift-JIS characters that fits `width` bytes. Never
    13 or 26 bytes long: as a MIDI event length that would be a CR or the
    end-of-file mark in the head of the file."""
    out = b""
    while True:
        word = rng.choice(WORDS) + (b" " if rng.random() < 0.3 else b"")
        if len(out) + len(word) > width:
            return out + b"." if len(out) in (13, 26) else out
        out += word


def body(rng, size):
    """Track data: 4-byte events of notes, steps, gates and velocities.

    Kept clear of 0x1A and CR, which would end or shift what a text-mode
    read delivers of the file's head."""
    notes = [rng.randrange(0x24, 0x60) for _ in range(64)]
    chunk = b"".join(bytes((note, 0x30, 0x2C, 0x40 + i % 32)) for i, note in enumerate(notes))
    return (chunk * (size // len(chunk) + 1))[:size]


def recomposer(rng, size):
    title_text = title(rng, 64)
    memo = memo_lines([title(rng, 28) for _ in range(12)], 28)
    head = rcp_head(title_text, memo, timing=(48, 120, 4, 4))
    return head + body(rng, size - len(head))


def text_mode_clean(data):
    """Whether a text-mode read delivers the first 404 bytes unchanged."""
    return b"\x1A" not in data[:404] and b"\r\n" not in data[:404]


def midi(rng, size):
    events = meta(0x03, title(rng, 40)) + meta(0x01, title(rng, 60)) + meta(0x06, b"A")
    events += meta(0x51, b"\x07\xA1\x20")
    notes = b""
    while len(notes) < size - len(events) - 30:
        note = rng.randrange(0x24, 0x60)
        notes += event(0, 0x90, note, 0x64) + event(0x60, 0x80, note, 0x40)
    while True:
        data = smf(0, 480, [events + notes])
        # A length byte of 0x1A or 0x0D would end or shift what the index
        # builder sees of the title, and 0xFF would pass for the start of a
        # text event: lengthen the track by one event.
        if text_mode_clean(data) and 0xFF not in data[18:22]:
            return data
        notes += event(0, 0xB0, 0x07, 0x64)


def sng(rng, size):
    head = sng_head(title(rng, 64))
    return head + body(rng, size - len(head))


def mm2(rng, size):
    # The byte after the title block's tag is a blank here, not the length.
    head = mm2_head(title(rng, 64), after_tag=0x20)
    return head + body(rng, size - len(head))


BUILDERS = {"RCP": recomposer, "R36": recomposer, "MID": midi, "STD": midi, "SNG": sng, "MM2": mm2}


def companion(rng, kind):
    if kind in ("DOC", "TXT"):
        lines = [b"\x8b\xc8\x96\xbc\x81\x46" + title(rng, 40)]  # 曲名：
        lines += [title(rng, 60) for _ in range(rng.randrange(5, 40))]
        return b"\r\n".join(lines) + b"\r\n\x1A"
    if kind == "MAG":
        return b"MAKI02  PC98" + field(b"BENCH", 18) + b"\x1A" + rng.randbytes(rng.randrange(2048, 16384))
    return b"".join(b"@LOCATE(%d,%d)\r\n" % (i % 80, i % 25) + title(rng, 40) + b"\r\n" for i in range(30))


def base_names(rng, count):
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
    names = set()
    while len(names) < count:
        names.add("".join(rng.choice(letters) for _ in range(rng.randrange(3, 9))))
    return sorted(names)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(SEED)

    bases = base_names(rng, SONG_COUNT + OTHER_COUNT)
    rng.shuffle(bases)
    songs = [(bases[i], SONG_KINDS[i % len(SONG_KINDS)]) for i in range(SONG_COUNT)]
    pairs = [(base, kind) for base, _ in songs for kind in COMPANION_KINDS]
    rng.shuffle(pairs)
    companions = pairs[: TAKEN_COUNT - SONG_COUNT]
    others = [(bases[SONG_COUNT + i], rng.choice(OTHER_KINDS)) for i in range(OTHER_COUNT)]

    files = []
    for base, kind in songs:
        files.append((f"{base}.{kind}", BUILDERS[kind](rng, rng.randrange(2048, 60 * 1024))))
    for base, kind in companions:
        files.append((f"{base}.{kind}", companion(rng, kind)))
    for base, kind in others:
        name = f"{base}.{kind}" if kind else base
        files.append((name, rng.randbytes(rng.randrange(100, 8192))))
    # Create them in a mixed order, so that companions do not all follow
    # their songs in the directory.
    rng.shuffle(files)

    start = time.mktime((1988, 1, 1, 12, 0, 0, 0, 0, -1))
    for name, data in files:
        path = os.path.join(out_dir, name)
        with open(path, "wb") as f:
            f.write(data)
        when = start + rng.randrange(0, 12 * 365) * 86400
        os.utime(path, (when, when))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
