#!/usr/bin/env python3
"""kazura's bash completion, sourced alone into a bash without the
bash-completion package: the commands and each command's options as its
--help gives them, and directories where a command takes directories.

    completion_test.py KAZURA COMPLETIONS_DIR
"""

import os
import re
import subprocess
import sys

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPOSITORY, "tools"))
import program_tests  # noqa: E402
from program_tests import check  # noqa: E402

KAZURA, SCRIPTS = sys.argv[1:3]


def complete(words, cwd):
    """What bash offers for the last of `words` (kazura ind<TAB>: ["kazura", "ind"])."""
    quoted = " ".join("'" + word.replace("'", "'\\''") + "'" for word in words)
    script = (f"source '{SCRIPTS}/kazura'\n"
              f"COMP_WORDS=({quoted}); COMP_CWORD={len(words) - 1}\n"
              "_kazura\n"
              "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=cwd,
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0 and result.stderr == "", f"{words}: {result.stderr}")
    return sorted(line for line in result.stdout.splitlines() if line)


def help_of(*arguments):
    return subprocess.run([KAZURA, *arguments, "--help"], capture_output=True, text=True,
                          check=True).stdout


def case(work):
    os.makedirs(os.path.join(work, "songs"))
    with open(os.path.join(work, "SAKURA.RCP"), "wb"):
        pass
    check(complete(["kazura", "ind"], work) == ["index"],
          f"kazura ind<TAB>: {complete(['kazura', 'ind'], work)}")
    commands = re.findall(r"^  ([a-z]+)  ", help_of().split("Commands:")[1].split("\n\n")[0],
                          re.M)
    check(complete(["kazura", ""], work) == sorted(commands + ["--help", "--version"]),
          f"kazura <TAB>: every command: {commands}")
    for command in commands:
        options = sorted(set(re.findall(r"--[a-z][a-z-]*", help_of(command).split("Options:")[1])))
        got = complete(["kazura", command, "--"], work)
        check(got == options, f"kazura {command} --<TAB>: {got}, the help's {options}")
    check(complete(["kazura", "index", ""], work) == ["songs"],
          "kazura index <TAB>: directories only")
    check(complete(["kazura", "show", "S"], work) == ["SAKURA.RCP"],
          "kazura show S<TAB>: files")
    check(complete(["kazura", "index", "-j", ""], work) == [], "kazura index -j <TAB>: a number")


if __name__ == "__main__":
    sys.exit(program_tests.main(case, "completion_test_"))
