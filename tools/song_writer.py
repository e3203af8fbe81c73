"""Song files byte by byte: the one place in this repository that writes
them, for the sample songs, the benchmark's directory and the tests.

Every kind the two tools know, in the layout its own program wrote where
that layout is publicly described: Recomposer RCP, R36 and G36, Standard
MIDI Files (also in a RIFF wrapper), BALLADE SNG, Micro Musician MM2, MM3,
MCP, SSW, and LHA archives of stored members. Texts are bytes: callers turn
them into Shift-JIS with `sjis`. Nothing here depends on the time or the
machine, so the same call always gives the same bytes.

Import it with the tools folder on the path:

    sys.path.insert(0, os.path.join(REPOSITORY, "tools"))
    import song_writer
"""

import struct


def sjis(text):
    """Shift-JIS as the PC-98 writes it (code page 932)."""
    return text.encode("cp932")


def field(data, width, fill=b" "):
    """`data` padded with `fill` to exactly `width` bytes; it must fit."""
    if len(data) > width:
        raise ValueError(f"{data!r} is longer than {width} bytes")
    return data + fill * (width - len(data))


def memo_lines(lines, width, count=12):
    """A memo of `count` lines of `width` bytes each, padded with blanks, as
    the Recomposer keeps it; `lines` are Shift-JIS bytes."""
    if len(lines) > count:
        raise ValueError(f"a memo holds {count} lines")
    return b"".join(field(line, width) for line in lines + [b""] * (count - len(lines)))


# --- Recomposer -----------------------------------------------------------------

RCP_ID = b"RCM-PC98V2.0(C)COME ON MUSIC"  # 28 bytes; CR LF and two zero bytes follow
RCP_HEAD_SIZE = 0x586
G36_ID = b"COME ON MUSIC RECOMPOSER RCP3.0"  # 31 bytes; a zero byte follows
G36_HEAD_SIZE = 0xC98
TRACK_END = 0xFE


def rcp_head(title, memo, size=RCP_HEAD_SIZE, fill=b" ", timing=None):
    """The opening of an RCM-PC98V2.0 song (RCP, R36), `size` bytes.

    0x000 identification line, CR LF and two zero bytes; 0x020 the title,
    64 bytes; 0x060 the memo, 336 bytes (12 lines of 28). Both are padded
    with `fill`: the Recomposer pads with blanks. `timing` is (timebase,
    tempo, beat numerator, beat denominator), stored at 0x1C0 with the
    timebase's high byte at 0x1E7; without it those bytes stay zero, as
    does everything else.
    """
    head = bytearray(size)
    head[0x000:0x020] = RCP_ID + b"\r\n\x00\x00"
    head[0x020:0x060] = field(title, 64, fill)
    head[0x060:0x1B0] = field(memo, 336, fill)
    if timing is not None:
        timebase, tempo, numerator, denominator = timing
        head[0x1C0:0x1C4] = bytes((timebase & 0xFF, tempo, numerator, denominator))
        head[0x1E7] = timebase >> 8
    return bytes(head)


def _rhythm_table(count):
    """The rhythm definitions: a 14-byte name, the key and the gate of each."""
    return b"".join(field(b"Drum %02d" % (i + 1), 14) + bytes((35 + i % 48, 127)) for i in range(count))


def _user_exclusives():
    """Eight user exclusives: a 24-byte name and 24 bytes of data each (an
    unused one is all 0xF7)."""
    return b"".join(field(b"User Exclusive %d" % (i + 1), 24) + b"\xF7" * 24 for i in range(8))


def _track_channel(number):
    """Track n plays MIDI channel n (0-based n - 1) up to 16, the others none."""
    return number - 1 if number <= 16 else 0xFF


