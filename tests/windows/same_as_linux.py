#!/usr/bin/env python3
"""Runs the Windows programs under wine and the Linux ones on the same copy
of examples/songs (file times fixed) and compares what they make: the index
byte for byte apart from the directory's path and the order of the records
(record lines compared sorted, their numbers masked), KZR_IDX's screen where
it does not depend on that order, and PERUSA's output for every sample song
apart from the path line; the same for songs named like the system's devices and for symbolic links. Fails when the
Linux programs are not built.

    python3 same_as_linux.py LINUX_BUILD KZR_IDX.exe PERUSA.exe EMULATOR...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SONGS = os.path.join(REPOSITORY, "examples", "songs")
TIMES = os.path.join(REPOSITORY, "examples", "song_times.txt")
RECORD = re.compile(rb"^[0-9]{4}:")


def song_copy(directory):
    os.makedirs(directory)
    for name in sorted(os.listdir(SONGS)):
        shutil.copyfile(os.path.join(SONGS, name), os.path.join(directory, name))
    with open(TIMES) as times:
        for line in times:
            stamp, name = line.split()
            subprocess.run(["touch", "-t", stamp, os.path.join(directory, name)], check=True)


DEVICES = (["CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"]
           + ["COM%d" % n for n in range(1, 10)] + ["LPT%d" % n for n in range(1, 10)])
DEVICE_SONGS = ("SAKURA.RCP", "KOJO.R36", "FURUSATO.MID", "OGAWA.STD", "KIRAKIRA.SNG",
                "AMAZING.MM2")


def device_songs(directory):
    """Every reserved device name twice, upper case and lower case, spread over
    the song extensions: copies of the sample songs of those extensions."""
    os.makedirs(directory)
    for number, device in enumerate(DEVICES):
        for case, name in ((0, device), (3, device.lower())):
            song = DEVICE_SONGS[(number + case) % len(DEVICE_SONGS)]
            extension = song.split(".")[1]
            target = os.path.join(directory, name + "." + (extension if case == 0 else
                                                             extension.lower()))
            shutil.copyfile(os.path.join(SONGS, song), target)
            subprocess.run(["touch", "-t", "199604011200", target], check=True)


def linked_songs(directory):
    """SAKURA.RCP with a link LINK.RCP to it, and a link LNK to a
    directory that holds KOJO.R36."""
    os.makedirs(os.path.join(directory, "sub"))
    for song, place in (("SAKURA.RCP", "SAKURA.RCP"), ("KOJO.R36", "sub/KOJO.R36")):
        target = os.path.join(directory, place)
        shutil.copyfile(os.path.join(SONGS, song), target)
        subprocess.run(["touch", "-t", "199604011200", target], check=True)
    os.symlink("SAKURA.RCP", os.path.join(directory, "LINK.RCP"))
    os.symlink("sub", os.path.join(directory, "LNK"))


def made_directory_compared(programs, prefix, make, records, songs):
    """Makes the same directory for each build: KZR_IDX's status and index,
    with that many records, and PERUSA's report of each of the songs are the
    same on both. The failures."""
    shown = {}
    for system, (indexer, viewer) in programs.items():
        directory = prefix + "-" + system
        make(directory)
        path = directory.encode() if system == "linux" else wine_path(directory)
        status, _ = run(indexer, directory, b"y")
        with open(os.path.join(directory, "KZR_INDX.IDX"), "rb") as index:
            shown[system] = [(status, index_parts(index.read(), path))]
        for song in songs:
            status, output = run(viewer + [song], directory, b"")
            shown[system].append((status, song, masked(output, path)))
    failures = []
    # Every run, of either program, completes.
    for linux, windows in zip(shown["linux"], shown["windows"]):
        if linux != windows or linux[0] != 0:
            failures.append("%s:\n  Linux   %r\n  Windows %r"
                            % (os.path.basename(prefix), linux, windows))
    if len(shown["linux"][0][1][1]) != records:
        failures.append("%s: %d records" % (os.path.basename(prefix),
                                            len(shown["linux"][0][1][1])))
    return failures


def run(command, directory, keys):
    environment = dict(os.environ, TZ="UTC")
    for attempt in (1, 2):
        result = subprocess.run(command, cwd=directory, input=keys, capture_output=True,
                                env=environment, timeout=120)
        # Both programs write their screen before anything can fail, so a
        # failure with no byte at all is wine not starting, which happens
        # now and then on a loaded machine: one more run tells it from a
        # fault of ours, which fails again.
        if result.returncode == 0 or result.stdout or attempt == 2:
            return result.returncode, result.stdout
        print("%s failed with no output (%r); run again"
              % (os.path.basename(command[-1]), result.stderr[-500:]))


def wine_path(directory):
    # Wine shows / as drive Z:.
    return b"Z:" + directory.encode().replace(b"/", b"\\")


def masked(data, path):
    return data.replace(path, b"<path>")


def index_parts(data, path):
    """The header and trailer lines in order, and the record lines sorted
    with their numbers masked."""
    lines = data.split(b"\r\n")
    others = [masked(line, path) for line in lines if not RECORD.match(line)]
    records = sorted(b"NNNN" + line[4:] for line in lines if RECORD.match(line))
    return others, records


def main():
    linux_build, windows_indexer, windows_viewer = (os.path.abspath(a) for a in sys.argv[1:4])
    emulator = sys.argv[4:]
    linux_indexer = os.path.join(linux_build, "KZR_IDX")
    linux_viewer = os.path.join(linux_build, "PERUSA")
    if not (os.access(linux_indexer, os.X_OK) and os.access(linux_viewer, os.X_OK)):
        print("no Linux build in %s: cmake --workflow --preset dev makes it" % linux_build)
        return 1

    failures = []
    scratch = tempfile.mkdtemp(prefix="kzr-same-")
    try:
        linux_dir = os.path.join(scratch, "linux")
        windows_dir = os.path.join(scratch, "windows")
        song_copy(linux_dir)
        song_copy(windows_dir)
        # The paths as each program reports them.
        linux_path = linux_dir.encode()
        windows_path = wine_path(windows_dir)

        # No index yet: one key to go on, with the LZH archive taken in.
        linux_status, _ = run([linux_indexer, "/L"], linux_dir, b"y")
        windows_status, _ = run(emulator + [windows_indexer, "/L"], windows_dir, b"y")
        if (linux_status, windows_status) != (0, 0):
            failures.append("KZR_IDX statuses: Linux %d, Windows %d" % (linux_status, windows_status))
        with open(os.path.join(linux_dir, "KZR_INDX.IDX"), "rb") as index:
            linux_index = index_parts(index.read(), linux_path)
        with open(os.path.join(windows_dir, "KZR_INDX.IDX"), "rb") as index:
            windows_index = index_parts(index.read(), windows_path)
        if linux_index[0] != windows_index[0]:
            failures.append("KZR_INDX.IDX header or end:\n  Linux   %r\n  Windows %r"
                            % (linux_index[0], windows_index[0]))
        if linux_index[1] != windows_index[1]:
            failures.append("KZR_INDX.IDX records:\n  Linux   %r\n  Windows %r"
                            % (linux_index[1], windows_index[1]))
        if not linux_index[1]:
            failures.append("KZR_INDX.IDX holds no records")

        # The runs whose screen does not depend on the order of the entries,
        # now that an index is there: its refusal, the end of input, and the
        # option list.
        for arguments, keys in ((["/L"], b"n"), ([], b""), (["/?"], b"")):
            linux_run = run([linux_indexer] + arguments, linux_dir, keys)
            windows_run = run(emulator + [windows_indexer] + arguments, windows_dir, keys)
            if linux_run != windows_run:
                failures.append("KZR_IDX %s with keys %r:\n  Linux   %r\n  Windows %r"
                                % (" ".join(arguments), keys, linux_run, windows_run))

        # Directories whose runs do not depend on the order either: one
        # without songs, whose index is the placeholders, and one with too
        # many files, which is refused.
        for case, files in (("empty", 0), ("full", 2500)):
            shown = []
            for system, command in (("linux", [linux_indexer]),
                                    ("windows", emulator + [windows_indexer])):
                directory = os.path.join(scratch, case + "-" + system)
                os.makedirs(directory)
                with open(os.path.join(directory, "KZR_INDX.IDX"), "wb") as index:
                    index.write(b"#KZRIDX\r\nthe index of an earlier run\r\n\x1a")
                for number in range(files):
                    open(os.path.join(directory, "F%04d.MID" % number), "wb").close()
                status, screen = run(command + ["/L"], directory, b"y")
                with open(os.path.join(directory, "KZR_INDX.IDX"), "rb") as index:
                    index_bytes = index.read()
                path = directory.encode() if system == "linux" else wine_path(directory)
                shown.append((status, masked(screen, path), masked(index_bytes, path)))
            if shown[0] != shown[1]:
                failures.append("KZR_IDX in the %s directory:\n  Linux   %r\n  Windows %r"
                                % (case, shown[0], shown[1]))

        programs = {"linux": ([linux_indexer], [linux_viewer]),
                    "windows": (emulator + [windows_indexer], emulator + [windows_viewer])}
        # Songs named like the system's devices, in either case, are ordinary
        # files: indexed, and shown by PERUSA.
        failures += made_directory_compared(
            programs, os.path.join(scratch, "devices"), device_songs, 2 * len(DEVICES),
            ["%s.%s" % (device, DEVICE_SONGS[number % len(DEVICE_SONGS)].split(".")[1])
             for number, device in enumerate(DEVICES)
             if device in ("CON", "PRN", "AUX", "NUL", "COM1", "LPT9", "CONIN$")])
        # Symbolic links count as what they point to: a link to a song is
        # that song, a link to a directory leads into it.
        failures += made_directory_compared(
            programs, os.path.join(scratch, "links"), linked_songs, 2,
            ["LINK.RCP", "LNK\\KOJO.R36"])

        for name in sorted(os.listdir(SONGS)):
            linux_run = run([linux_viewer, name], linux_dir, b"")
            windows_run = run(emulator + [windows_viewer, name], windows_dir, b"")
            if linux_run[0] != windows_run[0]:
                failures.append("PERUSA %s statuses: Linux %d, Windows %d"
                                % (name, linux_run[0], windows_run[0]))
            if masked(linux_run[1], linux_path) != masked(windows_run[1], windows_path):
                failures.append("PERUSA %s output:\n  Linux   %r\n  Windows %r"
                                % (name, masked(linux_run[1], linux_path),
                                   masked(windows_run[1], windows_path)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
