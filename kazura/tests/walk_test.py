#!/usr/bin/env python3
"""kazura's walk of a tree under change, at depth and at the edge of its means.

    walk_test.py KAZURA KZR_IDX CASE

Every case works in a temporary directory of its own and removes it.
"""

import ctypes
import os
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPOSITORY, "tools"))
import song_writer  # noqa: E402
import program_tests  # noqa: E402
from program_tests import NOBODY, as_nobody, check  # noqa: E402

KAZURA, KZR_IDX, CASE = sys.argv[1:4]
INDEX = "KZR_INDX.IDX"
SONG = song_writer.smf_song(b"x", [60])


def write(path, data=SONG):
    program_tests.write(path, data)


def has_index(directory):
    return os.path.exists(os.path.join(directory, INDEX))


def program_for_nobody(work):
    """kazura where nobody may run it, and the tree's owner to give it."""
    if os.geteuid() != 0:
        return KAZURA, None
    os.chmod(work, 0o755)
    program = os.path.join(work, "kazura")
    shutil.copy(KAZURA, program)
    return program, NOBODY


# --- a folder swapped for a link after its parent was listed ---------------------


def swap_tree(work):
    """200 song folders before `zz`, and a folder outside holding songs."""
    root = os.path.join(work, "tree")
    for i in range(200):
        write(os.path.join(root, f"a{i:03d}", "S.MID"))
    write(os.path.join(root, "zz", "S.MID"))
    write(os.path.join(root, "zz", "below", "S.MID"))
    outside = os.path.join(work, "outside")
    write(os.path.join(outside, "S.MID"))
    write(os.path.join(outside, "below", "S.MID"))
    return root, outside


def swap(root, outside):
    os.rename(os.path.join(root, "zz"), os.path.join(root, ".zz"))
    os.symlink(outside, os.path.join(root, "zz"))


def check_swapped(root, outside, status, err):
    check(status == 1, f"a folder turned link fails the run: {status} {err!r}")
    check(f"{root}/zz: a symbolic link now, not followed".encode() in err, f"and is told: {err!r}")
    check(not has_index(outside) and not has_index(os.path.join(outside, "below")),
          "nothing written through the link")
    check(all(has_index(os.path.join(root, f"a{i:03d}")) for i in range(200)), "the rest is done")


class Inotify:
    IN_MOVED_TO = 0x80
    IN_CREATE = 0x100

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init()
        check(self.fd >= 0, "inotify starts")

    def watch(self, path, mask):
        check(self.libc.inotify_add_watch(self.fd, path.encode(), mask) >= 0, f"{path} watched")

    def names(self, timeout):
        """The names of the events that came within `timeout` seconds."""
        if not select.select([self.fd], [], [], timeout)[0]:
            return []
        data = os.read(self.fd, 65536)
        found, at = [], 0
        while at < len(data):
            _, _, _, size = struct.unpack_from("iIII", data, at)
            found.append(data[at + 16:at + 16 + size].rstrip(b"\0").decode())
            at += 16 + size
        return found

    def close(self):
        os.close(self.fd)


