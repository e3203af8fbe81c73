"""kazura midi run whole: generated songs, one for each sequence command,
and the sample songs, converted and read back strictly by mido and midicsv,
compared with TiMidity++'s own reading of the same song.

    midi_program_test.py KAZURA CASE

CASE: oracle (notes, tempo map, program and control changes against
`timidity -Om`, and the length of TiMidity's rendering), messages (what
TiMidity does not tell: names, texts, exclusives, ports, signatures),
damaged (songs cut or broken), files (-o, -d, -r, --force, --json),
archives (the songs inside LZH and ZIP archives).
"""

import base64
import json
import os
import struct
import subprocess
import sys
import wave
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(REPOSITORY, "tools"))

import mido  # noqa: E402

import program_tests  # noqa: E402
from program_tests import make_tree  # noqa: E402

from song_writer import (  # noqa: E402
    AFTER_TOUCH, BANK_PROGRAM, CHANNEL_EXCLUSIVE, COMMENT, CONTINUATION, CONTROL_CHANGE,
    KEY_CHANGE, KEY_SCAN, LOOP_END, LOOP_START, MEASURE_END, MIDI_CHANNEL, PITCH_BEND,
    POLY_AFTER_TOUCH, PROGRAM_CHANGE, ROLAND_BASE, ROLAND_DEVICE, ROLAND_PARAMETER, TEMPO_CHANGE,
    USER_EXCLUSIVE, cm6_file, g36_file, gsd_file, g36_measure_reference, rcp_file, rcp_measure_reference, sjis, track,
    user_exclusive,
)

KAZURA = None
SAMPLES = os.path.join(REPOSITORY, "examples", "songs")
ORACLE_TICKS = 144  # TiMidity's ticks per quarter note in the files it writes


def note(key, step=48, gate=40, velocity=100):
    return (key, step, gate, velocity)


def command(code, step=0, first=0, second=0):
    return (code, step, first, second)


MELODY = [note(60), note(62), note(64, gate=60), note(65, step=24), note(67, step=24, gate=20)]

# Each song of the oracle's table: its name, its file's extension and bytes.
SONGS = [
    ("notes", "RCP", rcp_file([track(MELODY + [note(69, gate=0), note(71, velocity=0), note(72, step=48, gate=150)], comment=b"Melody")])),
    ("chord and tracks", "RCP", rcp_file([
        track([note(60, step=0, gate=90), note(64, step=0, gate=90), note(67, step=96, gate=90)]),
        track([note(48, step=96, gate=90, velocity=80)] * 2, channel=1),
        track([note(36, step=24, gate=10)] * 8, channel=9, rhythm=True)])),
    ("program and bank", "RCP", rcp_file([track([command(PROGRAM_CHANGE, 0, 24), note(60), command(BANK_PROGRAM, 0, 5, 8), note(62)])])),
    ("overlaps", "RCP", rcp_file([track([note(64, step=48, gate=100), note(64, step=48, gate=10), note(60, step=24, gate=100), note(60, step=48, gate=20), note(62)])])),
    ("control", "RCP", rcp_file([track([command(CONTROL_CHANGE, 0, 7, 100), command(CONTROL_CHANGE, 0, 10, 20), note(60), command(CONTROL_CHANGE, 0, 64, 127), note(62), command(CONTROL_CHANGE, 0, 64, 0)])])),
    ("pitch bend", "RCP", rcp_file([track([command(PITCH_BEND, 0, 0x00, 0x50), note(60), command(PITCH_BEND, 0, 0x00, 0x40), note(62)])])),
    ("after touch", "RCP", rcp_file([track([note(60, step=0, gate=90), command(AFTER_TOUCH, 24, 60), command(POLY_AFTER_TOUCH, 24, 60, 30), note(62)])])),
    ("steps of commands", "RCP", rcp_file([track([note(60), command(CONTROL_CHANGE, 12, 10, 20), note(62), command(PITCH_BEND, 24, 0, 0x48),
                                                  command(PROGRAM_CHANGE, 24, 3), note(64), command(0xE1, 24, 3, 4), note(65)])])),
    ("a command first", "RCP", rcp_file([track([command(CONTROL_CHANGE, 12, 10, 20), note(60)])])),
    ("tempo ramp", "RCP", rcp_file([track([note(60), command(TEMPO_CHANGE, 0, 0x20, 48), note(62), note(64)])])),
    ("tempo", "RCP", rcp_file([track([note(60), command(TEMPO_CHANGE, 0, 0x20), note(62), command(TEMPO_CHANGE, 0, 0x80), note(64), command(TEMPO_CHANGE, 0, 0x40), note(65)])], tempo=100)),
    ("channel change", "RCP", rcp_file([track([note(60), command(MIDI_CHANNEL, 0, 3), note(62), command(MIDI_CHANNEL, 0, 0x12), note(64), command(KEY_SCAN, 0, 1), note(65)])])),
    ("mute by channel", "RCP", rcp_file([track([note(60), command(MIDI_CHANNEL, 0, 0), note(62), command(MIDI_CHANNEL, 0, 2), note(64)])])),
    ("counted loops", "RCP", rcp_file([track([command(LOOP_START), note(60), command(LOOP_START), note(62, step=24, gate=20), command(LOOP_END, 2), command(LOOP_END, 3), note(64)])])),
    ("endless loop", "RCP", rcp_file([track([note(60), command(LOOP_START), note(62), note(64), command(LOOP_END, 0)])])),
    ("same measure", "RCP", rcp_file([track([note(60), note(62), command(MEASURE_END), note(64), command(MEASURE_END),
                                              rcp_measure_reference(0, 0), command(MEASURE_END),
                                              rcp_measure_reference(2, 5), command(MEASURE_END), note(67)])])),
    ("transposition", "RCP", rcp_file([track([note(60)], key=12), track([note(60)], channel=1, key=0x74),
                                       track([note(60)], channel=2, key=0x80), track([note(60)], channel=9, rhythm=True)], play_bias=2)),
    ("step offset", "RCP", rcp_file([track(MELODY, step_offset=12), track(MELODY, channel=1)])),
    ("muted and silent tracks", "RCP", rcp_file([track(MELODY), track(MELODY, channel=1, mute=True), track(MELODY, channel=0xFF)])),
    ("older header", "RCP", rcp_file([track(MELODY)], track_count=0)),
    ("36 tracks", "R36", rcp_file([track([note(40 + n, step=12 * (n % 4 + 1), gate=10)] * 3, channel=n % 32) for n in range(36)])),
    ("timebase 480", "RCP", rcp_file([track([note(60, step=240, gate=200), note(62, step=120, gate=119)])], timebase=480)),
    ("g36", "G36", g36_file([track([note(60, step=480, gate=400), note(62, step=960, gate=1000), command(PROGRAM_CHANGE, 0, 10),
                                    command(CONTROL_CHANGE, 0, 7, 90), note(64, step=240, gate=200)]),
                             track([note(36, step=240, gate=100)] * 4, channel=9, rhythm=True)], timebase=480, tempo=140)),
    ("g36 loops and measures", "G36", g36_file([track([note(60, step=96), command(MEASURE_END), command(LOOP_START), note(62, step=48),
                                                        command(LOOP_END, 3), command(MEASURE_END), g36_measure_reference(0, 0),
                                                        command(MEASURE_END), note(64, step=96)])], timebase=96)),
    ("g18", "G18", g36_file([track(MELODY)])),
]

