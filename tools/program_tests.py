"""What the whole-program test scripts share: checks that go on after a
failure, runs that capture bytes, trees of files, and a case run in a
temporary directory that is removed whatever the case left in it.

Import it with the tools folder on the path, as song_writer:

    sys.path.insert(0, os.path.join(REPOSITORY, "tools"))
    import program_tests
"""

import os
import shutil
import subprocess
import tempfile

# The user and group that own nothing, for runs that must not be root.
NOBODY = 65534
failures = []


def check(condition, message):
    """Records a failed check and goes on, so that one run shows them all."""
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def as_nobody():
    """For preexec_fn: the child gives up root before it starts."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def run(arguments, cwd=None, stdin=b"", timeout=300, preexec_fn=None):
    """A program's status, standard output and standard error (bytes);
    `stdin` None leaves the script's own standard input to it."""
    result = subprocess.run(arguments, cwd=cwd, input=stdin, capture_output=True, timeout=timeout,
                            preexec_fn=preexec_fn)
    return result.returncode, result.stdout, result.stderr


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as target:
        target.write(data)


def make_tree(root, files):
    """`files` maps paths below `root` ("ONE/SAKURA.RCP") to their bytes."""
    for path, data in files.items():
        write(os.path.join(root, path), data)


def remove_tree(root):
    # A case may leave folders that cannot be read or entered; links are
    # left alone, since chmod would follow them out of the tree.
    for current, names, _ in os.walk(root):
        for name in names:
            path = os.path.join(current, name)
            if not os.path.islink(path):
                os.chmod(path, 0o700)
    shutil.rmtree(root)


def main(case, prefix):
    """Runs `case(work)` in a new temporary directory, removes it, and gives
    the script's status: 1 if a check failed."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        case(work)
    finally:
        remove_tree(work)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0
