#!/usr/bin/env python3
"""Runs each Windows program under wine in a real terminal (tmux, where wine
gives the program a console of its own) and checks what a user sees: the
banner and a Japanese text, the cursor shown again after the ending, and the
status of a Ctrl+C.

    python3 screen_under_wine.py KZR_IDX.exe PERUSA.exe CASE EMULATOR...
"""
import os
import shlex
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "screen"))
from screen_test import recomposer_song, sjis, terminal_in_new_folder, write  # noqa: E402

# Wine starts slowly the first time in a session.
START_SECONDS = 60
# The status a Windows program ends with on Ctrl+C (STATUS_CONTROL_C_EXIT),
# as wine hands it to a POSIX parent: its low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF


def expect_cursor_shown(terminal):
    # Where the ending leaves the cursor is not checked: wine's console wraps
    # a line that fills the last column at once, so its rows run one below
    # the rows the program drew on. (Wine also shows the cursor again itself
    # when the program's console goes, so this check is weaker than on Linux.)
    if terminal.show("#{cursor_flag}") != "1":
        raise AssertionError("the cursor is hidden after the ending")


def write_sakura(songs):
    write(songs, "SAKURA.RCP", recomposer_song(sjis("さくら変奏曲"), b" " * 40))


def run_to_key(terminal, command, banner, text):
    # Waits for the banner, then for a text of the screen, and ends the run
    # with a key.
    terminal.run(command)
    terminal.wait_for(banner, START_SECONDS)
    terminal.wait_for(text)
    terminal.keys("x")
    status = terminal.wait_for_end(START_SECONDS)
    assert status == 0, status
    expect_cursor_shown(terminal)


def index_builder_run(terminal, program, songs):
    write_sakura(songs)
    run_to_key(terminal, "%s /L" % program, "ＭＡＫＥ ＫＺＲＩＤＸ Ｓｙｓｔｅｍ",
               "KZR_INDX.IDXがカレントディレクトリから検出できません．")
    assert os.path.exists(os.path.join(songs, "KZR_INDX.IDX"))


def viewer_report(terminal, program, songs):
    write_sakura(songs)
    run_to_key(terminal, "%s sakura.rcp" % program, "ＰＥＲＵＳＡ", "曲名  (DATA)  ：さくら変奏曲")


def viewer_interrupted(terminal, program, songs):
    write_sakura(songs)
    terminal.run("%s SAKURA.RCP" % program)
    terminal.wait_for("曲名  (DATA)  ：さくら変奏曲", START_SECONDS)
    terminal.keys("C-c")
    status = terminal.wait_for_end(START_SECONDS)
    assert status == CONTROL_C_EXIT, status
    expect_cursor_shown(terminal)


def index_builder_interrupted(terminal, program, songs):
    # Enough songs that the scan is still going when the key arrives.
    old_index = b"#KZRIDX\r\nthe index of an earlier run\r\n\x1a"
    write(songs, "KZR_INDX.IDX", old_index)
    song = recomposer_song(b"Song", b" " * 40)
    for number in range(2400):
        with open(os.path.join(songs, "S%04d.RCP" % number), "wb") as out:
            out.write(song)
    terminal.run("%s /L" % program)
    terminal.wait_for("(y/[n])", START_SECONDS)
    terminal.keys("y")
    terminal.wait_for("進行状態", START_SECONDS)
    terminal.keys("C-c")
    status = terminal.wait_for_end(START_SECONDS)
    assert status == CONTROL_C_EXIT, status
    with open(os.path.join(songs, "KZR_INDX.IDX"), "rb") as index:
        assert index.read() == old_index, "the old index was changed"
    left = [name for name in os.listdir(songs) if name.startswith(".KZR_INDX")]
    assert not left, left
    expect_cursor_shown(terminal)


CASES = {
    "index_builder_interrupted": (0, index_builder_interrupted),
    "index_builder_run": (0, index_builder_run),
    "viewer_report": (1, viewer_report),
    "viewer_interrupted": (1, viewer_interrupted),
}


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return 77
    programs = [os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])]
    which, case = CASES[sys.argv[3]]
    emulator = " ".join(shlex.quote(word) for word in sys.argv[4:])
    with terminal_in_new_folder("kzr-wine-screen-") as (terminal, songs):
        case(terminal, "%s %s" % (emulator, shlex.quote(programs[which])), songs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
