#!/usr/bin/env python3
"""Runs KZR_IDX and PERUSA in a real terminal (tmux, UTF-8 locale), answers
their keys, and compares the screen a user sees with the expected one, and
the terminal's cursor state after the ending.

    python3 screen_test.py KZR_IDX PERUSA CASE
"""
import contextlib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tools"))
from song_writer import meta, rcp_head, sjis, smf  # noqa: E402,F401

ROWS, COLUMNS = 25, 80


class Terminal:
    """One tmux server of our own with one 80x25 pane."""

    def __init__(self, directory):
        # The server's socket in a folder of our own, removed with it: tmux
        # leaves a socket behind in its own folder when its server is killed.
        self.socket_directory = tempfile.mkdtemp(prefix="kzr-tmux-")
        self.socket = os.path.join(self.socket_directory, "socket")
        self.directory = directory
        try:
            self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", str(COLUMNS),
                      "-y", str(ROWS), "-c", directory, "sleep 3600")
            self.tmux("set-option", "-g", "status", "off")
        except BaseException:
            self.close()
            raise

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket] + list(arguments), check=True,
                              capture_output=True, text=True).stdout

    def run(self, command):
        environment = "env -i PATH=/usr/bin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC TERM=screen"
        # The pane outlives the program, so that its screen stays as the
        # program left it (no message of tmux below it) and tmux has read
        # every byte, the cursor-on sequence too.
        self.status_file = os.path.join(self.directory, ".status")
        self.tmux("respawn-pane", "-k", "-t", "t", "-c", self.directory,
                  "%s %s; echo $? >%s; exec sleep 3600" % (environment, command,
                                                            self.status_file))

    def screen(self):
        lines = self.tmux("capture-pane", "-p", "-t", "t").split("\n")[:ROWS]
        return [line.rstrip() for line in lines] + [""] * (ROWS - len(lines))

    def show(self, form):
        return self.tmux("display-message", "-p", "-t", "t", form).strip()

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def wait_for(self, text, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if any(text in line for line in self.screen()):
                return
            time.sleep(0.05)
        raise AssertionError("never shown: %r\n%s" % (text, "\n".join(self.screen())))

    def wait_for_end(self, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as status:
                    text = status.read()
                if text.endswith("\n"):
                    time.sleep(0.1)
                    return int(text)
            time.sleep(0.05)
        raise AssertionError("the program did not end\n" + "\n".join(self.screen()))

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.socket_directory, ignore_errors=True)


@contextlib.contextmanager
def terminal_in_new_folder(prefix, parent=None):
    """A Terminal whose programs run in a new temporary folder, and the
    folder; both go at the end."""
    songs = os.path.realpath(tempfile.mkdtemp(prefix=prefix, dir=parent))
    terminal = Terminal(songs)
    try:
        yield terminal, songs
    finally:
        terminal.close()
        shutil.rmtree(songs, ignore_errors=True)


def expect_rows(screen, expected):
    """`expected` maps 1-based rows to their text."""
    failures = []
    for row, text in expected.items():
        if screen[row - 1] != text:
            failures.append("row %d\n  expected %r\n  shown    %r" % (row, text, screen[row - 1]))
    if failures:
        raise AssertionError("\n".join(failures) + "\n" + "\n".join(screen))


def expect_clean_ending(terminal):
    """The cursor shown, at the start of a line below every row the run wrote."""
    if terminal.show("#{cursor_flag}") != "1":
        raise AssertionError("the cursor is hidden after the ending")
    column, row = (int(terminal.show("#{%s}" % name)) for name in ("cursor_x", "cursor_y"))
    screen = terminal.screen()
    if column != 0 or any(screen[row:]):
        raise AssertionError("the ending leaves the cursor at column %d of row %d\n%s" %
                             (column + 1, row + 1, "\n".join(screen)))


def write(directory, name, data, stamp="199605171200"):
    path = os.path.join(directory, name)
    with open(path, "wb") as out:
        out.write(data)
    subprocess.run(["touch", "-t", stamp, path], check=True)


def recomposer_song(title, memo):
    # 1000 bytes: the title and the memo padded with zero bytes, the rest zero.
    return rcp_head(title, memo, size=1000, fill=b"\x00")


def midi_song(track_name):
    return smf(0, 480, [meta(0x03, track_name)])


BANNER = "ＭＡＫＥ ＫＺＲＩＤＸ Ｓｙｓｔｅｍ Ver 0.02a 試 "
FRAME = {
    10: " " * 19 + "0％" + "_" * 20 + "50％" + "_" * 21 + "100％",
    12: " " * 9 + "作業にかかる時間：数秒～２０分程　　しばらくお待ちください．100.00％",
}


def index_builder_run(terminal, kzr_idx, songs):
    # Two songs and a companion; no index yet, so the tool says so and one key
    # goes on; /L takes no further key.
    write(songs, "SONG1.RCP", recomposer_song(sjis("春の海"), b""))
    write(songs, "SONG1.DOC", sjis("曲名：春の海\r\n"))
    write(songs, "SONG2.MID", midi_song(b"Sakura"))
    terminal.run("%s /L" % kzr_idx)
    terminal.wait_for("何かキーを押してください．")
    expect_cursor_hidden_while_waiting(terminal)
    terminal.keys("x")
    status = terminal.wait_for_end()
    assert status == 0, status
    screen = terminal.screen()
    if not screen[0].startswith(BANNER):
        raise AssertionError("banner: %r" % screen[0])
    if len(screen[0]) > 80:
        raise AssertionError("the banner runs past one line: %r" % screen[0])
    expected = {
        2: "KZR_INDX.IDXを作成しますか？(y/[n])y    KZR_INDX.IDXを作成します．",
        3: "ＩＮＤＥＸファイル作成終了． " + songs,
        4: "各ファイルのデータをインデックスを化終了しました．",
        11: " " * 9 + "進行状態：" + "o" * 50,
    }
    expected.update(FRAME)
    for row in range(13, 24):
        expected[row] = ""
    expect_rows(screen, expected)
    expect_clean_ending(terminal)


def expect_cursor_hidden_while_waiting(terminal):
    if terminal.show("#{cursor_flag}") != "0":
        raise AssertionError("the cursor shows while the program draws")


def index_builder_refusal(terminal, kzr_idx, songs):
    write(songs, "KZR_INDX.IDX", b"old index\r\n")
    terminal.run("%s /L" % kzr_idx)
    terminal.wait_for("(y/[n])")
    terminal.keys("n")
    status = terminal.wait_for_end()
    assert status == 1, status
    expect_rows(terminal.screen(), {
        2: "KZR_INDX.IDXを作成しますか？(y/[n])n",
        3: "KZR_INDX.IDXを作成しないので強制終了します．",
    })
    expect_clean_ending(terminal)
    with open(os.path.join(songs, "KZR_INDX.IDX"), "rb") as index:
        assert index.read() == b"old index\r\n"


def index_builder_interrupted(terminal, kzr_idx, songs):
    # Ctrl+C at the prompt: the terminal is restored and the cursor shown.
    write(songs, "KZR_INDX.IDX", b"old index\r\n")
    terminal.run("%s /L" % kzr_idx)
    terminal.wait_for("(y/[n])")
    terminal.keys("C-c")
    status = terminal.wait_for_end()
    assert status == 130, status
    expect_clean_ending(terminal)


MEMO = ("演奏は「さくらさくら」の" + "    " +
        "主旋律をピアノで。" + " " * 10 +
        "音源：MT-32 / CM-64" + " " * 9)


def viewer_report(terminal, perusa, songs):
    title = sjis("さくらさくら　変奏曲")
    memo = sjis(MEMO)
    write(songs, "SAKURA.RCP", recomposer_song(title, memo))
    # The marker inside 作曲 comes first.
    write(songs, "SAKURA.DOC", sjis("作曲：KZR\r\n曲名：さくら\r\n"))
    terminal.run("%s sakura.rcp" % perusa)
    terminal.wait_for("+----------------------------+")
    expect_cursor_hidden_while_waiting(terminal)
    terminal.keys("x")
    status = terminal.wait_for_end()
    assert status == 0, status
    def memo_line(text):
        return "|" + text + " " * (28 - len(sjis(text))) + "|"

    expected = {
        1: "Ｋａｚｕｒａ" + " " * 8 + "ＰＥＲＵＳＡ" + " " * 36 + "Ver 1.00",
        2: "曲名  ( DOC)  ：KZR",
        3: "ファイル名    ：SAKURA.RCP",
        4: "パス          ：" + songs,
        5: "サイズ        ：1000 Bytes",
        6: "日付          ：1996/05/17",
        # ☆ is one column wide on this terminal: a blank keeps it at two.
        7: "File Type     ：RCP/R36☆ RCM-PC98V2.0(C)COME ON MUSIC",
        8: "データ内の曲名：さくらさくら　変奏曲",
        9: "+------ ﾚｺﾝﾎﾟｰｻﾞ Memo -------+",
        10: memo_line("演奏は「さくらさくら」の"),
        11: memo_line("主旋律をピアノで。"),
        12: memo_line("音源：MT-32 / CM-64"),
        13: "+----------------------------+",
        14: "",
    }
    expect_rows(terminal.screen(), expected)
    expect_clean_ending(terminal)


def viewer_failure(terminal, perusa, songs):
    terminal.run("%s MISSING.RCP" % perusa)
    status = terminal.wait_for_end()
    assert status == 255, status
    expect_rows(terminal.screen(), {
        2: "    　ファイルオープンに失敗しました",
        3: "または指定のファイルが見つかりません",
    })
    expect_clean_ending(terminal)


def viewer_interrupted(terminal, perusa, songs):
    write(songs, "SONG.MID", midi_song(b"Piano"))
    terminal.run("%s SONG.MID" % perusa)
    terminal.wait_for("FF 06")
    terminal.keys("C-c")
    status = terminal.wait_for_end()
    assert status == 130, status
    expect_clean_ending(terminal)


def terminal_state(terminal):
    """What a song's bytes could change in the terminal besides its screen."""
    return {name: terminal.show("#{%s}" % name)
            for name in ("pane_title", "mouse_any_flag", "mouse_standard_flag",
                         "mouse_button_flag", "mouse_all_flag", "mouse_sgr_flag",
                         "alternate_on", "insert_flag", "keypad_flag", "wrap_flag")}


def expect_terminal_state(terminal, before):
    after = terminal_state(terminal)
    if after != before:
        raise AssertionError("the terminal was changed: %r, before %r" % (after, before))


def expect_still_waiting(terminal):
    # A question to the terminal (ESC [ 6 n) would have its answer typed in
    # as the key, and the run would end at once.
    time.sleep(0.5)
    if os.path.exists(terminal.status_file):
        raise AssertionError("the run ended without a key\n" + "\n".join(terminal.screen()))


def viewer_hostile_song(terminal, perusa, songs):
    # A title holding an unterminated DCS and a window title; a memo asking for
    # mouse reports and the cursor's place, and erasing the scrollback. Each
    # shows as text, in its columns.
    title = b"A\x1bP1;2|B\x1b]0;PWNED\x07C"
    memo = b"\x1b[?1000h\x1b[6n\x1b[3Jmemo" + b" " * 8
    write(songs, "HOSTILE.RCP", recomposer_song(title, memo))
    before = terminal_state(terminal)
    terminal.run("%s hostile.rcp" % perusa)
    terminal.wait_for("+----------------------------+")
    expect_still_waiting(terminal)
    terminal.keys("x")
    status = terminal.wait_for_end()
    assert status == 0, status
    shown_title = "A?P1;2|B?]0;PWNEDC"  # the BEL rings, in no column
    expect_rows(terminal.screen(), {
        2: "曲名  (DATA)  ：" + shown_title,
        3: "ファイル名    ：HOSTILE.RCP",
        8: "データ内の曲名：" + shown_title,
        9: "+------ ﾚｺﾝﾎﾟｰｻﾞ Memo -------+",
        10: "|?[?1000h?[6n?[3Jmemo        |",
        11: "+----------------------------+",
    })
    expect_terminal_state(terminal, before)
    expect_clean_ending(terminal)


def index_builder_hostile_directory(terminal, kzr_idx, songs):
    # A directory whose name holds a DCS, a mouse mode and a question to the
    # terminal: row 3 shows it as text, and the run goes on.
    name = "d\x1bP\x1b[?1000h\x1b[6n"
    directory = os.path.join(songs, name)
    os.mkdir(directory)
    write(directory, "SONG1.MID", midi_song(b"Sakura"))
    before = terminal_state(terminal)
    terminal.run("sh -c %s" % shlex.quote("cd %s && exec %s /L" % (shlex.quote(name), kzr_idx)))
    terminal.wait_for("何かキーを押してください．")
    expect_still_waiting(terminal)
    terminal.keys("x")
    status = terminal.wait_for_end()
    assert status == 0, status
    expect_rows(terminal.screen(), {
        3: "ＩＮＤＥＸファイル作成終了． " + songs + "/d?P?[?1000h?[6n",
        11: " " * 9 + "進行状態：" + "o" * 50,
    })
    expect_terminal_state(terminal, before)
    expect_clean_ending(terminal)


def stty_saved(songs, name):
    with open(os.path.join(songs, name)) as saved:
        return saved.read()


def viewer_pager(terminal, perusa, songs):
    # PERUSA into less: PERUSA holds no screen there, so it ends without a
    # key and leaves the keyboard to less, whose one "q" ends the pipeline.
    # less changes the terminal's mode and puts back the mode it found;
    # PERUSA never changes it, so the shell gets it back as it was.
    write(songs, "SONG.MID", midi_song(b"Piano"))
    terminal.run("sh -c %s" % shlex.quote(
        "stty -g >before; %s SONG.MID | less; stty -g >after" % perusa))
    terminal.wait_for("FF 06")
    terminal.wait_for("(END)")
    terminal.keys("q")
    terminal.wait_for_end()
    assert stty_saved(songs, "before") == stty_saved(songs, "after"), \
        (stty_saved(songs, "before"), stty_saved(songs, "after"))


def redirections(terminal, kzr_idx, songs):
    # Output into a file: PERUSA's report holds no screen and takes no key;
    # KZR_IDX's keys come as lines in the terminal's own mode (typed ahead
    # here), and the terminal keeps that mode.
    write(songs, "SONG.MID", midi_song(b"Piano"))
    terminal.run("sh -c %s" % shlex.quote(
        "stty -g >before; %s SONG.MID >out.txt; %s /L >log.txt; stty -g >after" %
        (os.path.join(os.path.dirname(kzr_idx), "PERUSA"), kzr_idx)))
    terminal.keys("x", "Enter")
    status = terminal.wait_for_end()
    assert status == 0, status
    assert stty_saved(songs, "before") == stty_saved(songs, "after"), \
        (stty_saved(songs, "before"), stty_saved(songs, "after"))
    with open(os.path.join(songs, "out.txt"), "rb") as report:
        assert b"Piano" in report.read()
    assert os.path.exists(os.path.join(songs, "KZR_INDX.IDX"))
    expect_clean_ending(terminal)


CASES = {
    "index_builder_run": ("KZR_IDX", index_builder_run),
    "index_builder_refusal": ("KZR_IDX", index_builder_refusal),
    "index_builder_interrupted": ("KZR_IDX", index_builder_interrupted),
    "viewer_report": ("PERUSA", viewer_report),
    "viewer_failure": ("PERUSA", viewer_failure),
    "viewer_interrupted": ("PERUSA", viewer_interrupted),
    "viewer_hostile_song": ("PERUSA", viewer_hostile_song),
    "index_builder_hostile_directory": ("KZR_IDX", index_builder_hostile_directory),
    "viewer_pager": ("PERUSA", viewer_pager),
    "redirections": ("KZR_IDX", redirections),
}


def main():
    kzr_idx, perusa, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return 77
    if case == "viewer_pager" and shutil.which("less") is None:
        print("less is not installed")
        return 77
    program, test = CASES[case]
    with terminal_in_new_folder("kzr-screen-") as (terminal, songs):
        test(terminal, kzr_idx if program == "KZR_IDX" else perusa, songs)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
