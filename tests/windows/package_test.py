#!/usr/bin/env python3
"""Checks the Windows package as a user gets it: the zip's whole file list,
text files with CR LF line ends, programs that need no DLL beside them (they import only system DLLs), and
the programs run from the unpacked folder under wine on a sample song,
writing the bytes the tested build writes there.

    python3 package_test.py ZIP TESTED_BUILD_DIR EMULATOR...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SONGS = os.path.join(REPOSITORY, "examples", "songs")
# Every Windows has these; advapi32 holds the file security calls that keep
# a replaced index's owner.
SYSTEM_DLLS = {"advapi32.dll", "kernel32.dll", "msvcrt.dll"}
TEXTS = ("KAZURA.TXT", "KZR_IDX.TXT", "LIBRARIES.txt", "LICENSE.txt", "PERUSA.TXT", "README.md")
PROGRAMS = ("KZR_IDX.EXE", "PERUSA.EXE", "kazura.exe")


def fail(message):
    print("package test: " + message)
    sys.exit(1)


def output(command, directory, keys=b""):
    result = subprocess.run(command, cwd=directory, input=keys, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, TZ="UTC"),
                            timeout=120)
    return result.returncode, result.stdout


def main():
    package, tested = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    emulator = sys.argv[3:]
    folder = os.path.basename(package)[:-len(".zip")]
    if not re.fullmatch(r"kazura-[0-9.]+-windows-x64", folder):
        fail("package name " + os.path.basename(package))
    archive = zipfile.ZipFile(package)
    names = sorted(archive.namelist())
    expected = sorted(folder + "/" + name for name in TEXTS + PROGRAMS)
    if names != expected:
        fail("files %r, expected %r" % (names, expected))

    scratch = tempfile.mkdtemp(prefix="kzr-package-")
    try:
        archive.extractall(scratch)
        unpacked = os.path.join(scratch, folder)
        for program in PROGRAMS:
            dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p",
                                   os.path.join(unpacked, program)],
                                  capture_output=True, text=True, check=True).stdout
            imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
            if not imports or not imports <= SYSTEM_DLLS:
                fail("%s imports %s" % (program, sorted(imports)))
        with open(os.path.join(unpacked, "PERUSA.TXT"), "rb") as page:
            text = page.read()
        if b"\x08" in text or "曲名".encode() not in text:
            fail("PERUSA.TXT is not plain text with its Japanese")
        # Windows text: every line ends with CR LF, and nothing else does.
        for name in TEXTS:
            with open(os.path.join(unpacked, name), "rb") as page:
                text = page.read()
            if not text.endswith(b"\r\n") or text.count(b"\n") != text.count(b"\r\n") \
                    or text.count(b"\r") != text.count(b"\r\n"):
                fail("%s does not end every line with CR LF" % name)
        # The manual pages' footer carries the package's version.
        version = folder[len("kazura-"):-len("-windows-x64")]
        for name in ("KAZURA.TXT", "KZR_IDX.TXT", "PERUSA.TXT"):
            with open(os.path.join(unpacked, name), "rb") as page:
                if ("Kazura " + version).encode() not in page.read():
                    fail(name + " does not name Kazura " + version)
        # kazura.exe's libraries, each with its authors' notice.
        with open(os.path.join(unpacked, "LIBRARIES.txt"), "rb") as notices:
            text = notices.read()
            for library in (b"\r\nzlib-", b"\r\nlhasa-", b"\r\nlibarchive-"):
                if library not in text:
                    fail("LIBRARIES.txt lacks %r" % library)
            if b"Copyright" not in text:
                fail("LIBRARIES.txt holds no notice")
        with open(os.path.join(unpacked, "LICENSE.txt"), "rb") as licence:
            if b"Copyright (c) 2026 the Kazura developers\r\n" not in licence.read():
                fail("LICENSE.txt lacks the copyright line")

        for name, build in (("unpacked", unpacked), ("tested", tested)):
            songs = os.path.join(scratch, name + "-songs")
            shutil.copytree(SONGS, songs)
            # The directory as the programs show it differs between the two.
            shown = songs.replace("/", "\\").encode()
            indexer = output(emulator + [os.path.join(build, "KZR_IDX.EXE"), "/L"], songs, b"y")
            with open(os.path.join(songs, "KZR_INDX.IDX"), "rb") as index:
                index_bytes = index.read()
            viewer = output(emulator + [os.path.join(build, "PERUSA.EXE"), "SAKURA.RCP"], songs)
            # kazura writes the index KZR_IDX /L wrote there.
            os.remove(os.path.join(songs, "KZR_INDX.IDX"))
            output(emulator + [os.path.join(build, "kazura.exe"), "index", "--lzh", "."], songs)
            with open(os.path.join(songs, "KZR_INDX.IDX"), "rb") as index:
                if index.read() != index_bytes:
                    fail("%s kazura.exe writes another index than KZR_IDX.EXE" % name)
            runs = (indexer[0], indexer[1].replace(shown, b""), index_bytes.replace(shown, b""),
                    viewer[0], viewer[1].replace(shown, b""))
            if name == "unpacked":
                unpacked_runs = runs
            elif runs != unpacked_runs:
                fail("the unpacked programs write other bytes than the tested build's")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("package test: %s passed" % os.path.basename(package))
    return 0


if __name__ == "__main__":
    sys.exit(main())
