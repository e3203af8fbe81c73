#!/usr/bin/env python3
"""Writes the sample song directory examples/songs/.

A handful of small song files of every kind the two tools know, with the
companion files that may lie beside them, a few files the index builder
passes over and one song file it cannot recognise. Titles, memos and notes
are Shift-JIS, as a PC-98 song disk holds them. Every file is built byte by
byte (the songs by tools/song_writer.py), so the output is the same on
every run and every machine.

Each song is laid out as its own program writes the kind (README beside
this script says which bytes each tool takes its title from), cut down to
one short melody; a companion note file names the same title as its song.

Usage: python3 examples/make_songs.py [DIRECTORY]   (default: examples/songs)

Beside the directory it writes song_times.txt (examples/song_times.txt by
default), one "STAMP NAME" line per file for touch -t, because git keeps no
modification times and the demo sets them again from that list.
"""

import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
from song_writer import (  # noqa: E402
    field,
    g36_song,
    lzh_stored,
    mcp_song,
    memo_lines,
    mm2_song,
    mm3_song,
    rcp_song,
    rmid,
    sjis,
    smf_song,
    sng_song,
    ssw_song,
)

# Samples stay small; the largest, the 36-track G36 song, is about 5 KB.
SIZE_LIMIT = 8192


def memo(lines, width):
    """A Recomposer memo of 12 lines of `width` bytes."""
    data = [sjis(line) for line in lines]
    for line in data:
        # A byte 0x80..0x8F in the last column of a memo line reads as the
        # first half of a character cut by the box border; keep the sample
        # clear of that.
        if len(line) == width and 0x80 <= line[-1] <= 0x8F:
            raise ValueError(f"memo line {line!r} ends on a byte the viewer cuts")
    return memo_lines(data, width)


def midi_sample(title, melody, text, marker):
    """A Standard MIDI File whose title both tools find: the index builder
    takes the first text event (the sequence name), the viewer the longest
    of the FF 01, FF 03 and FF 06 texts as it weighs them, so the text
    event may not be longer than the name, nor the marker as long."""
    if len(text) > len(title) or len(marker) >= len(title):
        raise ValueError(f"{title!r}: the text or the marker would be the viewer's title")
    data = smf_song(title, melody, text=text, marker=marker)
    # The index builder reads the head of a song in text mode: a 0x1A would
    # end the data there and a CR LF would shift every position behind it.
    if b"\x1A" in data[:420] or b"\r\n" in data[:420]:
        raise ValueError(f"{title!r}: head of the file holds 0x1A or CR LF")
    return data


# --- Companion files -------------------------------------------------------------


def text_file(lines):
    """Shift-JIS text with CR LF line ends and the DOS end-of-file mark."""
    return b"".join(sjis(line) + b"\r\n" for line in lines) + b"\x1A"


