#!/usr/bin/env python3
"""Pictures of the two programs' screens, for the README.

Runs KZR_IDX /L and PERUSA SAKURA.RCP on the sample songs in an 80x25 tmux
terminal (UTF-8 locale), keeps each screen as tmux holds it, colours
included (docs/screens/*.ans: the screen's text with the terminal's SGR
sequences), and draws each as a terminal shows it (docs/screens/*.png).
Run it by hand whenever a screen changes, and commit what it writes:

    /usr/bin/python3 tools/screen_pictures.py build/KZR_IDX build/PERUSA

The pictures want Debian's python3-pil and fonts-ipafont-gothic. With
--check it draws nothing and only tells whether the committed captures are
still the programs' screens (the test suite runs that).
"""
import difflib
import os
import shutil
import subprocess
import sys
import time
import unicodedata

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "screen"))
from screen_test import COLUMNS, ROWS, terminal_in_new_folder  # noqa: E402

SCREENS = os.path.join(REPOSITORY, "docs", "screens")
SONGS = os.path.join(REPOSITORY, "examples", "songs")
# The scratch copy of the songs has a new name each run; the captures show
# the directory as a user's would be.
SHOWN_DIRECTORY = "/home/ann/songs"

FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
CELL_WIDTH, CELL_HEIGHT, FONT_SIZE = 12, 26, 24
# xterm's colours for SGR 30 to 37 and 90 to 97, and a dark theme's
# defaults, which the programs' normal white text is given.
PALETTE = [(0x00, 0x00, 0x00), (0xcd, 0x00, 0x00), (0x00, 0xcd, 0x00), (0xcd, 0xcd, 0x00),
           (0x00, 0x00, 0xee), (0xcd, 0x00, 0xcd), (0x00, 0xcd, 0xcd), (0xe5, 0xe5, 0xe5),
           (0x7f, 0x7f, 0x7f), (0xff, 0x00, 0x00), (0x00, 0xff, 0x00), (0xff, 0xff, 0x00),
           (0x5c, 0x5c, 0xff), (0xff, 0x00, 0xff), (0x00, 0xff, 0xff), (0xff, 0xff, 0xff)]
DEFAULT_FOREGROUND, DEFAULT_BACKGROUND = (0xd0, 0xd0, 0xd0), (0x10, 0x10, 0x10)


def prepare_songs(directory):
    for name in os.listdir(SONGS):
        shutil.copy(os.path.join(SONGS, name), directory)
    # git keeps no modification times; the report's date comes from these.
    with open(os.path.join(REPOSITORY, "examples", "song_times.txt")) as times:
        for line in times:
            stamp, name = line.split()
            subprocess.run(["touch", "-t", stamp, os.path.join(directory, name)], check=True,
                           env=dict(os.environ, TZ="UTC"))


def capture(terminal, songs):
    # The same screen twice in a row: tmux has drawn all the program wrote.
    text, previous = None, ""
    deadline = time.time() + 10
    while text != previous and time.time() < deadline:
        previous = text
        time.sleep(0.1)
        text = terminal.tmux("capture-pane", "-p", "-e", "-t", "t")
    rows = text.split("\n")[:ROWS]
    rows += [""] * (ROWS - len(rows))
    return "\n".join(rows).replace(songs, SHOWN_DIRECTORY) + "\n"


def expect_status(terminal, name):
    status = terminal.wait_for_end()
    if status != 0:
        raise AssertionError("%s ended with %d" % (name, status))


def take_screens(kzr_idx, perusa):
    """The two screens, each as tmux captures it with -e."""
    screens = {}
    with terminal_in_new_folder("kzr-pictures-", "/tmp") as (terminal, songs):
        prepare_songs(songs)
        # No index yet: the notice waits for one key, then the whole run
        # goes through to its last screen.
        terminal.run(kzr_idx + " /L")
        terminal.wait_for("何かキーを押してください")
        terminal.keys("Space")
        expect_status(terminal, "KZR_IDX")
        screens["kzr_idx"] = capture(terminal, songs)

        # The report stays while PERUSA waits for its key.
        terminal.run(perusa + " SAKURA.RCP")
        terminal.wait_for("+" + "-" * 28 + "+")
        screens["perusa"] = capture(terminal, songs)
        terminal.keys("Space")
        expect_status(terminal, "PERUSA")
    return screens