def rcp_song(title, memo, tracks, melody, timebase=48, tempo=120, beats=(4, 4)):
    """A whole RCM-PC98V2.0 song: the header and `tracks` tracks (18 for an
    RCP, 36 for an R36), the first playing `melody` (note numbers, one beat
    each), the others empty.

    Header: as `rcp_head`, then at 0x1C4 the key and the play bias, 0x1C6
    and 0x1D6 the CM6 and GSD file names (16 bytes each, blank when none),
    0x1E6 the track count, 0x206 the rhythm definitions (32 x 16 bytes),
    0x406 the user exclusives (8 x 48 bytes). Each track: its length (2
    bytes, itself included), number, rhythm mode, MIDI channel, key, step
    bias, mode and a 36-byte comment (44 bytes), then 4-byte events (note,
    step, gate, velocity) up to the end mark 0xFE.
    """
    head = bytearray(rcp_head(title, memo, timing=(timebase, tempo) + tuple(beats)))
    head[0x1C4] = 0  # key: C major
    head[0x1C5] = 0  # play bias
    head[0x1C6:0x1E6] = b" " * 32
    head[0x1E6] = tracks
    head[0x206:0x406] = _rhythm_table(32)
    head[0x406:0x586] = _user_exclusives()
    out = bytes(head)
    for number in range(1, tracks + 1):
        notes = melody if number == 1 else []
        events = b"".join(bytes((note, timebase, timebase - 4, 100)) for note in notes)
        events += bytes((TRACK_END, 0, 0, 0))
        rhythm = 0x80 if number == 10 else 0
        comment = field(b"Melody" if number == 1 else b"", 36)
        body = bytes((number, rhythm, _track_channel(number), 0, 0, 0)) + comment + events
        out += struct.pack("<H", len(body) + 2) + body
    return out


def g36_song(title, memo, tracks, melody, timebase=48, tempo=120, beats=(4, 4)):
    """A whole RCP3.0 song (G36, G18): the header and `tracks` tracks, the
    first playing `melody`, the others empty.

    Header: 0x000 identification line and a zero byte; 0x020 the title, 128
    bytes; 0x0A0 the memo, 360 bytes (12 lines of 30); 0x208 track count,
    timebase and tempo (2 bytes each), beat numerator and denominator, key,
    play bias; 0x298, 0x2A8 and 0x2B8 the GSD, second GSD and CM6 file
    names; 0x318 the rhythm definitions (128 x 16 bytes); 0xB18 the user
    exclusives (8 x 48 bytes). Each track: its length (4 bytes, itself
    included), number, rhythm mode, MIDI channel, key, step bias, mode and
    a 36-byte comment (46 bytes), then 6-byte events (note, velocity, step
    and gate of 2 bytes each) up to the end mark 0xFE.
    """
    head = bytearray(G36_HEAD_SIZE)
    head[0x000:0x020] = field(G36_ID, 32, b"\x00")
    head[0x020:0x0A0] = field(title, 128)
    head[0x0A0:0x208] = field(memo, 360)
    head[0x208:0x20E] = struct.pack("<HHH", tracks, timebase, tempo)
    head[0x20E:0x212] = bytes((beats[0], beats[1], 0, 0))  # key C major, no play bias
    head[0x298:0x2C8] = b" " * 48
    head[0x318:0xB18] = _rhythm_table(128)
    head[0xB18:0xC98] = _user_exclusives()
    out = bytes(head)
    for number in range(1, tracks + 1):
        notes = melody if number == 1 else []
        events = b"".join(bytes((note, 100)) + struct.pack("<HH", timebase, timebase - 4) for note in notes)
        events += bytes((TRACK_END, 0, 0, 0, 0, 0))
        rhythm = 0x80 if number == 10 else 0
        comment = field(b"Melody" if number == 1 else b"", 36)
        body = bytes((number, rhythm, _track_channel(number), 0, 0, 0)) + comment + events
        out += struct.pack("<I", len(body) + 4) + body
    return out


# --- Standard MIDI Files --------------------------------------------------------