for name in ("SAKURA.RCP", "KOJO.R36", "YUYAKE.G36"):
    with open(os.path.join(SAMPLES, name), "rb") as sample:
        SONGS.append(("sample " + name, name.split(".")[1], sample.read()))

# Where TiMidity's reading departs from the Recomposer's, and only here:
# (song, what is compared) and the reason. Ours is checked by itself for
# each of them in `messages`.
TIMIDITY_DEPARTS = {
    ("transposition", "notes"): "TiMidity transposes rhythm tracks and tracks whose key is 0x80 or "
    "above by the play bias; such a track takes no transposition at all",
    ("mute by channel", "notes"): "TiMidity plays after a change to channel 0 on channel 16; the "
    "change mutes the track",
    ("overlaps", "notes"): "TiMidity takes a key struck again while it sounds for one note from "
    "the first stroke to the last one's end; the sound module hears a second note-on, so the "
    "second stroke is a note of its own and the first ends where it comes",
    ("a command first", "notes"): "TiMidity plays no step of a command that opens a track; the "
    "sequencer waits it as any other",
    ("tempo ramp", "tempo"): "TiMidity's gradual tempo change starts far from the tempo before "
    "it and takes a third of its ticks; it goes from the tempo before to the new one in eight "
    "even steps over the ticks the change gives",
}


def run(arguments, check=True, stdin=None):
    result = subprocess.run([KAZURA, "midi"] + arguments, capture_output=True, stdin=stdin)
    if check and result.returncode != 0:
        raise AssertionError(f"kazura midi {arguments}: {result.returncode}\n{result.stderr.decode(errors='replace')}")
    return result


def strict_read(path):
    """The file as mido reads it, which refuses any malformed event, and
    midicsv must take it too."""
    midi = mido.MidiFile(path, clip=False)
    result = subprocess.run(["midicsv", path], capture_output=True)
    assert result.returncode == 0 and result.stderr == b"", result.stderr
    assert midi.type == 1
    return midi