def sgr_state(parameters, state):
    """Applies one SGR sequence's parameters to (foreground, background,
    reverse); None stands for the terminal's default colour."""
    foreground, background, reverse = state
    numbers = [int(p) if p else 0 for p in parameters.split(";")] if parameters else [0]
    i = 0
    while i < len(numbers):
        n = numbers[i]
        if n == 0:
            foreground, background, reverse = None, None, False
        elif n == 7:
            reverse = True
        elif n == 27:
            reverse = False
        elif 30 <= n <= 37:
            foreground = PALETTE[n - 30]
        elif 90 <= n <= 97:
            foreground = PALETTE[n - 90 + 8]
        elif n == 39:
            foreground = None
        elif 40 <= n <= 47:
            background = PALETTE[n - 40]
        elif 100 <= n <= 107:
            background = PALETTE[n - 100 + 8]
        elif n == 49:
            background = None
        elif n in (38, 48) and i + 2 < len(numbers) and numbers[i + 1] == 5:
            colour = PALETTE[numbers[i + 2]] if numbers[i + 2] < 16 else None
            if n == 38:
                foreground = colour
            else:
                background = colour
            i += 2
        # Bold, blink and the rest: the picture shows the text as it is.
        i += 1
    return foreground, background, reverse


def cells(screen):
    """Each row's cells: (column, character, width, foreground, background)."""
    state = (None, None, False)
    rows = []
    for line in screen.rstrip("\n").split("\n"):
        row, column, i = [], 0, 0
        while i < len(line):
            if line.startswith("\033[", i):
                end = i + 2
                while end < len(line) and not line[end].isalpha():
                    end += 1
                if line[end] == "m":
                    state = sgr_state(line[i + 2:end], state)
                i = end + 1
                continue
            character = line[i]
            width = 2 if unicodedata.east_asian_width(character) in "WF" else 1
            foreground, background, reverse = state
            foreground = foreground or DEFAULT_FOREGROUND
            background = background or DEFAULT_BACKGROUND
            if reverse:
                foreground, background = background, foreground
            row.append((column, character, width, foreground, background))
            column += width
            i += 1
        rows.append(row)
    return rows


def draw(screen, path):
    from PIL import Image, ImageDraw, ImageFont

    font = ImageFont.truetype(FONT, FONT_SIZE)
    picture = Image.new("RGB", (COLUMNS * CELL_WIDTH, ROWS * CELL_HEIGHT), DEFAULT_BACKGROUND)
    pen = ImageDraw.Draw(picture)
    rows = cells(screen)
    # Backgrounds first: a character the terminal gives one column but the
    # font draws wider (☆) reaches into the blank after it, as on a terminal.
    for y, row in enumerate(rows):
        for column, _, width, _, background in row:
            pen.rectangle([column * CELL_WIDTH, y * CELL_HEIGHT,
                           (column + width) * CELL_WIDTH - 1, (y + 1) * CELL_HEIGHT - 1],
                          fill=background)
    ascent, descent = font.getmetrics()
    top = (CELL_HEIGHT - ascent - descent) // 2
    for y, row in enumerate(rows):
        for column, character, _, foreground, _ in row:
            if character != " ":
                pen.text((column * CELL_WIDTH, y * CELL_HEIGHT + top), character, font=font,
                         fill=foreground)
    picture.save(path, optimize=True)


def visible(text):
    return text.replace("\033", "\\e").splitlines(keepends=True)


def main():
    arguments = sys.argv[1:]
    check = arguments[:1] == ["--check"]
    if check:
        arguments = arguments[1:]
    if len(arguments) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("tmux is not installed", file=sys.stderr)
        return 77
    kzr_idx, perusa = (os.path.abspath(program) for program in arguments)
    screens = take_screens(kzr_idx, perusa)
    differing = []
    for name, screen in screens.items():
        capture_path = os.path.join(SCREENS, name + ".ans")
        if check:
            with open(capture_path, encoding="utf-8") as committed:
                expected = committed.read()
            if expected != screen:
                differing.append(name)
                sys.stdout.writelines(difflib.unified_diff(
                    visible(expected), visible(screen), capture_path, name + " now"))
            continue
        os.makedirs(SCREENS, exist_ok=True)
        with open(capture_path, "w", encoding="utf-8") as written:
            written.write(screen)
        draw(screen, os.path.join(SCREENS, name + ".png"))
        print("wrote " + os.path.relpath(capture_path, REPOSITORY) + " and its picture")
    if differing:
        print("the screens changed: run python3 tools/screen_pictures.py with the built "
              "KZR_IDX and PERUSA, and commit docs/screens/")
        return 1
    if check:
        print("the captures match the screens")
    return 0


if __name__ == "__main__":
    sys.exit(main())
