#!/usr/bin/env python3
"""Writes the sample song directory examples/songs/.

A handful of small song files of every kind the two tools know, with the
companion files that may lie beside them, a few files the index builder
passes over and one song file it cannot recognise. Titles, memos and notes
are Shift-JIS, as a PC-98 song disk holds them. Every file is built byte by
byte here, so the output is the same on every run and every machine.

The songs are cut down: each holds the header a tool reads and one short
track, not a whole arrangement. Headers follow the formats as their users
documented them; fields no tool here reads are left at zero.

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


def sjis(text):
    """Shift-JIS as the PC-98 writes it (code page 932)."""
    return text.encode("cp932")


def field(data, width, fill=b" "):
    """`data` padded to exactly `width` bytes; it must fit."""
    if len(data) > width:
        raise ValueError(f"{data!r} is longer than {width} bytes")
    return data + fill * (width - len(data))


def memo_lines(lines, width):
    """A Recomposer memo: 12 lines of `width` bytes, padded with blanks."""
    if len(lines) > 12:
        raise ValueError("a memo holds 12 lines")
    out = b""
    for line in lines + [""] * (12 - len(lines)):
        data = sjis(line)
        # A byte 0x80..0x8F in the last column of a memo line reads as the
        # first half of a character cut by the box border; keep the sample
        # clear of that.
        if len(data) == width and 0x80 <= data[-1] <= 0x8F:
            raise ValueError(f"memo line {line!r} ends on a byte the viewer cuts")
        out += field(data, width)
    return out


# --- Recomposer ---------------------------------------------------------------

RCP_ID = b"RCM-PC98V2.0(C)COME ON MUSIC"  # 28 bytes, followed by CR LF


def recomposer_rcp(title, memo, tracks, timebase=48, tempo=120, beats=(4, 4)):
    """RCM-PC98V2.0 song (RCP 18 tracks, R36 36 tracks) with one short track.

    0x000 identification line, CR LF and two zero bytes; 0x020 title, 64
    bytes; 0x060 memo, 12 lines of 28 bytes; 0x1C0 timebase, tempo, beat,
    key, play bias; 0x1C6 and 0x1D6 the CM6 and GSD file names; 0x1E6 track
    count; 0x206 the rhythm table (32 x 16 bytes); 0x406 eight user
    exclusives (8 x 48 bytes); the tracks follow at 0x586.
    """
    head = bytearray(0x586)
    head[0x000:0x020] = RCP_ID + b"\r\n\x00\x00"
    head[0x020:0x060] = field(sjis(title), 64)
    head[0x060:0x1B0] = memo_lines(memo, 28)
    head[0x1C0] = timebase & 0xFF
    head[0x1C1] = tempo
    head[0x1C2] = beats[0]
    head[0x1C3] = beats[1]
    head[0x1C4] = 0  # key: C major
    head[0x1C5] = 0  # play bias
    head[0x1C6:0x1D6] = field(b"", 16)
    head[0x1D6:0x1E6] = field(b"", 16)
    head[0x1E6] = tracks
    head[0x1E7] = timebase >> 8
    for i in range(32):
        name = b"Drum %02d" % (i + 1)
        head[0x206 + i * 16 : 0x206 + i * 16 + 16] = field(name, 14) + bytes([35 + i, 127])
    for i in range(8):
        head[0x406 + i * 48 : 0x406 + i * 48 + 24] = field(b"User Exclusive %d" % (i + 1), 24)
    # One track: channel 1, a few notes (step, gate, velocity), end mark.
    events = b""
    for note in (0x3C, 0x3E, 0x40, 0x41):
        events += bytes([note, timebase, timebase - 4, 100])
    events += b"\xFE\x00\x00\x00"
    track = bytes([1, 0, 0, 0, 0, 0]) + field(b"Melody", 36) + events
    track = struct.pack("<H", len(track) + 2) + track
    return bytes(head) + track


def recomposer_g36(title, memo):
    """COME ON MUSIC RCP3.0 song (G36): 0x000 identification line, 31 bytes;
    0x020 title, 128 bytes; 0x0A0 memo, 12 lines of 30 bytes; the rest of
    the header is left at zero."""
    head = bytearray(0x300)
    head[0x000:0x020] = field(b"COME ON MUSIC RECOMPOSER RCP3.0", 32, b"\x00")
    head[0x020:0x0A0] = field(sjis(title), 128)
    head[0x0A0:0x208] = memo_lines(memo, 30)
    return bytes(head)


# --- Standard MIDI Files --------------------------------------------------------


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def meta(kind, data):
    return b"\x00\xFF" + bytes([kind]) + var_len(len(data)) + data


def chunk(name, data):
    return name + struct.pack(">I", len(data)) + data


def melody(notes, ticks, channel=0, program=0):
    """Events of a one-voice track: program change, then each note for
    `ticks`."""
    out = b"\x00" + bytes([0xC0 | channel, program])
    for note in notes:
        out += b"\x00" + bytes([0x90 | channel, note, 0x64])
        out += var_len(ticks) + bytes([0x80 | channel, note, 0x40])
    return out


def smf(title, text, marker, notes, division=480, tempo_bpm=100):
    """Format 1: a conductor track holding the track name (the song's title),
    a text event and a marker, then one melody track."""
    tempo = 60_000_000 // tempo_bpm
    conductor = (
        meta(0x03, title)
        + meta(0x01, text)
        + meta(0x06, marker)
        + meta(0x51, struct.pack(">I", tempo)[1:])
        + meta(0x58, b"\x04\x02\x18\x08")
        + meta(0x2F, b"")
    )
    track = meta(0x03, b"Melody") + melody(notes, division) + meta(0x2F, b"")
    data = chunk(b"MThd", struct.pack(">HHH", 1, 2, division))
    data += chunk(b"MTrk", conductor) + chunk(b"MTrk", track)
    # The index builder reads the head of a song in text mode: a 0x1A would
    # end the data there and a CR LF would shift every position behind it.
    if b"\x1A" in data[:420] or b"\r\n" in data[:420]:
        raise ValueError(f"{title!r}: head of the file holds 0x1A or CR LF")
    return data


# --- Other song kinds -----------------------------------------------------------


def sng(title, notes):
    """BALLADE song: identification line and CR LF, the title line ending in
    CR LF at 25, then the note data."""
    head = field(b"BALLADE SNG DATA Ver1.0", 23) + b"\r\n"
    head += sjis(title) + b"\r\n"
    body = b""
    for note in notes:
        body += bytes([0x90, note, 0x64, 0x30])
    return field(head, 0x80, b"\x00") + body + b"\xFF\x00"


def mm2(title, title_after_g):
    """Micro Musician 2 song: a 20-byte identification text, then a title
    block whose tag byte "G" stands one or two bytes before the title text at
    24 (older files put a length byte between tag and text)."""
    head = field(b"Micro Musician Ver.2", 20)
    if title_after_g == 2:
        head += b"\x01\x00G" + bytes([len(sjis(title))])
    else:
        head += b"\x01\x00\x00G"
    head += field(sjis(title), 64, b"\x00")
    head += struct.pack("<HH", 480, 120)  # timebase, tempo
    return field(head, 0x100, b"\x00") + bytes([0x3C, 0x40, 0x43, 0x48]) * 8


def mm3(title):
    """MM3 song: "genh" and a version word, a 13-byte remark at 8, the title
    at 37."""
    head = b"genh" + b"\x00\x03\x00\x00"
    head += field(b"MM3 SONG DATA", 13)
    head += field(b"", 16, b"\x00")
    head += field(sjis(title), 64, b"\x00")
    return field(head, 0x100, b"\x00")


def mcp(title):
    """MCP song: "M1" and the title, 30 bytes."""
    return field(b"M1" + field(sjis(title), 30), 0x80, b"\x00") + b"\x90\x3C\x64\x30" * 8


def ssw(title):
    """SSW song: "SSW " opens a 21-byte remark, the title at 39 (25 bytes)."""
    head = field(b"SSW SOUND WRITER 1.00", 21) + field(b"", 18, b"\x00")
    head += field(sjis(title), 25)
    return field(head, 0x100, b"\x00")


def rmid(song):
    """A Standard MIDI File in a RIFF wrapper (RMID)."""
    data = b"data" + struct.pack("<I", len(song)) + song
    return b"RIFF" + struct.pack("<I", len(data) + 4) + b"RMID" + data


# --- LZH archive ---------------------------------------------------------------


def crc16(data):
    """The CRC LHA keeps for each member (polynomial 0xA001, reflected)."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def dos_time_date(year, month, day, hour, minute):
    time_word = (hour << 11) | (minute << 5)
    date_word = ((year - 1980) << 9) | (month << 5) | day
    return struct.pack("<HH", time_word, date_word)


def lzh_stored(members):
    """A level-0 LHA archive whose members are stored (-lh0-).

    Each header: size of the rest of the header, its checksum, the method,
    packed and original size, DOS time and date, attribute, level, name
    length, name, CRC of the data. A zero byte ends the archive.
    """
    out = b""
    for name, data, stamp in members:
        rest = b"-lh0-" + struct.pack("<II", len(data), len(data))
        rest += dos_time_date(*stamp) + b"\x20\x00"
        rest += bytes([len(name)]) + name + struct.pack("<H", crc16(data))
        out += bytes([len(rest), sum(rest) & 0xFF]) + rest + data
    return out + b"\x00"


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
        recomposer_rcp(
            "さくらさくら　変奏曲集",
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
            tracks=18,
        ),
    ),
    (
        "SAKURA.DOC",
        "199404031210",
        text_file(
            [
                "曲名：さくら変奏曲",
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
        recomposer_rcp(
            "荒城の月（滝廉太郎）",
            [
                "作曲：滝廉太郎",
                "作詞：土井晩翠",
                "",
                "ＳＣ－５５用に打ち込みました",
                "ＷＲＤで歌詞が出ます。",
            ],
            tracks=36,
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
        recomposer_g36(
            "夕焼小焼",
            [
                "作曲：草川信　作詞：中村雨紅",
                "",
                "夕方のチャイムでおなじみの",
                "童謡です。ＧＳ音源用。",
            ],
        ),
    ),
    (
        "FURUSATO.MID",
        "199308151200",
        smf(
            sjis("故郷（ふるさと）"),
            sjis("作詞：高野辰之　作曲：岡野貞一"),
            b"Intro",
            [0x3C, 0x3C, 0x3C, 0x3E, 0x40, 0x40, 0x3E, 0x40, 0x43, 0x41, 0x40],
        ),
    ),
    (
        "FURUSATO.HED",
        "199308151210",
        text_file(["【曲名】故郷", "【作詞】高野辰之", "【作曲】岡野貞一"]),
    ),
    (
        "moon.mid",
        "199702141200",
        smf(
            b"Clair de Lune",
            b"C. Debussy, Suite bergamasque",
            b"Andante",
            [0x50, 0x50, 0x4D, 0x4D, 0x4B, 0x4D, 0x4B],
        ),
    ),
    (
        "OGAWA.STD",
        "199203011200",
        smf(
            sjis("春の小川"),
            sjis("文部省唱歌"),
            b"A",
            [0x43, 0x45, 0x43, 0x40, 0x43, 0x48, 0x45, 0x43],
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
        sng("きらきら星変奏曲", [0x3C, 0x3C, 0x43, 0x43, 0x45, 0x45, 0x43]),
    ),
    ("GREENSLV.MM2", "199105051200", mm2("Greensleeves", title_after_g=2)),
    ("AMAZING.MM2", "199105051300", mm2("Amazing Grace", title_after_g=1)),
    ("MOMIJI.MM3", "199811031200", mm3("紅葉（もみじ）")),
    ("HANA.MCP", "199804011200", mcp("花（滝廉太郎）")),
    ("HARUGA.SSW", "199903211200", ssw("春が来た")),
    (
        "ODE.LZH",
        "199912311200",
        lzh_stored(
            [
                (
                    b"ODE.MID",
                    smf(b"Ode to Joy", b"L. v. Beethoven", b"A", [0x40, 0x40, 0x41, 0x43, 0x43, 0x41]),
                    (1999, 12, 31, 12, 0),
                )
            ]
        ),
    ),
    # An RMID file: a Standard MIDI File inside a RIFF wrapper, which the
    # tools do not take for a song although its extension is one.
    (
        "BROKEN.MID",
        "199601011200",
        rmid(smf(b"RIFF wrapped", b"", b"", [0x3C, 0x40])),
    ),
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
        if len(data) >= 2048:
            raise ValueError(f"{name} is {len(data)} bytes; keep samples under 2 KB")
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