def case_swap_watched(work):
    """The swap the moment the first folder's index appears."""
    root, outside = swap_tree(work)
    watcher = Inotify()
    watcher.watch(os.path.join(root, "a000"), Inotify.IN_MOVED_TO | Inotify.IN_CREATE)
    run = subprocess.Popen([KAZURA, "index", "-r", "-j", "1", root],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seen = []
    while INDEX not in seen and run.poll() is None:
        seen += watcher.names(1)
    watcher.close()
    check(INDEX in seen, f"the first index is seen: {seen}")
    swap(root, outside)
    err = run.communicate(timeout=300)[1]
    check_swapped(root, outside, run.returncode, err)


def case_swap_paused(work):
    """The swap while the run is stopped after its first line."""
    root, outside = swap_tree(work)
    run = subprocess.Popen([KAZURA, "index", "-r", "-j", "1", root],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = run.stdout.readline()
    run.send_signal(signal.SIGSTOP)
    check(first.startswith(root.encode()), f"the run has begun: {first!r}")
    swap(root, outside)
    run.send_signal(signal.SIGCONT)
    _, err = run.communicate(timeout=300)
    check_swapped(root, outside, run.returncode, err)


# --- a chain deeper than any path the system takes --------------------------------

DEPTH = 5000
SONG_LEVELS = (1, 100, 2500, DEPTH)


def descend(root, depth):
    """An open descriptor of the chain's folder `depth` levels below root."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):
        inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
    return fd


def kzr_idx_at(fd):
    """The index KZR_IDX writes run inside the folder open at fd."""
    subprocess.run([KZR_IDX], input=b"yyyy", capture_output=True, timeout=300,
                   preexec_fn=lambda: os.fchdir(fd))
    index = os.open(INDEX, os.O_RDONLY, dir_fd=fd)
    with os.fdopen(index, "rb") as source:
        written = source.read()
    os.unlink(INDEX, dir_fd=fd)
    return written


def read_at(fd, name):
    try:
        with os.fdopen(os.open(name, os.O_RDONLY, dir_fd=fd), "rb") as source:
            return source.read()
    except FileNotFoundError:
        return None


def flatten_chain(root):
    """Each folder of the chain moved up beside it, so that what is left is
    shallow enough to remove."""
    beside = os.open(os.path.dirname(root), os.O_RDONLY | os.O_DIRECTORY)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    level = 0
    while "d" in os.listdir(fd):
        level += 1
        os.rename("d", f"level{level}", src_dir_fd=fd, dst_dir_fd=beside)
        os.close(fd)
        fd = os.open(f"level{level}", os.O_RDONLY | os.O_DIRECTORY, dir_fd=beside)
    os.close(fd)
    os.close(beside)


def case_deep(work):
    root = os.path.join(work, "chain")
    os.mkdir(root)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for level in range(1, DEPTH + 1):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
        if level in SONG_LEVELS:
            with os.fdopen(os.open("S.MID", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
                f.write(SONG)
    os.close(fd)
    try:
        status, err = run_deep(root)
    finally:
        flatten_chain(root)
    check(status == 0, f"a chain {DEPTH} deep is walked whole: {status} {err!r}")


def run_deep(root):
    result = subprocess.run([KAZURA, "index", "-r", root], capture_output=True, timeout=300)
    err = result.stderr
    check(result.returncode == 0, f"index -r of the chain: {result.returncode} {err[-400:]!r}")
    for level in (0, *SONG_LEVELS, DEPTH // 2 + 1):
        fd = descend(root, level)
        written = read_at(fd, INDEX)
        # The folder named gets its placeholder records.
        if level in (0, *SONG_LEVELS):
            check(written is not None and written == kzr_idx_at(fd),
                  f"the index {level} deep is KZR_IDX's there")
        else:
            check(written is None, f"no index {level} deep")
        os.close(fd)
    catalogue = subprocess.run([KAZURA, "catalogue", "-r", "-o", "-", root],
                               capture_output=True, timeout=300)
    check(catalogue.returncode == 0, f"catalogue -r of the chain: {catalogue.stderr[-400:]!r}")
    check(f"{len(SONG_LEVELS)} songs".encode() in catalogue.stderr + catalogue.stdout[-2000:],
          f"every song in the catalogue: {catalogue.stderr[-400:]!r}")
    return result.returncode, err


# --- folders that cannot be entered or listed --------------------------------------


def case_permissions(work):
    program, user = program_for_nobody(work)
    root = os.path.join(work, "tree")
    for folder in ["open", "shut/below", "blind", "z"]:
        write(os.path.join(root, folder, "S.MID"))
    if user is not None:
        for current, _, _ in os.walk(root):
            os.chown(current, user, user)
    os.chmod(os.path.join(root, "shut"), 0o600)
    os.chmod(os.path.join(root, "blind"), 0o300)
    result = subprocess.run([program, "index", "-r", root], capture_output=True, timeout=300,
                            preexec_fn=as_nobody if user is not None else None)
    os.chmod(os.path.join(root, "shut"), 0o755)
    os.chmod(os.path.join(root, "blind"), 0o755)
    err = result.stderr
    check(result.returncode == 1, f"folders that cannot be entered fail the run: {err!r}")
    check(f"{root}/shut: cannot be entered: Permission denied".encode() in err,
          f"a folder without search permission is told: {err!r}")
    check(f"{root}/blind: cannot be listed: Permission denied".encode() in err,
          f"a folder without read permission is told: {err!r}")
    check(has_index(os.path.join(root, "open")) and has_index(os.path.join(root, "z")),
          "the rest is done")
    check(not any(has_index(os.path.join(root, f)) for f in ["shut", "shut/below", "blind"]),
          "nothing written where it failed")


# --- too few descriptors ------------------------------------------------------------


def case_descriptors(work):
    """A tree deeper and wider than 32 descriptors: each folder done or told."""
    root = os.path.join(work, "tree")
    folders = []
    spine = root
    for level in range(60):
        spine = os.path.join(spine, f"s{level:02d}")
        folders.append(spine)
        for side in range(3):
            folders.append(os.path.join(spine, f"w{side}"))
    for folder in folders:
        write(os.path.join(folder, "S.MID"))
    limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (32, 32))  # noqa: E731
    result = subprocess.run([KAZURA, "index", "-r", "-j", "4", root], capture_output=True,
                            timeout=300, preexec_fn=limit)
    told = set(re.findall(rb"^kazura: (/.*?): ", result.stderr, re.M))
    missing = []
    for folder in folders:
        ancestors = [folder[:m.start()] for m in re.finditer("/", folder)] + [folder]
        if not has_index(folder) and not told & {a.encode() for a in ancestors}:
            missing.append(folder)
    check(not missing, f"every folder done or told: {missing[:3]} {result.stderr[-400:]!r}")
    check(result.returncode == (1 if told else 0),
          f"the status says whether any was told: {result.returncode} {result.stderr[-400:]!r}")


# --- each name looked up once ---------------------------------------------------------


def traced_lookups(trace):
    """(call, directory argument, name, whole line) of each lookup by name."""
    found = []
    with open(trace) as calls:
        for call in calls:
            looked = re.search(r'\b(\w+)\((AT_FDCWD|\d+), "([^"]*)"', call) \
                or re.search(r'\b(\w+)\(()"([^"]*)"', call)
            if looked and looked.group(3):
                found.append((looked.group(1), looked.group(2), looked.group(3), call))
    return found


MANY_SONGS = 850


def lookup_tree(work):
    """Three folders, each with two songs sharing a note file, the set-up
    file its Recomposer song names, a file of another kind; a folder named
    like a song and a FIFO named like one; and a folder of more songs than
    an index holds, a few of them no song of a known kind, a few with notes
    (the songs of it that are read whole, the rest at most once)."""
    root = os.path.join(work, "tree")
    folders = ["fa", "fa/fb", "fc", "fm"]
    songs, setups = [], []
    many = []
    for number in range(MANY_SONGS):
        song = f"M{number:04}.MID"
        write(os.path.join(root, "fm", song), SONG if number % 100 != 7 else b"no song")
        if number % 200 == 3:
            write(os.path.join(root, "fm", f"M{number:04}.DOC"), b"doc\r\n")
        many.append(song)
    # An archive among them, which the index reads too.
    write(os.path.join(root, "fm", "M0400.LZH"),
          song_writer.lzh_stored([(b"IN.MID", SONG, (1996, 5, 17, 12, 0))]))
    for folder in folders[:3]:
        stem = os.path.basename(folder) + "song"
        setup = stem.upper() + ".GSD"
        write(os.path.join(root, folder, stem + ".MID"))
        write(os.path.join(root, folder, stem + ".RCP"),
              song_writer.rcp_file([song_writer.track([])], title=b"t", gsd=setup.encode()))
        write(os.path.join(root, folder, setup), song_writer.gsd_file())
        setups.append(setup)
        write(os.path.join(root, folder, stem + ".DOC"), b"doc\r\n")
        write(os.path.join(root, folder, stem + "-other.txt"), b"x")
        songs += [stem + ".MID", stem + ".RCP"]
    os.mkdir(os.path.join(root, "fc", "DIR.MID"))
    os.mkfifo(os.path.join(root, "fc", "PIPE.MID"))
    return root, folders, songs, setups, many


# What each command's run does; the catalogue and the MIDI files go outside
# the tree.
LOOKUP_RUNS = {
    "index": lambda root, out: ["index", "-r", root],
    "show": lambda root, out: ["show", "-r", root],
    "find": lambda root, out: ["find", "song", root],
    "catalogue": lambda root, out: ["catalogue", "-r", "--lzh", "-o", os.path.join(out, "c.html"),
                                    root],
    "midi": lambda root, out: ["midi", "-r", "-q", "-d", os.path.join(out, "midi"), root],
}
# Those that read every song of a folder, past the 800th an index holds too.
EVERY_SONG_READ = {"show", "find", "catalogue"}
# Those that read the folder named alone, or only the indexes of the tree
# (which an index run has written first).
ROOT_RUNS = {
    "show DIR": (False, lambda root: ["show", root]),
    "list DIR": (True, lambda root: ["list", root]),
    "list -r DIR": (True, lambda root: ["list", "-r", root]),
}


def traced_run(command, run_work, arguments):
    """The lookups by name of a kazura run under strace."""
    trace = os.path.join(run_work, "trace")
    # A leak check cannot run under ptrace.
    environment = dict(os.environ)
    environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    result = subprocess.run(["strace", "-f", "-qq", "-o", trace,
                             "-e", "trace=%stat,statx,newfstatat,lstat,openat,readlink",
                             KAZURA, *arguments], capture_output=True,
                            timeout=300, env=environment)
    check(result.returncode in (0, 1), f"{command} under strace: {result.stderr!r}")
    return traced_lookups(trace)


def check_root(command, root, lookups):
    """The directory named looked up once, by its open, and nothing below it
    by its path."""
    root_lookups = []
    for _, _, name, line in lookups:
        if name == root:
            root_lookups.append(line)
        if name.startswith(root + "/"):
            check(False, f"{command}: nothing below the root by its path: {line!r}")
    check(len(root_lookups) == 1 and "O_DIRECTORY" in root_lookups[0],
          f"{command}: the root looked up once, by its open: {root_lookups}")


def case_lookups(work):
    """Every folder opened once, from its folder; every song (and each set-up
    file midi reads) opened once from its folder's handle; no name below the
    root looked up twice (a stat of a name, not of a file open) nor by its
    path, by each command that walks; and the directory named looked up
    once, by its open, by every command."""
    for command, arguments in LOOKUP_RUNS.items():
        run_work = os.path.join(work, command)
        os.mkdir(run_work)
        root, folders, songs, setups, many = lookup_tree(run_work)
        lookups = traced_run(command, run_work, arguments(root, run_work))
        check_root(command, root, lookups)
        opens, stats = {}, {}
        for call, base, name, line in lookups:
            if call == "openat":
                key = (name, "O_DIRECTORY" in line)
                opens[key] = opens.get(key, 0) + 1
                if command == "midi" and base != "AT_FDCWD" and "O_DIRECTORY" not in line:
                    check("O_NOFOLLOW" in line, f"{command}: a file never opened through a link: {line!r}")
            elif base != "AT_FDCWD" and call != "readlink":
                stats[name] = stats.get(name, 0) + 1
        for folder in folders:
            name = os.path.basename(folder)
            check(opens.get((name, True)) == 1,
                  f"{command}: {folder} opened once: {opens.get((name, True))}")
        for song in songs:
            if command == "midi" and not song.endswith(".RCP"):
                continue  # not a Recomposer song: never read
            check(opens.get((song, False)) == 1,
                  f"{command}: {song} opened once: {opens.get((song, False))}")
        opened_many = {song: opens.get((song, False), 0) for song in many}
        wanted = {1} if command in EVERY_SONG_READ else {0, 1}
        wrong = {song: count for song, count in opened_many.items() if count not in wanted}
        check(not wrong, f"{command}: each of {MANY_SONGS} songs opened once: "
              f"{dict(list(wrong.items())[:5])} ({len(wrong)} wrong)")
        archive_opens = opens.get(("M0400.LZH", False), 0)
        check(archive_opens == 1 if command == "catalogue" else archive_opens <= 1,
              f"{command}: the archive opened once: {archive_opens}")
        if command == "midi":
            for setup in setups:
                check(opens.get((setup, False)) == 1,
                      f"midi: {setup} opened once: {opens.get((setup, False))}")
        twice = {name: count for name, count in stats.items() if count > 1}
        check(not twice, f"{command}: no name looked up twice: {twice}")
        check(not any(stats.get(name) for name in ("DIR.MID", "fb")),
              f"{command}: a folder the listing tells is one is not looked up: {stats}")
        check(not opens.get(("PIPE.MID", False)), f"{command}: a FIFO is never opened")
        check(not any(stats.get(song) for song in songs + many),
              f"{command}: a song is opened, not looked up: {stats}")
    for command, (indexed, arguments) in ROOT_RUNS.items():
        run_work = os.path.join(work, command.replace(" ", "_"))
        os.mkdir(run_work)
        root = lookup_tree(run_work)[0]
        if indexed:
            subprocess.run([KAZURA, "index", "-r", root], capture_output=True, timeout=300)
        check_root(command, root, traced_run(command, run_work, arguments(root)))


if __name__ == "__main__":
    sys.exit(program_tests.main(globals()["case_" + CASE], "walk_test_"))