def number(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, at


def oracle_events(path):
    """TiMidity's file as (tick, kind, values), read leniently: its time
    signature of the song has three bytes though it counts four, and the
    next event follows with no delta time."""
    with open(path, "rb") as source:
        data = source.read()
    assert data[:4] == b"MThd"
    division = struct.unpack(">H", data[12:14])[0]
    assert division == ORACLE_TICKS
    events = []
    at = 14
    while at < len(data):
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        at += 8
        end = at + length
        tick = 0
        status = 0
        no_delta = False
        while at < end:
            if no_delta:
                no_delta = False
            else:
                delta, at = number(data, at)
                tick += delta
            byte = data[at]
            if byte == 0xFF:
                kind = data[at + 1]
                size, body = number(data, at + 2)
                if kind == 0x58 and size == 4 and data[body + 3] >= 0x80:
                    size = 3
                    no_delta = True
                events.append((tick, "meta", kind, data[body:body + size]))
                at = body + size
            elif byte in (0xF0, 0xF7):
                size, body = number(data, at + 1)
                at = body + size
            else:
                if byte & 0x80:
                    status = byte
                    at += 1
                count = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                events.append((tick, "channel", status, tuple(data[at:at + count])))
                at += count
        at = end
    return events


def our_events(midi):
    """Our file's events as oracle_events gives TiMidity's, in TiMidity's ticks."""
    events = []
    for part in midi.tracks:
        tick = 0
        for message in part:
            tick += message.time
            scaled = tick * ORACLE_TICKS / midi.ticks_per_beat
            if message.is_meta:
                if message.type == "set_tempo":
                    events.append((scaled, "meta", 0x51, struct.pack(">I", message.tempo)[1:]))
            elif message.type != "sysex":
                raw = message.bytes()
                events.append((scaled, "channel", raw[0], tuple(raw[1:])))
    events.sort(key=lambda e: e[0])
    return events


def summary(events):
    """Notes (channel, key, velocity, start, end), the tempo map and the
    program and control changes of a list of events."""
    sounding = {}
    notes = []
    tempi = []
    programs = []
    controls = []
    for tick, kind, status, values in sorted(events, key=lambda e: (e[0], e[1] != "channel" or (e[2] & 0xF0) != 0x80)):
        if kind == "meta":
            if status == 0x51:
                tempo = int.from_bytes(values, "big")
                if tempi and tempi[-1][0] == tick:
                    tempi.pop()
                if not tempi or tempi[-1][1] != tempo:
                    tempi.append((tick, tempo))
            continue
        channel = status & 0x0F
        high = status & 0xF0
        if high == 0x90 and values[1] > 0:
            sounding.setdefault((channel, values[0]), []).append((tick, values[1]))
        elif high in (0x80, 0x90):
            started = sounding.get((channel, values[0]))
            if started:
                start, velocity = started.pop(0)
                notes.append((channel, values[0], velocity, start, tick))
        elif high == 0xC0:
            programs.append((tick, channel, values[0]))
        elif high == 0xB0:
            controls.append((tick, channel, values[0], values[1]))
    assert not any(sounding.values()), f"notes never ended: {sounding}"
    return {"notes": sorted(notes, key=lambda n: (n[3], n[0], n[1])), "tempo": tempi,
            "programs": programs, "controls": controls}


def near(a, b):
    return abs(a - b) <= 1


def same_timed(ours, theirs, times):
    """Whether two lists match item by item, the fields at `times` within a tick."""
    unmatched = list(theirs)
    for item in ours:
        for candidate in unmatched:
            if all(near(item[i], candidate[i]) if i in times else item[i] == candidate[i] for i in range(len(item))):
                unmatched.remove(candidate)
                break
        else:
            return False
    return not unmatched


def wave_seconds(path):
    with wave.open(path) as sound:
        return sound.getnframes() / sound.getframerate()


def render(source, target):
    result = subprocess.run(["timidity", "-Ow", "-o", target, source], capture_output=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return wave_seconds(target)


def case_oracle(work):
    failures = []
    os.mkdir(os.path.join(work, "songs"))
    for name, extension, data in SONGS:
        song = os.path.join(work, "songs", "SONG." + extension)
        with open(song, "wb") as out:
            out.write(data)
        ours_path = os.path.join(work, "ours.mid")
        theirs_path = os.path.join(work, "theirs.mid")
        # TiMidity plays an endless loop once; so does ours with --loops 1.
        run(["--force", "--loops", "1", "-o", ours_path, song])
        ours = summary(our_events(strict_read(ours_path)))
        result = subprocess.run(["timidity", "-Om", "-o", theirs_path, song], capture_output=True)
        assert result.returncode == 0, result.stdout
        theirs = summary(oracle_events(theirs_path))
        for aspect, times in (("notes", (3, 4)), ("tempo", (0,)), ("programs", (0,)), ("controls", (0,))):
            if (name, aspect) in TIMIDITY_DEPARTS:
                if same_timed(ours[aspect], theirs[aspect], times):
                    failures.append(f"{name}: {aspect} no longer depart from TiMidity's")
                continue
            if not same_timed(ours[aspect], theirs[aspect], times):
                failures.append(f"{name}: {aspect}\n  ours   {ours[aspect]}\n  theirs {theirs[aspect]}")
        ours_length = render(ours_path, os.path.join(work, "ours.wav"))
        theirs_length = render(song, os.path.join(work, "theirs.wav"))
        if abs(ours_length - theirs_length) > 0.05:
            failures.append(f"{name}: rendered {ours_length:.3f} s, TiMidity's own {theirs_length:.3f} s")
    assert not failures, "\n".join(failures)
    if os.environ.get("SHOW"):
        print(ours, theirs)


def convert(work, data, extension="RCP", options=(), name="SONG"):
    """Our file of a song, read strictly, and the run's standard error."""
    folder = os.path.join(work, "songs")
    os.makedirs(folder, exist_ok=True)
    song = os.path.join(folder, name + "." + extension)
    with open(song, "wb") as out:
        out.write(data)
    target = os.path.join(work, "out.mid")
    result = run(["--force", "-q", *options, "-o", target, song])
    return strict_read(target), result.stderr.decode()


def timed(part, keep=lambda message: True):
    """A track's messages as (tick, message), those `keep` takes."""
    out = []
    tick = 0
    for message in part:
        tick += message.time
        if keep(message) and message.type != "end_of_track":
            out.append((tick, message))
    return out


def brief(part):
    """A track as (tick, type, the message's bytes or data)."""
    out = []
    for tick, message in timed(part):
        if message.is_meta:
            value = getattr(message, "data", None) or getattr(message, "name", None) or getattr(message, "text", None)
            if message.type == "set_tempo":
                value = message.tempo
            elif message.type == "midi_port":
                value = message.port
            elif message.type == "time_signature":
                value = (message.numerator, message.denominator)
            elif message.type == "key_signature":
                value = message.key
            out.append((tick, message.type, value))
        else:
            out.append((tick, message.type, bytes(message.bytes())))
    return out


def note_list(part):
    """(tick, key, velocity) of a track's note-ons and (tick, key) of its note-offs."""
    out = []
    for tick, message in timed(part, lambda m: m.type in ("note_on", "note_off")):
        out.append((tick, message.type, message.note))
    return out


def text_of(message):
    """A text meta event's bytes: mido reads them as Latin-1."""
    return (message.name if message.type in ("track_name", "sequence_name") else message.text).encode("latin-1")


def case_messages(work):
    # The conductor: title, memo lines, time and key signature, tempo; a
    # track: its comment as its name, then its messages.
    memo = [sjis("一行目"), b"", sjis("三行目 END")]
    midi, errors = convert(work, rcp_file([track([note(60)], comment=sjis("メロディ"))], title=sjis("さくら"), memo=memo,
                                          beats=(3, 8), key=0x08 | 0x02 | 0x10, tempo=150))
    assert errors == "", errors
    conductor = timed(midi.tracks[0])
    assert [text_of(m) for _, m in conductor if m.type in ("track_name", "text")] == [sjis("さくら"), sjis("一行目"), sjis("三行目 END")]
    assert [(m.numerator, m.denominator) for _, m in conductor if m.type == "time_signature"] == [(3, 8)]
    assert [m.key for _, m in conductor if m.type == "key_signature"] == ["Gm"]  # two flats, minor
    assert [m.tempo for _, m in conductor if m.type == "set_tempo"] == [400000]
    assert len(midi.tracks) == 2 and text_of(midi.tracks[1][0]) == sjis("メロディ")
    assert note_list(midi.tracks[1]) == [(0, "note_on", 60), (40, "note_off", 60)]

    # Key changes on the conductor, comments with their continuation lines
    # as text, the after-touches and a pitch bend of 14 bits.
    midi, _ = convert(work, rcp_file([track([command(KEY_CHANGE, 0x01), (COMMENT, 0, ord("H"), ord("i")), bytes((CONTINUATION, 0)) + b", ",
                                            bytes((CONTINUATION, 0)) + b"yo", note(60, step=0, gate=10), command(AFTER_TOUCH, 5, 33),
                                            command(POLY_AFTER_TOUCH, 5, 60, 20), command(PITCH_BEND, 5, 0x01, 0x50), note(62)])]))
    assert [m.key for _, m in timed(midi.tracks[0]) if m.type == "key_signature"] == ["C", "G"]
    assert brief(midi.tracks[1]) == [(0, "text", "Hi, yo"), (0, "note_on", b"\x90\x3c\x64"), (0, "aftertouch", b"\xd0\x21"),
                                     (5, "polytouch", b"\xa0\x3c\x14"), (10, "note_off", b"\x80\x3c\x40"), (10, "pitchwheel", b"\xe0\x01\x50"),
                                     (15, "note_on", b"\x90\x3e\x64"), (55, "note_off", b"\x80\x3e\x40")]

    # Exclusives: a user exclusive with its two parameters and the Roland
    # checksum, the channel's number; a channel exclusive and its lines; the
    # Roland base, device and parameter.
    gs_level = bytes((0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x11, 0x19, 0x80, 0x84))
    exclusives = [user_exclusive(b"Part Level", gs_level), user_exclusive(b"Chan", bytes((0x7E, 0x82, 0x81)))]
    midi, _ = convert(work, rcp_file([track([command(USER_EXCLUSIVE, 0, 0x64), command(USER_EXCLUSIVE + 1, 0, 0, 9),
                                            command(CHANNEL_EXCLUSIVE, 0, 0x30, 0), bytes((CONTINUATION, 0, 0x43, 0x80)), bytes((CONTINUATION, 0, 0x82, 0xF7)),
                                            command(ROLAND_DEVICE, 0, 0x10, 0x42), command(ROLAND_BASE, 0, 0x40, 0x00), command(ROLAND_PARAMETER, 0, 0x7F, 0x00),
                                            command(USER_EXCLUSIVE + 2), note(60)], channel=2)], exclusives=exclusives))
    sysex = [bytes(m.bytes()) for _, m in timed(midi.tracks[1], lambda m: m.type == "sysex")]
    assert sysex == [bytes((0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x19, 0x64, 0x32, 0xF7)),
                     bytes((0xF0, 0x7E, 0x02, 0x09, 0xF7)),
                     bytes((0xF0, 0x43, 0x30, 0x02, 0xF7)),
                     bytes((0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7))], sysex

    # Port B: every track names its port, and names it again where a
    # track's channel changes port.
    midi, _ = convert(work, rcp_file([track([note(60), command(MIDI_CHANNEL, 0, 0x12), note(62)]), track([note(64)], channel=0x13)]))
    assert [(t, m.port) for t, m in timed(midi.tracks[1], lambda m: m.type == "midi_port")] == [(0, 0), (48, 1)]
    assert [(t, m.port) for t, m in timed(midi.tracks[2], lambda m: m.type == "midi_port")] == [(0, 1)]
    assert [(m.channel, m.note) for _, m in timed(midi.tracks[1], lambda m: m.type == "note_on")] == [(0, 60), (1, 62)]

    # What TiMidity reads otherwise (TIMIDITY_DEPARTS), ours by itself.
    songs = {name: data for name, _, data in SONGS}
    midi, _ = convert(work, songs["transposition"])
    assert [[m.note for _, m in timed(part, lambda m: m.type == "note_on")] for part in midi.tracks[1:]] == [[74], [50], [60], [60]]
    midi, _ = convert(work, songs["mute by channel"])
    assert [(t, m.channel, m.note) for t, m in timed(midi.tracks[1], lambda m: m.type == "note_on")] == [(0, 0, 60), (96, 1, 64)]
    midi, _ = convert(work, songs["overlaps"])
    assert note_list(midi.tracks[1]) == [
        (0, "note_on", 64), (48, "note_off", 64), (48, "note_on", 64), (58, "note_off", 64), (96, "note_on", 60),
        (120, "note_off", 60), (120, "note_on", 60), (140, "note_off", 60), (168, "note_on", 62), (208, "note_off", 62)]
    midi, _ = convert(work, songs["a command first"])
    assert brief(midi.tracks[1]) == [(0, "control_change", b"\xb0\x0a\x14"), (12, "note_on", b"\x90\x3c\x64"), (52, "note_off", b"\x80\x3c\x40")]
    midi, _ = convert(work, songs["tempo ramp"])
    ramp = [(t, m.tempo) for t, m in timed(midi.tracks[0], lambda m: m.type == "set_tempo")]
    assert ramp == [(0, 500000)] + [(48 + 6 * s, round(60e6 * 64 / (120 * (64 - 32 * s / 8)))) for s in range(1, 9)], ramp

    # An endless loop twice, or as often as --loops says.
    for options, count in (((), 2), (("--loops", "3"), 3)):
        midi, _ = convert(work, songs["endless loop"], options=options)
        assert [m.note for _, m in timed(midi.tracks[1], lambda m: m.type == "note_on")] == [60] + [62, 64] * count


def roland(model, address, data):
    """A Roland data set message with its checksum."""
    body = bytes(address) + bytes(data)
    return bytes((0xF0, 0x41, 0x10, model, 0x12)) + body + bytes(((0x80 - sum(body) % 128) % 128, 0xF7))


def case_setup(work):
    """The set-up files a song names, from its folder, sent before the song
    at a device's pace; --no-setup leaves them out."""
    folder = os.path.join(work, "songs")
    os.makedirs(folder, exist_ok=True)
    for name, data in (("TEST.CM6", cm6_file()), ("OLD.CM6", cm6_file(b"MT-32")), ("SC.GSD", gsd_file())):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)

    def exclusives(midi):
        return timed(midi.tracks[1], lambda m: m.type == "sysex")

    def first_note(midi):
        return min(t for part in midi.tracks[1:] for t, m in timed(part, lambda m: m.type == "note_on"))

    midi, errors = convert(work, rcp_file([track(MELODY)], cm6=b"test.cm6"))
    assert errors == "", errors
    sent = exclusives(midi)
    # 9 areas in messages of at most 128 bytes; an MT-32 has no CM-32P's 3.
    assert len(sent) == 179, len(sent)
    assert bytes(sent[0][1].bytes()) == roland(0x16, (0x10, 0x00, 0x00), bytes(i & 0x7F for i in range(0x80, 0x97)))
    assert bytes(sent[2][1].bytes()) == roland(0x16, (0x03, 0x01, 0x00), bytes(i & 0x7F for i in range(0x120, 0x130)))
    # 40 ms and the bytes' time after each, at 120 quarter notes a minute.
    ticks = [t for t, _ in sent]
    assert ticks == sorted(ticks) and ticks[1] - ticks[0] >= 40 * 48 * 2 // 1000
    assert first_note(midi) > ticks[-1]
    midi, _ = convert(work, rcp_file([track(MELODY)], cm6=b"OLD.CM6"))
    assert len(exclusives(midi)) == 179 - 21
    midi, _ = convert(work, rcp_file([track(MELODY)], cm6=b"TEST.CM6"), options=("--no-setup",))
    assert len(midi.tracks) == 2 and first_note(midi) == 0

    # A G36's GSD of port A and of port B: the system parameters, the voice
    # reserve, the reverb and chorus, each part's patch, tone modify, scale tuning and six
    # controllers, and the two drum maps' four parameters of keys 27 to 108.
    # Each port's in a track of its own, both from the start, as the two
    # cables carry them side by side.
    midi, errors = convert(work, g36_file([track(MELODY)], gsd=b"SC.GSD", gsd_b=b"SC.GSD"), extension="G36")
    assert errors == "", errors
    sent = exclusives(midi)
    assert len(sent) == 4 + 16 * 9 + 2 * 4
    assert [(t, bytes(m.bytes())) for t, m in timed(midi.tracks[2], lambda m: m.type == "sysex")] == [
        (t, bytes(m.bytes())) for t, m in sent]
    assert [m.port for _, m in timed(midi.tracks[1], lambda m: m.type == "midi_port")] == [0]
    assert [m.port for _, m in timed(midi.tracks[2], lambda m: m.type == "midi_port")] == [1]
    assert sent[0][0] == 0 and sent[-1][0] < first_note(midi)
    by_address = {}
    for _, message in sent:
        data = bytes(message.bytes())
        by_address[data[5:8]] = data
    assert len(by_address) == len(sent)

    def offsets(first, count, stride=1):
        return bytes((first + i * stride) & 0x7F for i in range(count))

    for address, data in (
            ((0x40, 0x00, 0x00), offsets(0x20, 7)),  # master tune, volume, key shift, pan
            # The voice reserve of channel 10's part first, then channels 1
            # to 9, then 11 to 16.
            ((0x40, 0x01, 0x10), bytes((0x36 + channel * 0x7A + 0x79) & 0x7F
                                       for channel in [9] + list(range(9)) + list(range(10, 16)))),
            ((0x40, 0x01, 0x30), offsets(0x27, 7)),  # reverb
            ((0x40, 0x01, 0x38), offsets(0x2E, 8)),  # chorus
            # Channel 1's part is the device's block 1, channel 10's block 0,
            # channel 11's block 0Ah.
            ((0x40, 0x11, 0x00), offsets(0x36, 0x23)),
            ((0x40, 0x10, 0x00), offsets(0x36 + 9 * 0x7A, 0x23)),
            ((0x40, 0x1A, 0x30), offsets(0x36 + 10 * 0x7A + 0x23, 8)),
            ((0x40, 0x2F, 0x50), offsets(0x36 + 15 * 0x7A + 0x37 + 5 * 11, 11)),
            ((0x41, 0x02, 27), offsets(0x7D6, 82, 4)),  # map 1's levels
            ((0x41, 0x16, 27), offsets(0x7D6 + 0x14C + 3, 82, 4))):  # map 2's chorus sends
        assert by_address.get(bytes(address)) == roland(0x42, address, data), (address, by_address.get(bytes(address)))

    # A set-up file the folder does not hold: the song without it, and why.
    midi, errors = convert(work, rcp_file([track(MELODY)], gsd=b"NONE.GSD"))
    assert "warning: the set-up file NONE.GSD is not beside the song: left out" in errors, errors
    assert len(midi.tracks) == 2
    # Nor is one whose name leads out of the song's folder, though it is there.
    os.makedirs(os.path.join(work, "songs", "SUB"), exist_ok=True)
    for place in (work, os.path.join(work, "songs", "SUB")):
        with open(os.path.join(place, "OUT.GSD"), "wb") as out:
            out.write(gsd_file())
    for name in (b"..\\OUT.GSD", b"SUB\\OUT.GSD", b"../OUT.GSD"):
        midi, errors = convert(work, rcp_file([track(MELODY)], gsd=name))
        assert "is not beside the song: left out" in errors, (name, errors)
        assert not timed(midi.tracks[1], lambda m: m.type == "sysex"), name

    # In a folder walked whole, a set-up file its listing shows as a link is
    # read through the link, as a song would be; the same file named without
    # one is read too.
    linked = os.path.join(work, "linked")
    make_tree(linked, {"LINKED.RCP": rcp_file([track(MELODY)], gsd=b"LINK.GSD"),
                       "PLAIN.RCP": rcp_file([track(MELODY)], gsd=b"REAL.GSD"), "REAL.GSD": gsd_file()})
    os.symlink("REAL.GSD", os.path.join(linked, "LINK.GSD"))
    out = os.path.join(work, "linked_out")
    result = run(["-q", "-d", out, linked])
    assert result.stderr == b"", result.stderr
    for name in ("LINKED.mid", "PLAIN.mid"):
        sent = exclusives(strict_read(os.path.join(out, name)))
        assert len(sent) == 4 + 16 * 9 + 2 * 4, (name, len(sent))


def case_damaged(work):
    """A damaged song is converted as far as it is sound, the damage named,
    or refused with its reason; it never ends in a crash, an endless run or
    a file that a player rejects."""
    whole = rcp_file([track(MELODY), track(MELODY, channel=1)])
    first_length = struct.unpack("<H", whole[0x586:0x588])[0]
    second = 0x586 + first_length
    past_end = bytearray(whole)
    past_end[second:second + 2] = struct.pack("<H", 0xFFF0)
    deep = [command(LOOP_START)] * 16 + [note(60, step=1, gate=1)] + [command(LOOP_END, 0)] * 16
    songs = [
        ("a track length past the end", bytes(past_end), (), "track 2 runs past the end of the song", 2),
        ("cut in a track", whole[:second + 0x2C + 8], (), "track 2 runs past the end of the song", 2),
        ("cut before a track", whole[:second], (), "the song ends before track 2", 1),
        ("a loop end with no start", rcp_file([track([note(60), command(LOOP_END, 2), note(62)])]), (), "track 1: a loop end with no loop start is left out", 1),
        ("a reference outside the song", rcp_file([track([note(60), command(0xFC, 0, 0xFF, 0x7F), note(62)])]), (),
         "track 1: a same-measure reference points outside the track: left out", 1),
        ("a reference to itself", rcp_file([track([note(60), rcp_measure_reference(0, 1), note(62)])]), (),
         "track 1: same-measure references lead round in a circle: left out", 1),
        ("an unknown command", rcp_file([track([note(60), command(0xE9, 48, 1, 2), note(62)])]), (), "track 1: unknown command E9 left out", 1),
        ("endless loops nested", rcp_file([track(deep)]), ("--loops", "255"), "track 1: the song sends too many messages", 1),
        ("a bad time signature", rcp_file([track([note(60)])], beats=(3, 5)), (), "the beat 3/5 is no time signature: 4/4 written", 1),
    ]
    for name, data, options, warning, tracks in songs:
        midi, errors = convert(work, data, options=options)
        assert warning in errors, (name, errors)
        assert len(midi.tracks) == 1 + tracks, (name, len(midi.tracks))
        summary(our_events(midi))  # no note left sounding
    folder = os.path.join(work, "songs")
    for name, data, reason in (("a header cut short", whole[:0x400], "the song's header is cut short"),
                               ("no timebase", rcp_file([track(MELODY)], timebase=0), "ticks per quarter note (0)"),
                               ("no song at all", b"RCM-PC98V1.0", "not a Recomposer song")):
        song = os.path.join(folder, "BAD.RCP")
        with open(song, "wb") as out:
            out.write(data)
        target = os.path.join(work, "bad.mid")
        result = run(["-o", target, song], check=False)
        assert result.returncode == 1 and reason in result.stderr.decode(), (name, result.stderr)
        assert not os.path.exists(target), name


def listing(root):
    out = []
    for folder, _, names in os.walk(root):
        out += [os.path.relpath(os.path.join(folder, name), root) for name in names]
    return sorted(out)


def case_files(work):
    song = rcp_file([track(MELODY)])
    other = g36_file([track(MELODY[:2])])
    songs = os.path.join(work, "songs")
    make_tree(songs, {"SAKURA.RCP": song, "SAKURA.R36": song, "KOJO.G36": other, "NOTES.MID": b"MThd",
                 "README.TXT": b"", "sub/deep/UMI.G18": other, "sub/Umi.rcp": song})
    before = listing(songs)

    # One directory: NAME.mid, twins by their whole names; other kinds named.
    out = os.path.join(work, "out")
    result = run(["-d", out, songs])
    assert listing(out) == ["KOJO.mid", "SAKURA.R36.mid", "SAKURA.RCP.mid"], listing(out)
    assert b"NOTES.MID: skipped: not a Recomposer song" in result.stderr, result.stderr
    assert result.stderr.endswith(b"kazura: 1 folder, 4 songs, 0 problems; 3 MIDI files written, 1 of other kinds passed over\n"), result.stderr

    # The same MIDI file as -o writes, and as standard output gets.
    with open(os.path.join(out, "KOJO.mid"), "rb") as written:
        kojo = written.read()
    piped = run(["-o", "-", os.path.join(songs, "KOJO.G36")])
    assert piped.stdout == kojo
    # A device is written into, with no --force.
    run(["-o", os.devnull, os.path.join(songs, "KOJO.G36")])

    # An existing file stays as it was, named, status 1; --force replaces it.
    target = os.path.join(out, "SAKURA.RCP.mid")
    with open(target, "wb") as old:
        old.write(b"old")
    os.utime(target, (1000000000, 1000000000))
    result = run(["-d", out, songs], check=False)
    assert result.returncode == 1
    assert f"kazura: {target}: exists; --force replaces it".encode() in result.stderr, result.stderr
    with open(target, "rb") as kept:
        assert kept.read() == b"old"
    assert os.stat(target).st_mtime == 1000000000
    run(["--force", "-d", out, songs])
    strict_read(target)

    # -r mirrors the tree; --json tells of each song.
    mirrored = os.path.join(work, "mirrored")
    result = run(["-r", "--json", "-q", "-d", mirrored, songs])
    assert listing(mirrored) == ["KOJO.mid", "SAKURA.R36.mid", "SAKURA.RCP.mid", "sub/Umi.mid", "sub/deep/UMI.mid"], listing(mirrored)
    lines = [json.loads(line) for line in result.stdout.decode().splitlines()]
    assert [(os.path.relpath(line["song"], songs), line["outcome"]) for line in lines] == [
        ("KOJO.G36", "written"), ("NOTES.MID", "skipped"), ("SAKURA.R36", "written"), ("SAKURA.RCP", "written"),
        ("sub/Umi.rcp", "written"), ("sub/deep/UMI.G18", "written")], lines
    assert lines[0]["output"] == os.path.join(mirrored, "KOJO.mid") and lines[0]["warnings"] == []
    assert result.stderr == f"kazura: {os.path.join(songs, 'NOTES.MID')}: skipped: not a Recomposer song\n".encode(), result.stderr

    # Nothing is ever written among the songs; usage errors say why.
    for arguments, message in (
            (["-d", songs, songs], "lies among the songs"),
            (["-r", "-d", os.path.join(songs, "sub", "midi"), songs], "lies among the songs"),
            (["-o", os.path.join(songs, "X.mid"), os.path.join(songs, "KOJO.G36")], "lies among the songs"),
            (["-o", os.path.join(work, "x.mid"), songs], "a directory"),
            (["-o", os.path.join(work, "x.mid"), os.path.join(songs, "KOJO.G36"), os.path.join(songs, "SAKURA.RCP")], "-o FILE takes one song"),
            (["-d", out, "-o", "-", songs], "cannot be given together"),
            ([songs], "-o FILE or -d DIR")):
        result = run(arguments, check=False)
        assert result.returncode == 2 and message.encode() in result.stderr, (arguments, result.stderr)
    assert listing(songs) == before
    assert not os.path.exists(os.path.join(work, "x.mid"))

    # A song named in another case than the host's is the file the DOS view
    # of its folder finds, as show finds it, and so is the set-up file it names.
    cased = os.path.join(work, "cased")
    make_tree(cased, {"SAKURA.RCP": rcp_file([track(MELODY)], gsd=b"SC.GSD"), "sc.gsd": gsd_file()})
    exact = run(["-q", "-o", "-", os.path.join(cased, "SAKURA.RCP")])
    with open(os.path.join(work, "cased.mid"), "wb") as out:
        out.write(exact.stdout)
    assert exact.stderr == b"" and timed(strict_read(os.path.join(work, "cased.mid")).tracks[1],
                                          lambda m: m.type == "sysex"), exact.stderr
    for typed, arguments, written in (
            ("sakura.rcp", ["-o", "-"], None),
            ("Sakura.Rcp", ["-d", os.path.join(work, "cased_out")], "SAKURA.mid")):
        result = run(["-q", *arguments, os.path.join(cased, typed)])
        assert result.stderr == b"", (typed, result.stderr)
        if written is None:
            assert result.stdout == exact.stdout, typed
        else:
            assert listing(os.path.join(work, "cased_out")) == [written]
            assert result.stdout == f"{os.path.join(cased, 'SAKURA.RCP')}: {os.path.join(work, 'cased_out', written)}\n".encode(), result.stdout
    result = run(["-o", os.path.join(work, "x.mid"), os.path.join(cased, "umi.rcp")], check=False)
    assert result.returncode == 1 and b"umi.rcp: No such file or directory" in result.stderr, result.stderr

    # Without --archives the archives among the songs are left alone.
    with zipfile.ZipFile(os.path.join(songs, "SET.ZIP"), "w") as archive:
        archive.writestr("UMI.RCP", song)
    result = run(["-d", os.path.join(work, "no_archives"), songs])
    assert listing(os.path.join(work, "no_archives")) == ["KOJO.mid", "SAKURA.R36.mid", "SAKURA.RCP.mid"]


class RawName(zipfile.ZipInfo):
    """A ZIP member whose name is stored as the bytes given, with no UTF-8 flag."""

    def __init__(self, raw):
        super().__init__(raw.decode("latin-1"))
        self.raw = raw

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits


def case_archives(work):
    """The songs inside LZH and ZIP archives, read in memory: each below a
    folder of its archive's name, by its path inside; its set-up files from
    its folder inside the archive; nothing unpacked, no name leaving -d's
    directory."""
    gsd_song = rcp_file([track(MELODY)], gsd=b"SC.GSD")
    song = rcp_file([track(MELODY[:3])])
    other = g36_file([track(MELODY[:2])])
    source = os.path.join(work, "source")
    make_tree(source, {"SAKURA.RCP": gsd_song, "SAKURA.R36": song, "SC.GSD": gsd_file(), "NOTE.MID": b"MThd",
                  "KOJO.G36": other})
    songs = os.path.join(work, "songs")
    make_tree(songs, {"UMI.RCP": song})
    subprocess.run(["lha", "a2o5q", os.path.join(songs, "ALBUM.LZH"), "SAKURA.RCP", "SAKURA.R36", "SC.GSD", "NOTE.MID"],
                   check=True, cwd=source)
    subprocess.run(["lha", "a2o5q", os.path.join(source, "INNER.LZH"), "KOJO.G36"], check=True, cwd=source)
    with open(os.path.join(source, "INNER.LZH"), "rb") as inner:
        inner_lzh = inner.read()
    with zipfile.ZipFile(os.path.join(songs, "SET.ZIP"), "w") as archive:
        archive.writestr("disc/UMI.RCP", song)
        archive.writestr("pc98/INNER.LZH", inner_lzh)
        # Shift-JIS names, as the PC-98 stored them, and names no file may take.
        for name in ("曲集/桜.RCP".encode("cp932"), b"A\\B:C/ZAN.RCP", b"\xa0X.RCP", b"../ESCAPE.RCP", b"/ROOT.RCP",
                     b"C:DRIVE.RCP"):
            archive.writestr(RawName(name), song)
    before = listing(songs)

    out = os.path.join(work, "out")
    result = run(["--archives", "-r", "--json", "-q", "-d", out, songs], check=False)
    assert result.returncode == 1, result
    assert listing(out) == ["ALBUM.LZH/SAKURA.R36.mid", "ALBUM.LZH/SAKURA.RCP.mid", "SET.ZIP/A_B_C/ZAN.mid",
                            "SET.ZIP/disc/UMI.mid", "SET.ZIP/pc98/INNER.LZH/KOJO.mid", "SET.ZIP/曲集/桜.mid",
                            "SET.ZIP/\ufffdX.mid", "UMI.mid"], listing(out)
    assert listing(songs) == before and listing(work) == sorted(
        [os.path.join("out", name) for name in listing(out)] + [os.path.join("songs", name) for name in before] +
        [os.path.join("source", name) for name in listing(source)])
    lines = {line["song"]: line for line in map(json.loads, result.stdout.decode().splitlines())}
    album = os.path.join(songs, "ALBUM.LZH")
    assert lines[album + "/SAKURA.RCP"] == {
        "song": album + "/SAKURA.RCP", "archive": album, "member": "SAKURA.RCP", "outcome": "written",
        "output": os.path.join(out, "ALBUM.LZH", "SAKURA.RCP.mid"), "warnings": []}, lines
    assert lines[album + "/NOTE.MID"]["outcome"] == "skipped"
    # A name whose decoding does not give its bytes back keeps them.
    line = lines[os.path.join(songs, "SET.ZIP") + "/\ufffdX.RCP"]
    assert line["member_bytes"] == base64.b64encode(b"\xa0X.RCP").decode() and line["outcome"] == "written", line
    for name, reason in (("../ESCAPE.RCP", "climbs out"), ("/ROOT.RCP", "an absolute path"), ("C:DRIVE.RCP", "a drive letter")):
        line = lines[os.path.join(songs, "SET.ZIP") + "/" + name]
        assert line["outcome"] == "failed" and reason in line["error"], line
        assert f"SET.ZIP/{name}: unsafe name".encode() in result.stderr, result.stderr

    # Each MIDI file as the song's gives it unpacked: its set-up file (and
    # with it every byte) from the archive's folder.
    for inside, loose in (("ALBUM.LZH/SAKURA.RCP.mid", "SAKURA.RCP"), ("SET.ZIP/pc98/INNER.LZH/KOJO.mid", "KOJO.G36")):
        target = os.path.join(work, "loose.mid")
        run(["--force", "-q", "-o", target, os.path.join(source, loose)])
        with open(target, "rb") as expected, open(os.path.join(out, inside), "rb") as ours:
            assert ours.read() == expected.read(), inside
    assert len(timed(strict_read(os.path.join(out, "ALBUM.LZH", "SAKURA.RCP.mid")).tracks[1],
                     lambda m: m.type == "sysex")) > 0

    # A path through an archive names one song, or a folder of songs; -o
    # takes one song alone.
    piped = run(["-o", "-", os.path.join(songs, "SET.ZIP", "pc98", "INNER.LZH", "kojo.g36")])
    with open(os.path.join(out, "SET.ZIP", "pc98", "INNER.LZH", "KOJO.mid"), "rb") as kojo:
        assert piped.stdout == kojo.read()
    named = os.path.join(work, "named")
    run(["-d", named, os.path.join(album, "SAKURA.RCP"), os.path.join(songs, "SET.ZIP", "disc")])
    assert listing(named) == ["SAKURA.mid", "UMI.mid"], listing(named)
    # Songs named one by one that share NAME, one inside an archive, one
    # loose from another folder, each take their whole name; where even
    # those are one, the first is written and the later one told.
    for into, named_songs, status, written in (
            ("twins", [os.path.join(album, "sakura.rcp"), os.path.join(source, "SAKURA.R36")], 0,
             ["SAKURA.R36.mid", "SAKURA.RCP.mid"]),
            ("same", [os.path.join(album, "SAKURA.RCP"), os.path.join(source, "SAKURA.RCP")], 1, ["SAKURA.RCP.mid"])):
        result = run(["-d", os.path.join(work, into), *named_songs], check=False)
        assert result.returncode == status and listing(os.path.join(work, into)) == written, (into, result.stderr)
        with open(os.path.join(work, into, "SAKURA.RCP.mid"), "rb") as ours, \
                open(os.path.join(out, "ALBUM.LZH", "SAKURA.RCP.mid"), "rb") as expected:
            assert ours.read() == expected.read(), into
    assert f"{os.path.join(source, 'SAKURA.RCP')}: its MIDI file".encode() in result.stderr, result.stderr
    result = run(["-o", os.path.join(work, "x.mid"), album], check=False)
    assert result.returncode == 2 and b"-o FILE takes one song" in result.stderr, result.stderr
    make_tree(source, {"ONE/SAKURA.RCP": gsd_song, "ONE/NOTE.MID": b"MThd"})
    subprocess.run(["lha", "a2o5q", os.path.join(work, "ONE.LZH"), "SAKURA.RCP", "NOTE.MID"], check=True,
                   cwd=os.path.join(source, "ONE"))
    # An archive of one Recomposer song and songs of other kinds is one song.
    result = run(["-o", "-", os.path.join(work, "ONE.LZH")])
    assert result.stdout == run(["-o", "-", os.path.join(source, "ONE", "SAKURA.RCP")]).stdout
    assert b"NOTE.MID: skipped" in result.stderr, result.stderr
    result = run(["-o", os.path.join(work, "x.mid"), os.path.join(album, "NONE.RCP")], check=False)
    assert result.returncode == 1 and b"No such file or directory" in result.stderr, result.stderr
    assert not os.path.exists(os.path.join(work, "x.mid"))


def main():
    global KAZURA
    KAZURA = sys.argv[1]
    return program_tests.main(globals()["case_" + sys.argv[2]], "midi_test_")


if __name__ == "__main__":
    sys.exit(main())
