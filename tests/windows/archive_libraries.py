#!/usr/bin/env python3
"""Checks the Windows build's archive libraries: LZH archives that jlha
packs with each of its methods and ZIP archives that Python's zipfile packs
(deflated and stored) are listed by archive_libraries.exe under wine, which
must print every member's name, size and bytes as they went in.

    python3 archive_libraries.py PROGRAM EMULATOR...
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

# Compressible text, so that every method really packs it.
MEMBERS = [("SONG.RCP", "sakura " * 40), ("NOTES/SONG.DOC", "a note, twice. " * 2)]


def fail(message):
    print("archive libraries: " + message)
    sys.exit(1)


def main():
    program, emulator = sys.argv[1], sys.argv[2:]
    if shutil.which("jlha") is None:
        fail("jlha is missing: install jlha-utils")
    scratch = tempfile.mkdtemp(prefix="kzr-archives-")
    try:
        tree = os.path.join(scratch, "tree")
        for name, text in MEMBERS:
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(tree, name), "w") as member:
                member.write(text)
        archives, expected = [], []
        for method in ("5", "6", "7"):
            archive = "lh%s.lzh" % method
            subprocess.run(["jlha", "ao%sq" % method, os.path.join(scratch, archive)]
                           + [name for name, _ in MEMBERS],
                           cwd=tree, check=True, stdout=subprocess.DEVNULL)
            archives.append(archive)
            # jlha marks its headers as made on MS-DOS, whose upper-case
            # names lhasa gives in lower case.
            expected += ["-lh%s- %s %d %s" % (method, name.lower(), len(text), text)
                         for name, text in MEMBERS]
        for label, compression in (("deflation", zipfile.ZIP_DEFLATED),
                                   ("uncompressed", zipfile.ZIP_STORED)):
            archive = "%s.zip" % label
            with zipfile.ZipFile(os.path.join(scratch, archive), "w", compression) as packed:
                for name, text in MEMBERS:
                    packed.writestr(name, text)
            archives.append(archive)
            expected += ["ZIP 2.0 (%s) %s %d %s" % (label, name, len(text), text)
                         for name, text in MEMBERS]
        result = subprocess.run(emulator + [program] + archives, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=scratch, timeout=120)
        want = "".join(line + "\n" for line in expected).encode()
        if result.returncode != 0 or result.stdout.replace(b"\r\n", b"\n") != want:
            fail("status %d, printed\n%s\nexpected\n%s\n%s" % (
                result.returncode, result.stdout.decode(errors="replace"), want.decode(),
                result.stderr.decode(errors="replace")))
    finally:
        shutil.rmtree(scratch)
    print("archive libraries: %d archives listed as packed" % len(archives))


if __name__ == "__main__":
    main()