def var_len(value):
    """A MIDI variable-length number: 7 bits a byte, the high bit set on
    every byte but the last."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def event(delta, *data):
    """A channel event `delta` ticks after the one before."""
    return var_len(delta) + bytes(data)


def meta(kind, data, delta=0):
    """A meta event: 0xFF, its type, the length and the data."""
    return var_len(delta) + b"\xFF" + bytes([kind]) + var_len(len(data)) + data


def note(number, ticks, channel=0, velocity=0x64):
    """A note on at once and its note off `ticks` later."""
    return event(0, 0x90 | channel, number, velocity) + event(ticks, 0x80 | channel, number, 0x40)


def chunk(name, data):
    return name + struct.pack(">I", len(data)) + data


def smf(form, division, tracks):
    """A Standard MIDI File of format `form`: the header chunk, then one
    track chunk for each of `tracks` (event bytes), each closed with the
    end-of-track event."""
    out = chunk(b"MThd", struct.pack(">HHH", form, len(tracks), division))
    for events in tracks:
        out += chunk(b"MTrk", events + meta(0x2F, b""))
    return out


def smf_song(title, melody, text=b"", marker=b"", division=480, tempo_bpm=100, program=0):
    """A format 1 song as sequencers write it: the conductor track opens
    with the sequence name (the title), then the tempo, the time signature
    and a marker; the one melody track holds its name, a text event, a
    program change and `melody` (note numbers, one beat each)."""
    tempo = struct.pack(">I", 60_000_000 // tempo_bpm)[1:]
    conductor = meta(0x03, title) + meta(0x51, tempo) + meta(0x58, b"\x04\x02\x18\x08")
    if marker:
        conductor += meta(0x06, marker)
    part = meta(0x03, b"Melody")
    if text:
        part += meta(0x01, text)
    part += event(0, 0xC0, program) + b"".join(note(number, division) for number in melody)
    return smf(1, division, [conductor, part])


def rmid(song):
    """A Standard MIDI File in a RIFF wrapper (RMID)."""
    data = b"data" + struct.pack("<I", len(song)) + song
    return b"RIFF" + struct.pack("<I", len(data) + 4) + b"RMID" + data


# --- Other song kinds -------------------------------------------------------------

SNG_ID = b"BALLADE SNG DATA Ver1.0"  # 23 bytes
SNG_HEAD_SIZE = 0x80
MM2_ID = b"Micro Musician Ver.2"  # 20 bytes
MM2_HEAD_SIZE = 0x100


def sng_head(title):
    """The head of a BALLADE song: the identification line and the title
    line, each ending in CR LF, padded with zero bytes to 0x80."""
    return field(SNG_ID + b"\r\n" + title + b"\r\n", SNG_HEAD_SIZE, b"\x00")


def sng_song(title, melody):
    """A BALLADE song: its head, then 4-byte note events and the end mark."""
    body = b"".join(bytes((0x90, number, 0x64, 0x30)) for number in melody)
    return sng_head(title) + body + b"\xFF\x00"


def mm2_head(title, after_tag=None):
    """The head of a Micro Musician 2 song: the identification text (0 to
    19), two bytes of version, at 22 the title block's tag "G" and a byte
    (the title's length unless `after_tag` is given), at 24 the title in 64
    bytes padded with zero bytes; zero bytes up to 0x100."""
    mark = len(title) if after_tag is None else after_tag
    head = MM2_ID + b"\x01\x00G" + bytes([mark]) + field(title, 64, b"\x00")
    return field(head, MM2_HEAD_SIZE, b"\x00")


def mm2_song(title, melody):
    """A Micro Musician 2 song: its head, then timebase and tempo and one
    byte per note."""
    head = bytearray(mm2_head(title))
    head[0x58:0x5C] = struct.pack("<HH", 480, 120)  # timebase, tempo
    return bytes(head) + bytes(melody)


def mm3_song(title, remark=b"MM3 SONG DATA"):
    """An MM3 song: "genh" and a version word, a 13-byte remark at 8, the
    title at 37 (64 bytes, padded with zero bytes); zero bytes up to 0x100."""
    head = b"genh" + b"\x00\x03\x00\x00" + field(remark, 13) + bytes(16) + field(title, 64, b"\x00")
    return field(head, 0x100, b"\x00")


def mcp_song(title, melody, timebase=48, tempo=120, beats=(4, 4)):
    """An MCP song (the Recomposer's older form): "M1" and the title (30
    bytes) in 0x00 to 0x1F; 0x20 timebase, tempo, beat and key; 0x40 the
    MIDI channels of the eight tracks and the rhythm track; 0x60 the MTD
    file name; 0x70 a 16-byte comment for each of those nine tracks; from
    0x100 the 4-byte events of the rhythm patterns, the eight tracks and
    the rhythm track, each list ending in the end mark 0xFE."""
    head = bytearray(0x100)
    head[0x00:0x20] = b"M1" + field(title, 30)
    head[0x20:0x25] = bytes((timebase, tempo, beats[0], beats[1], 0))
    head[0x40:0x49] = bytes(range(8)) + b"\x09"
    head[0x60:0x69] = b" " * 9
    for track in range(9):
        head[0x70 + track * 16 : 0x80 + track * 16] = field(b"Melody" if track == 0 else b"", 16)
    end = bytes((TRACK_END, 0, 0, 0))
    events = end  # no rhythm pattern
    events += b"".join(bytes((number, timebase, timebase - 4, 100)) for number in melody) + end
    events += end * 8  # the other seven tracks and the rhythm track
    return bytes(head) + events


def ssw_song(title, remark=b"SSW SOUND WRITER 1.00"):
    """An SSW song: "SSW " opens a 21-byte remark, the title at 39 (25
    bytes, padded with blanks); zero bytes up to 0x100."""
    head = field(remark, 21) + bytes(18) + field(title, 25)
    return field(head, 0x100, b"\x00")


# --- LHA archives -------------------------------------------------------------------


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
    """A level-0 LHA archive of stored (-lh0-) members, each (name, data,
    (year, month, day, hour, minute)).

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


# --- Recomposer sequences -------------------------------------------------------
#
# A track's events are tuples (command, step, gate, velocity): a note number
# below 0x80, or one of the commands below, with its three parameters in the
# places a note keeps its step, gate and velocity. An event may also be given
# as its bytes (4 for an RCP, 6 for a G36), for a continuation of text.

USER_EXCLUSIVE = 0x90  # to 0x97: user exclusive 1 to 8 of the header
CHANNEL_EXCLUSIVE = 0x98
ROLAND_BASE = 0xDD
ROLAND_PARAMETER = 0xDE
ROLAND_DEVICE = 0xDF
BANK_PROGRAM = 0xE2
KEY_SCAN = 0xE5
MIDI_CHANNEL = 0xE6
TEMPO_CHANGE = 0xE7
AFTER_TOUCH = 0xEA
CONTROL_CHANGE = 0xEB
PROGRAM_CHANGE = 0xEC
POLY_AFTER_TOUCH = 0xED
PITCH_BEND = 0xEE
KEY_CHANGE = 0xF5
COMMENT = 0xF6
CONTINUATION = 0xF7
LOOP_END = 0xF8
LOOP_START = 0xF9
SAME_MEASURE = 0xFC
MEASURE_END = 0xFD

RCP_TRACK_HEAD_SIZE = 0x2C
G36_TRACK_HEAD_SIZE = 0x2E


def track(events, channel=0, key=0, step_offset=0, mute=False, rhythm=False, comment=b""):
    """One track of a song: its events (without the end mark, which the
    song adds) and the fields of its header. `channel` 0 to 15 is port A,
    16 to 31 port B, 0xFF none; `key` the transposition byte as stored
    (0x74 is an octave down, 0x80 and above no transposition)."""
    return {
        "events": list(events),
        "channel": channel,
        "key": key,
        "step_offset": step_offset,
        "mute": mute,
        "rhythm": rhythm,
        "comment": comment,
    }


def rcp_measure_reference(measure, event_index):
    """The event that plays measure `measure` again, which begins with the
    track's event `event_index` (0 for the first): its offset from the
    start of the track's header, low byte in the gate's place."""
    offset = RCP_TRACK_HEAD_SIZE + 4 * event_index
    return (SAME_MEASURE, measure, offset & 0xFF, offset >> 8)


def g36_measure_reference(measure, event_index):
    """The same in a G36 track: the event's number, counted from 0x30."""
    return (SAME_MEASURE, measure, 0x30 + event_index, 0)


def user_exclusive(name, data):
    """A user exclusive of the header: its name and its bytes after the
    F0, up to 24, padded with F7."""
    return field(name, 24) + field(data, 24, b"\xF7")


def _rcp_events(events):
    out = b""
    for item in events:
        if isinstance(item, (bytes, bytearray)):
            out += field(bytes(item), 4, b"\x00")
        else:
            command, step, gate, velocity = item
            out += bytes((command, step & 0xFF, gate & 0xFF, velocity & 0xFF))
    return out + bytes((TRACK_END, 0, 0, 0))


def _g36_events(events):
    out = b""
    for item in events:
        if isinstance(item, (bytes, bytearray)):
            out += field(bytes(item), 6, b"\x00")
        else:
            command, step, gate, velocity = item
            out += bytes((command, velocity & 0xFF)) + struct.pack("<HH", step & 0xFFFF, gate & 0xFFFF)
    return out + bytes((TRACK_END, 0, 0, 0, 0, 0))


def _track_head(number, spec):
    rhythm = 0x80 if spec["rhythm"] else 0
    fields = (number, rhythm, spec["channel"], spec["key"], spec["step_offset"] & 0xFF, 1 if spec["mute"] else 0)
    return bytes(fields) + field(spec["comment"], 36)


def rcp_file(tracks, title=b"", memo=(), timebase=48, tempo=120, beats=(4, 4), key=0, play_bias=0,
             cm6=b"", gsd=b"", exclusives=(), track_count=None):
    """A whole RCM-PC98V2.0 song of the given tracks (see `track`), the
    rest of its 18 or 36 empty. `track_count` is the header's count: 18
    (RCP), 36 (R36) or 0 (the older header without one, 18 tracks); by
    default the fewest that hold the tracks. `memo` is a list of lines,
    `exclusives` up to eight `user_exclusive` definitions."""
    if track_count is None:
        track_count = 18 if len(tracks) <= 18 else 36
    head = bytearray(rcp_head(title, memo_lines(list(memo), 28), timing=(timebase, tempo) + tuple(beats)))
    head[0x1C4] = key
    head[0x1C5] = play_bias & 0xFF
    head[0x1C6:0x1D6] = field(cm6, 16)
    head[0x1D6:0x1E6] = field(gsd, 16)
    head[0x1E6] = track_count
    head[0x206:0x406] = _rhythm_table(32)
    definitions = list(exclusives) + [user_exclusive(b"", b"")] * (8 - len(exclusives))
    head[0x406:0x586] = b"".join(definitions)
    out = bytes(head)
    empty = track([], channel=0xFF)
    for number in range(1, (track_count or 18) + 1):
        spec = tracks[number - 1] if number <= len(tracks) else empty
        body = _track_head(number, spec)[0:] + _rcp_events(spec["events"])
        out += struct.pack("<H", len(body) + 2) + body
    return out


def g36_file(tracks, title=b"", memo=(), timebase=48, tempo=120, beats=(4, 4), key=0, play_bias=0,
             cm6=b"", gsd=b"", gsd_b=b"", exclusives=(), track_count=None):
    """A whole RCP3.0 song (G18 with 18 tracks, G36 with 36), as `rcp_file`."""
    if track_count is None:
        track_count = 18 if len(tracks) <= 18 else 36
    head = bytearray(G36_HEAD_SIZE)
    head[0x000:0x020] = field(G36_ID, 32, b"\x00")
    head[0x020:0x0A0] = field(title, 128)
    head[0x0A0:0x208] = memo_lines(list(memo), 30)
    head[0x208:0x20E] = struct.pack("<HHH", track_count, timebase, tempo)
    head[0x20E:0x212] = bytes((beats[0], beats[1], key, play_bias & 0xFF))
    head[0x298:0x2A8] = field(gsd, 16)
    head[0x2A8:0x2B8] = field(gsd_b, 16)
    head[0x2B8:0x2C8] = field(cm6, 16)
    head[0x318:0xB18] = _rhythm_table(128)
    definitions = list(exclusives) + [user_exclusive(b"", b"")] * (8 - len(exclusives))
    head[0xB18:0xC98] = b"".join(definitions)
    out = bytes(head)
    empty = track([], channel=0xFF)
    for number in range(1, track_count + 1):
        spec = tracks[number - 1] if number <= len(tracks) else empty
        body = _track_head(number, spec) + _g36_events(spec["events"])
        out += struct.pack("<I", len(body) + 4) + body
    return out


# --- Recomposer set-up files ----------------------------------------------------

CM6_SIZE = 0x5849
GSD_SIZE = 0xA71


def cm6_file(module=b"CM-64"):
    """A CM6 file, the settings of an MT-32 (`module` b"MT-32") or a CM-64:
    "COME ON MUSIC" at 0, at 0x10 "R " and the module's name in 10 bytes and
    two bytes more; from 0x80 the sound modules' areas, each byte here the
    low 7 bits of its offset, so that every byte sent tells where it came
    from."""
    data = bytearray(i & 0x7F for i in range(CM6_SIZE))
    data[0x00:0x10] = field(b"COME ON MUSIC", 16, b"\x00")
    data[0x10:0x1C] = field(b"R " + module, 10) + (b"\x03\x00" if module == b"CM-64" else b"\x00\x00")
    data[0x1C:0x80] = bytes(0x80 - 0x1C)
    return bytes(data)


def gsd_file():
    """A GSD file, a Sound Canvas's settings: "COME ON MUSIC" and "GS CONTROL
    1.0" at 0 and 0x0E, then the system, reverb and chorus parameters, the
    16 parts' patches (0x7A bytes each), the drum setups and the master
    tuning, each byte the low 7 bits of its offset."""
    data = bytearray(i & 0x7F for i in range(GSD_SIZE))
    data[0x00:0x0E] = field(b"COME ON MUSIC", 14, b"\x00")
    data[0x0E:0x20] = field(b"GS CONTROL 1.0", 18, b"\x00")
    return bytes(data)