def mag_picture(user, comment, width=32, height=8):
    """MAKI02 picture: signature, machine, user name, comment ending in 0x1A,
    then the header, a 16-colour palette, flag A (all zero: every pixel unit
    comes from the pixel data, flag B is empty) and the pixel data."""
    out = b"MAKI02  " + b"PC98" + field(sjis(user), 18) + sjis(comment) + b"\x1A"
    units = width // 4 * height  # two bytes hold four pixels of 16 colours
    flag_a = bytes(width // 8 * height // 8)
    pixels = bytes((0x12, 0x34)) * units
    palette = b"".join(bytes((i * 16, 255 - i * 16, i * 8)) for i in range(16))  # G, R, B
    header_size = 32
    flag_a_at = header_size + len(palette)
    flag_b_at = flag_a_at + len(flag_a)
    pixel_at = flag_b_at
    header = bytes((0, 0, 0, 0))  # header mark, machine code, machine flags, screen mode
    header += struct.pack("<HHHH", 0, 0, width - 1, height - 1)
    header += struct.pack("<IIIII", flag_a_at, flag_b_at, 0, pixel_at, len(pixels))
    return out + header + palette + flag_a + pixels


# --- The sample directory --------------------------------------------------------

SONGS = [
    # (name, modification time YYYYMMDDhhmm, bytes)
    (
        "SAKURA.RCP",
        "199404031200",
        rcp_song(
            sjis("さくらさくら　変奏曲集"),
            memo(
                [
                    "日本古謡「さくらさくら」の",
                    "主題と三つの変奏です。",
                    "音源：MT-32 / CM-64",
                    "",
                    "第一変奏　箏の手事風",
                    "第二変奏　ワルツ",
                    "第三変奏　行進曲",
                    "",
                    "テンポはお好みで変えて",
                    "ください。",
                    "",
                    "打ち込み：KZR SOFT",
                ],
                28,
            ),
            tracks=18,
            melody=[0x45, 0x45, 0x47, 0x45, 0x45, 0x47],
        ),
    ),
    (
        "SAKURA.DOC",
        "199404031210",
        text_file(
            [
                "曲名：さくらさくら　変奏曲集",
                "原曲：日本古謡",
                "音源：MT-32 / CM-64",
                "",
                "主題のあとに三つの変奏が続きます。",
            ]
        ),
    ),
    (
        "KOJO.R36",
        "199511201200",
        rcp_song(
            sjis("荒城の月（滝廉太郎）"),
            memo(
                [
                    "作曲：滝廉太郎",
                    "作詞：土井晩翠",
                    "",
                    "ＳＣ－５５用に打ち込みました",
                    "ＷＲＤで歌詞が出ます。",
                ],
                28,
            ),
            tracks=36,
            melody=[0x45, 0x45, 0x4A, 0x4C, 0x4D, 0x4C, 0x4A],
        ),
    ),
    ("KOJO.MAG", "199511201205", mag_picture("KZR SOFT", "荒城の月 タイトル画面")),
    (
        "KOJO.WRD",
        "199511201205",
        text_file(
            [
                "; 荒城の月 歌詞表示",
                "@PAL(000,700,070,770,007,707,077,777)",
                "@COLOR(7)",
                "@LOCATE(10,10)",
                "春高楼の花の宴",
                "@WAIT(4)",
                "めぐる盃かげさして",
            ]
        ),
    ),
    (
        "YUYAKE.G36",
        "199607071200",
        g36_song(
            sjis("夕焼小焼"),
            memo(
                [
                    "作曲：草川信　作詞：中村雨紅",
                    "",
                    "夕方のチャイムでおなじみの",
                    "童謡です。ＧＳ音源用。",
                ],
                30,
            ),
            tracks=36,
            melody=[0x43, 0x43, 0x45, 0x43, 0x40, 0x40, 0x3E],
        ),
    ),
    (
        "FURUSATO.MID",
        "199308151200",
        midi_sample(
            sjis("故郷（ふるさと）"),
            [0x3C, 0x3C, 0x3C, 0x3E, 0x40, 0x40, 0x3E, 0x40, 0x43, 0x41, 0x40],
            text=sjis("文部省唱歌"),
            marker=b"Intro",
        ),
    ),
    (
        "FURUSATO.HED",
        "199308151210",
        text_file(["【曲名】故郷（ふるさと）", "【作詞】高野辰之", "【作曲】岡野貞一"]),
    ),
    (
        "moon.mid",
        "199702141200",
        midi_sample(
            b"Clair de Lune",
            [0x50, 0x50, 0x4D, 0x4D, 0x4B, 0x4D, 0x4B],
            text=b"Debussy",
            marker=b"Andante",
        ),
    ),
    (
        "OGAWA.STD",
        "199203011200",
        midi_sample(
            sjis("春の小川"),
            [0x43, 0x45, 0x43, 0x40, 0x43, 0x48, 0x45, 0x43],
            text=sjis("唱歌"),
            marker=b"A",
        ),
    ),
    (
        "OGAWA.TXT",
        "199203011210",
        text_file(["ＴＩＴＬＥ | 春の小川", "文部省唱歌を ＧＭ音源向けに。"]),
    ),
    (
        "KIRAKIRA.SNG",
        "199012241200",
        sng_song(sjis("きらきら星変奏曲"), [0x3C, 0x3C, 0x43, 0x43, 0x45, 0x45, 0x43]),
    ),
    ("GREENSLV.MM2", "199105051200", mm2_song(b"Greensleeves", [0x39, 0x3C, 0x3E, 0x40, 0x41, 0x40])),
    ("AMAZING.MM2", "199105051300", mm2_song(b"Amazing Grace", [0x37, 0x3C, 0x40, 0x3C, 0x40, 0x3E])),
    ("MOMIJI.MM3", "199811031200", mm3_song(sjis("紅葉（もみじ）"))),
    ("HANA.MCP", "199804011200", mcp_song(sjis("花（滝廉太郎）"), [0x43, 0x43, 0x48, 0x48, 0x4A, 0x48])),
    ("HARUGA.SSW", "199903211200", ssw_song(sjis("春が来た"))),
    (
        "ODE.LZH",
        "199912311200",
        lzh_stored(
            [
                (
                    b"ODE.MID",
                    midi_sample(
                        b"Ode to Joy", [0x40, 0x40, 0x41, 0x43, 0x43, 0x41], text=b"Beethoven", marker=b"A"
                    ),
                    (1999, 12, 31, 12, 0),
                )
            ]
        ),
    ),
    # An RMID file: a Standard MIDI File inside a RIFF wrapper, which the
    # tools do not take for a song although its extension is one.
    ("BROKEN.MID", "199601011200", rmid(smf_song(b"RIFF wrapped", [0x3C, 0x40]))),
    (
        "NOTES.ME",
        "199901011200",
        text_file(["このディレクトリの曲について", "KZR_IDX /L で索引を作ってください。"]),
    ),
    ("ORDER.LST", "199901011200", text_file(["SAKURA.RCP", "KOJO.R36", "FURUSATO.MID"])),
]


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.join(HERE, "songs")
    os.makedirs(out_dir, exist_ok=True)
    stamps = []
    for name, stamp, data in SONGS:
        if len(data) > SIZE_LIMIT:
            raise ValueError(f"{name} is {len(data)} bytes; keep samples within {SIZE_LIMIT}")
        path = os.path.join(out_dir, name)
        with open(path, "wb") as f:
            f.write(data)
        # Local time, as touch -t takes it, so that the DOS date is the one given.
        when = time.mktime(time.strptime(stamp, "%Y%m%d%H%M"))
        os.utime(path, (when, when))
        stamps.append(f"{stamp} {name}\n")
    times_path = os.path.join(os.path.dirname(os.path.abspath(out_dir)), "song_times.txt")
    with open(times_path, "w", encoding="ascii", newline="\n") as f:
        f.writelines(stamps)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
