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
import struct
import sys
import time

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


def field(data, width, fill=b" "):
    return data[:width] + fill * (width - len(data[:width]))


def recomposer(rng, size):
    head = bytearray(0x586)
    head[0x000:0x020] = b"RCM-PC98V2.0(C)COME ON MUSIC\r\n\x00\x00"
    head[0x020:0x060] = field(title(rng, 64), 64)
    head[0x060:0x1B0] = b"".join(field(title(rng, 28), 28) for _ in range(12))
    head[0x1C0:0x1C4] = bytes((48, 120, 4, 4))
    return bytes(head) + body(rng, size - len(head))


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def meta(kind, data):
    return b"\x00\xFF" + bytes([kind]) + var_len(len(data)) + data


def text_mode_clean(data):
    """Whether a text-mode read delivers the first 404 bytes unchanged."""
    return b"\x1A" not in data[:404] and b"\r\n" not in data[:404]


def midi(rng, size):
    events = meta(0x03, title(rng, 40)) + meta(0x01, title(rng, 60)) + meta(0x06, b"A")
    events += meta(0x51, b"\x07\xA1\x20")
    notes = b""
    while len(notes) < size - len(events) - 30:
        note = rng.randrange(0x24, 0x60)
        notes += bytes((0x00, 0x90, note, 0x64, 0x60, 0x80, note, 0x40))
    while True:
        track = events + notes + meta(0x2F, b"")
        data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480)
        data += b"MTrk" + struct.pack(">I", len(track)) + track
        # A length byte of 0x1A or 0x0D would end or shift what the index
        # builder sees of the title, and 0xFF would pass for the start of a
        # text event: lengthen the track by one event.
        if text_mode_clean(data) and 0xFF not in data[18:22]:
            return data
        notes += b"\x00\xB0\x07\x64"


def sng(rng, size):
    head = b"BALLADE SNG DATA Ver1.0\r\n" + title(rng, 64) + b"\r\n"
    return field(head, 0x80, b"\x00") + body(rng, size - 0x80)


def mm2(rng, size):
    head = b"Micro Musician Ver.2" + b"\x01\x00G\x20" + field(title(rng, 64), 64, b"\x00")
    return field(head, 0x100, b"\x00") + body(rng, size - 0x100)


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
