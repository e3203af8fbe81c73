#!/usr/bin/env python3
"""The conversion refuses a table it cannot turn into code page 932 exactly,
says where and why, and writes no header.

    refusals_test.py GENERATOR
"""

import os
import subprocess
import sys
import tempfile

CASES = [
    # (what, table line, words the message must hold)
    ("wave dash", 'time_text "数秒〜２０分"', "texts.txt:1: U+301C"),
    ("minus sign", 'sign_text "−1"', "write U+FF0D"),
    ("not in the code page", 'name_text "Café"', "U+00E9"),
    ("unknown escape", 'name_text "\\x41"', "unknown escape"),
    ("raw control character", 'name_text "a\tb"', "control character"),
    ("no closing quote", 'name_text "abc', "no closing quote"),
    ("two literals", 'name_text "a" "b"', "one literal to a line"),
    ("name twice", 'a_text "a"\na_text "b"', "texts.txt:2: a_text is there twice"),
    ("no name", '"a"', "name in lower case"),
]


def main():
    generator = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        table = os.path.join(scratch, "texts.txt")
        header = os.path.join(scratch, "texts.h")
        for what, line, words in CASES:
            with open(table, "w", encoding="utf-8") as out:
                out.write(line + "\n")
            run = subprocess.run([sys.executable, generator, table, header, "texts"],
                                 capture_output=True, text=True)
            if run.returncode != 1 or words not in run.stderr or os.path.exists(header):
                print(f"{what}: status {run.returncode}, {run.stderr.strip()!r}, "
                      f"header written: {os.path.exists(header)}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
