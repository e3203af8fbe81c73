#!/usr/bin/env python3
"""The catalogue page in headless Chromium, on the generated test collection:

    browser_test.py PAGE_TOOL BUILD_DIR [unittest arguments]

PAGE_TOOL writes the page of JSON Lines; the page and a screenshot of it go to
BUILD_DIR."""

import http.server
import json
import os
import subprocess
import sys
import threading
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import html5lib  # noqa: E402
from selenium.common.exceptions import NoAlertPresentException, TimeoutException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

import make_collection  # noqa: E402
from browser import Chromium  # noqa: E402

PAGE_TOOL, BUILD_DIR = sys.argv[1], sys.argv[2]
SONGS = make_collection.test_collection()
# Each ctest case has its own page: they may run at once.
PAGE = os.path.join(BUILD_DIR, f"catalogue_test{''.join('_' + name for name in sys.argv[3:])}.html")
SCREENSHOT = os.path.join(BUILD_DIR, "catalogue.png")


def make_page():
    lines = "".join(json.dumps(song, ensure_ascii=False) + "\n" for song in SONGS)
    page = subprocess.run([PAGE_TOOL, "/music"], input=lines.encode(), stdout=subprocess.PIPE,
                          check=True).stdout
    with open(PAGE, "wb") as out:
        out.write(page)
    return page


def bench_page(name):
    """The bench's collection of 3500 songs, its page in BUILD_DIR, and the
    songs' names in the page's order (by folder, then name)."""
    songs = make_collection.bench_collection(3500)
    page = os.path.join(BUILD_DIR, f"catalogue_test_{name}.html")
    lines = "".join(json.dumps(song, ensure_ascii=False) + "\n" for song in songs)
    with open(page, "wb") as out:
        subprocess.run([PAGE_TOOL, "/collection"], input=lines.encode(), stdout=out, check=True)
    names = [song["name"] for song in
             sorted(songs, key=lambda song: (song["folder"].split("/"), song["name"]))]
    return songs, page, names


def by_folder_and_name():
    return sorted(SONGS, key=lambda song: (song["folder"].split("/"), song["name"]))


def matching(query):
    terms = make_collection.search_terms(query)
    return [song for song in SONGS if all(term in make_collection.haystack(song) for term in terms)]


def is_song(song):
    return "error" not in song


SONG_COUNT = len([song for song in SONGS if is_song(song)])

# The text of one column of every drawn row: the name, the title or the
# kind as shown, the exact size, the folder from the heading above the row.
COLUMN = """
const name = arguments[0];
let folder = '';
const out = [];
for (const row of document.querySelectorAll('#rows tr')) {
    if (row.classList.contains('group')) {
        folder = row.textContent;
    } else if (row.classList.contains('song')) {
        const cell = row.querySelector('td.c-' + (name === 'folder' ? 'name' : name));
        const part = {name: 'button.name', title: '.title', kind: '.badge'}[name];
        out.push(name === 'folder' ? folder : name === 'size' ? cell.title
                 : part ? (cell.querySelector(part) || cell).textContent : cell.textContent);
    }
}
return out;
"""


class Page(unittest.TestCase):
    def test_strict_html_parser_finds_no_error(self):
        parser = html5lib.HTMLParser(strict=True)
        document = parser.parse(make_page())
        self.assertEqual([], parser.errors)
        self.assertEqual("html", document.tag.split("}")[-1])


class Session(unittest.TestCase):
    """One Chromium on the test page for a class's tests."""

    @classmethod
    def setUpClass(cls):
        make_page()
        cls.chromium = Chromium()
        cls.driver = cls.chromium.driver
        cls.driver.get("file://" + os.path.abspath(PAGE))

    @classmethod
    def tearDownClass(cls):
        # Whatever a test did, the console held no error and no script of a song ran.
        try:
            errors = [entry for entry in cls.driver.get_log("browser")
                      if entry["level"] in ("SEVERE", "WARNING")]
            if errors:
                raise AssertionError(f"console messages: {errors}")
            if cls.driver.execute_script("return window.pwned"):
                raise AssertionError("a song's text ran as a script")
        finally:
            cls.chromium.close()

    def setUp(self):
        self.driver.set_window_size(1280, 900)
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        self.reset()

    def reset(self):
        # In one round trip, as a user would: rows closed, search emptied,
        # filters off, every folder, the folder order.
        self.driver.execute_script("""
            document.querySelectorAll("button[aria-expanded='true']").forEach((b) => b.click());
            const search = document.getElementById('search');
            search.value = '';
            search.dispatchEvent(new Event('input'));
            for (const name of ['kind', 'dos']) {
                const select = document.getElementById(name);
                select.value = '';
                select.dispatchEvent(new Event('change'));
            }
            for (const name of ['has-memo', 'has-notes']) {
                const box = document.getElementById(name);
                if (box.checked) {
                    box.click();
                }
            }
            document.querySelector('#folder-list button.folder').click();
            const folder = Array.from(document.querySelectorAll('th button'))
                .find((button) => button.textContent === 'Folder');
            if (!folder.dataset.sort) {
                folder.click();
            }""")

    def column(self, name):
        # The rows past the first screen are drawn a chunk at a time.
        WebDriverWait(self.driver, 20).until(lambda driver: driver.execute_script(
            "return !document.getElementById('rows').hasAttribute('aria-busy')"))
        return self.driver.execute_script(COLUMN, name)

    def folder_button(self, label):
        return self.driver.find_element(
            By.XPATH, f"//button[@class='folder'][span[@class='folder-name'][.='{label}']]")

    def sort_button(self, label, click=True):
        button = self.driver.find_element(By.XPATH, f"//th//button[.='{label}']")
        if click and not button.get_attribute("data-sort"):
            button.click()
        return button

    def count(self):
        return self.driver.find_element(By.ID, "count").text

    def search(self, query):
        search = self.driver.find_element(By.ID, "search")
        search.clear()
        search.send_keys(query)

    def open_row(self, name):
        self.search(name)
        button = self.driver.find_element(By.XPATH, f"//button[@class='name'][.='{name}']")
        return button

    def memo_lines(self):
        return self.driver.execute_script("""
            return Array.from(document.querySelectorAll('.detail .memo-line'), (line) => {
                const cells = Array.from(line.children);
                return {text: line.textContent,
                        left: cells[0].getBoundingClientRect().left,
                        right: cells[cells.length - 1].getBoundingClientRect().right};
            });""")


class WithScript(Session):
    def test_every_song_is_a_row_by_folder_and_name(self):
        expected = by_folder_and_name()
        self.assertEqual([song["name"] for song in expected], self.column("name"))
        # Below the folder headings, each folder as it stands below the DIR given.
        self.assertEqual([make_collection.folder_label(song) for song in expected],
                         self.column("folder"))
        self.assertEqual(f"{SONG_COUNT} songs (2 inside archives); 1 file that is no song; "
                         "2 files not read", self.count())
        self.assertEqual("/music", self.driver.find_element(By.CSS_SELECTOR, ".heading").text)

    def test_search_folds_width_kana_and_case(self):
        cases = [
            ("さくら", {"さくら変奏曲", "サクラ・ワルツ", "ｻｸﾗ行進曲"}),
            ("サクラ", {"さくら変奏曲", "サクラ・ワルツ", "ｻｸﾗ行進曲"}),
            ("ｻｸﾗ", {"さくら変奏曲", "サクラ・ワルツ", "ｻｸﾗ行進曲"}),
            ("sakura", {"SAKURA dance", "Ｓａｋｕｒａ in full width"}),
            ("ＳＡＫＵＲＡ", {"SAKURA dance", "Ｓａｋｕｒａ in full width"}),
            ("変奏 no.12", {"曲 No.12 変奏", "曲 No.120 変奏", "曲 No.121 変奏"}),
            ("箏の手事", {"さくら変奏曲"}),  # in the memo
            ("やよい", {"さくら変奏曲"}),  # ﾔﾖｲ in the memo
            ("not bold", {"サクラ・ワルツ"}),
            ("permission denied", {"cannot be read: Permission denied"}),
            ("雪の降る", {"雪の降る街"}),  # inside an archive
            ("album.lzh", {"雪の降る街", "風のワルツ"}),  # the folder through the archive
            # All the words, anywhere; a quoted phrase as it stands.
            ('"no.12 変奏"', {"曲 No.12 変奏"}),
            ('変奏 "no.12', {"曲 No.12 変奏", "曲 No.120 変奏", "曲 No.121 変奏"}),
            ('"変奏 曲"', set()),
            ("さくら集 hana", {"花の歌"}),  # the folder as shown, and the name
        ]
        for query, titles in cases:
            with self.subTest(query=query):
                self.search(query)
                expected = matching(query)
                shown = self.column("title")
                self.assertTrue(titles <= set(shown), shown)
                self.assertEqual(len(expected), len(shown))
                songs = len([song for song in expected if is_song(song)])
                self.assertTrue(self.count().startswith(f"{songs} of {SONG_COUNT} songs shown"),
                                self.count())

    def test_filters(self):
        select = Select(self.driver.find_element(By.ID, "kind"))
        self.assertEqual(["all", "RCP/R36", "G18/G36", "MID/STD/MFF", "SNG", "MM2", "MM3", "MCP",
                          "SSW", "no song", "not read", "inside an archive"],
                         [option.text for option in select.options])
        select.select_by_visible_text("MM2")
        kinds = self.column("kind")
        self.assertEqual(len([s for s in SONGS if s.get("kind") == 5]), len(kinds))
        self.assertEqual({"MM2"}, set(kinds))
        select.select_by_visible_text("not read")
        self.assertEqual(["LOCKED.MID", "長い名前のファイル.MID"], self.column("name"))
        self.assertEqual(f"0 of {SONG_COUNT} songs shown; 2 files not read", self.count())
        select.select_by_visible_text("inside an archive")
        self.assertEqual(["YUKI.RCP", "KAZE.MID"], self.column("name"))
        self.assertEqual(["pc98/ALBUM.LZH", "pc98/ALBUM.LZH/disk2"], self.column("folder"))
        select.select_by_value("")

        # A folder of the tree shows its songs and those below it.
        self.folder_button("japanese").click()
        self.assertEqual(["HANA.MM2", "SAKURA.RCP", "SAKURA2.G36", "SAKURA3.SNG"],
                         self.column("name"))
        self.assertEqual("4", self.folder_button("さくら集").find_element(
            By.CLASS_NAME, "folder-count").text)
        self.folder_button("さくら集").click()
        self.assertEqual("true", self.folder_button("さくら集").get_attribute("aria-pressed"))
        self.driver.find_element(By.ID, "has-notes").click()
        self.assertEqual(["HANA.MM2", "SAKURA.RCP"], self.column("name"))
        self.driver.find_element(By.ID, "has-notes").click()
        self.driver.find_element(By.ID, "has-memo").click()
        self.assertEqual(["SAKURA.RCP", "SAKURA2.G36"], self.column("name"))
        self.driver.find_element(By.ID, "has-memo").click()

        # What DOS and the index make of the names.
        dos = Select(self.driver.find_element(By.ID, "dos"))
        self.folder_button("/music").click()
        dos.select_by_visible_text("past the 800th")
        self.assertEqual([f"S{number:04}" for number in range(800, 850)],
                         [name.split(".")[0] for name in self.column("name")])
        self.assertEqual(50, len(self.driver.find_elements(By.CSS_SELECTOR, "#rows .left-out")))
        dos.select_by_visible_text("names DOS never sees")
        self.assertEqual(["rain.mcp", "長い名前のファイル.MID"], self.column("name"))
        dos.select_by_value("")

    def test_sort_by_size_then_back(self):
        heading = self.driver.find_element(By.XPATH, "//th[normalize-space()='Size']")
        heading.find_element(By.TAG_NAME, "button").click()
        self.assertEqual("ascending", heading.get_attribute("aria-sort"))
        sizes = [song["size"] for song in SONGS if "size" in song]
        exact = [f"{size:,} bytes" for size in sorted(sizes)]
        self.assertEqual(exact, self.column("size")[:len(sizes)])
        heading.find_element(By.TAG_NAME, "button").click()
        self.assertEqual("descending", heading.get_attribute("aria-sort"))
        self.assertEqual(exact[::-1], self.column("size")[:len(sizes)])
        # Unread files have no size: last either way.
        self.assertEqual(["", "", ""], self.column("size")[len(sizes):])
        # Across folders: no folder headings, each row says its folder.
        self.assertEqual([], self.driver.find_elements(By.CSS_SELECTOR, "#rows tr.group"))
        folders = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr.song'),"
            " (row) => row.querySelector('.in-folder').textContent)")
        by_size = sorted((s for s in SONGS if "size" in s), key=lambda s: -s["size"])
        self.assertEqual([make_collection.folder_label(s) for s in by_size],
                         folders[:len(by_size)])
        self.sort_button("Folder")
        self.assertEqual([song["name"] for song in by_folder_and_name()], self.column("name"))

    def test_every_column_sorts(self):
        for label, name in (("File", "name"), ("Kind", "kind"), ("Title", "title"),
                            ("MIDI texts", "midi"), ("Date", "date"), ("Size", "size"),
                            ("Memo", "memo"), ("Notes", "notes"), ("Companions", "companions")):
            with self.subTest(column=label):
                self.sort_button(label)
                values = self.column(name)
                filled = [value for value in values if value != ""]
                self.assertEqual(values[:len(filled)], filled)  # empty cells last
                self.assertEqual(len(SONGS), len(values))
        self.sort_button("Folder")

    def test_memo_box_lines_up(self):
        cases = [
            ("SAKURA.RCP", 28, next(s for s in SONGS if s["name"] == "SAKURA.RCP")),
            ("SAKURA2.G36", 30, next(s for s in SONGS if s["name"] == "SAKURA2.G36")),
        ]
        for name, width, song in cases:
            with self.subTest(name=name):
                button = self.open_row(name)
                button.send_keys(Keys.ENTER)
                self.assertEqual("true", button.get_attribute("aria-expanded"))
                lines = self.memo_lines()
                top = "+------ ﾚｺﾝﾎﾟｰｻﾞ Memo -------+" if width == 28 else \
                    "+------- ﾚｺﾝﾎﾟｰｻﾞ Memo --------+"
                expected = [top] + [f"|{line}|" for line in song["memo"]] + \
                    ["+" + "-" * width + "+"]
                self.assertEqual(expected, [line["text"] for line in lines])
                for line in lines:
                    self.assertAlmostEqual(lines[0]["left"], line["left"], delta=0.5)
                    self.assertAlmostEqual(lines[0]["right"], line["right"], delta=0.5)
                # A double-byte character takes the room of two others.
                narrow, wide = self.driver.execute_script(
                    "const box = document.querySelector('.detail .memo-box');"
                    "return [box.querySelector('.memo-line > span').getBoundingClientRect().width,"
                    "        box.querySelector('.memo-line > .wide').getBoundingClientRect().width];")
                self.assertAlmostEqual(2 * narrow, wide, delta=0.1)
                self.assertAlmostEqual((width + 2) * narrow, lines[0]["right"] - lines[0]["left"],
                                       delta=0.5)
                detail = self.driver.find_element(By.CSS_SELECTOR, "tr.detail")
                if song.get("note_title"):
                    self.assertIn(f"Note title ({song['note_source']})\n{song['note_title']}",
                                  detail.text)
                button.click()
                self.assertEqual([], self.driver.find_elements(By.CSS_SELECTOR, "tr.detail"))

    def test_keyboard_reaches_search_and_opens_rows(self):
        self.driver.get("file://" + os.path.abspath(PAGE))
        self.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.TAB)
        self.assertEqual("search", self.driver.switch_to.active_element.get_attribute("id"))
        label = self.driver.execute_script(
            "return document.getElementById('search').labels[0].textContent")
        self.assertTrue(label.startswith("Search"))
        self.driver.switch_to.active_element.send_keys("SAKURA3")
        for _ in range(60):  # kind, DOS, has a memo, has notes, the folders, the headings ...
            self.driver.switch_to.active_element.send_keys(Keys.TAB)
            if self.driver.switch_to.active_element.get_attribute("class") == "name":
                break
        self.assertEqual("SAKURA3.SNG", self.driver.switch_to.active_element.text)
        self.driver.switch_to.active_element.send_keys(Keys.ENTER)
        self.assertIn("ｻｸﾗ行進曲", self.driver.find_element(By.CSS_SELECTOR, "tr.detail").text)
        self.driver.switch_to.active_element.send_keys(Keys.ENTER)

    def test_hostile_texts_stay_text(self):
        self.search("hostile")
        titles = self.column("title")
        for title in make_collection.HOSTILE_TITLES:
            self.assertIn(title, titles)
        button = self.driver.find_element(By.XPATH, "//button[@class='name'][.='MEMO.RCP']")
        button.click()
        memo = [line["text"] for line in self.memo_lines()]
        song = next(s for s in SONGS if s["name"] == "MEMO.RCP")
        self.assertEqual(f"|{song['memo'][0]}|", memo[1])
        self.assertTrue(memo[1].startswith("|<script>window.pwned=3</scr"))
        button.click()
        self.assertEqual(0, self.driver.execute_script(
            "return document.querySelectorAll('#rows img, #rows svg, #rows script, #rows b').length"))
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text
        self.assertIsNone(self.driver.execute_script("return window.pwned"))

    def test_screenshot(self):
        self.search("さくら")
        self.driver.find_element(By.XPATH, "//button[@class='name'][.='SAKURA.RCP']").click()
        self.driver.set_window_size(1280, 1000)
        self.assertTrue(self.driver.save_screenshot(SCREENSHOT))
        self.driver.find_element(By.XPATH, "//button[@class='name'][.='SAKURA.RCP']").click()


class Library(Session):
    """Folders, columns, marks, keys and links."""

    def test_match_is_marked(self):
        cases = [
            ("さくら", "SAKURA2.G36", ["サクラ"]),
            ("ｻｸﾗ 変奏", "SAKURA.RCP", ["さくら変奏"]),
            ('"no.12 変奏"', "S0012.MM2", ["No.12 変奏"]),
            ("ww", "LONG.SNG", ["Ｗ" * 40]),
        ]
        for query, name, marks in cases:
            with self.subTest(query=query):
                self.search(query)
                self.column("name")
                found = self.driver.execute_script(
                    "const button = Array.from(document.querySelectorAll('#rows button.name'))"
                    "    .find((b) => b.textContent === arguments[0]);"
                    "return Array.from(button.closest('tr').querySelectorAll('.c-title mark'),"
                    "                  (mark) => mark.textContent);", name)
                self.assertEqual(marks, found)

    def test_columns_only_where_a_shown_row_has_a_value(self):
        def shown_headings():
            return [heading.text for heading in
                    self.driver.find_elements(By.CSS_SELECTOR, "#songs thead th")
                    if heading.is_displayed()]

        self.assertEqual(["Folder / File", "Kind", "Title", "MIDI texts", "Date", "Size",
                          "Memo", "Notes", "Companions"], shown_headings())
        self.folder_button("ascii").click()
        self.assertEqual(["Folder / File", "Kind", "Title", "MIDI texts", "Date", "Size",
                          "Companions"], shown_headings())
        self.search("Rain")
        self.assertEqual(["Folder / File", "Kind", "Title", "Date", "Size"], shown_headings())
        # Every row, a folder's heading or a song's, reaches the table's right
        # edge: no hidden column stands in it empty.
        self.open_row("RAIN.MCP").click()
        self.assertEqual([], self.driver.execute_script("""
            const right = document.getElementById('songs').getBoundingClientRect().right;
            return Array.from(document.querySelectorAll('#rows tr'), (row) =>
                Array.from(row.cells).filter((cell) => cell.getClientRects().length > 0).pop())
                .filter((cell) => Math.abs(cell.getBoundingClientRect().right - right) > 1)
                .map((cell) => cell.parentElement.className);"""))
        self.reset()
        # Title and in-data title as one column: the second only where it differs.
        self.folder_button("/music").click()
        self.search("HANA")
        self.column("name")
        cell = self.driver.find_element(By.CSS_SELECTOR, "#rows td.c-title")
        self.assertEqual(["花の歌", "TXT", "花の変奏"], [cell.find_element(By.CSS_SELECTOR, part).text
                                                   for part in (".title", ".source", ".data-title")])
        self.search("SAKURA3")
        self.column("name")
        cell = self.driver.find_element(By.CSS_SELECTOR, "#rows td.c-title")
        self.assertEqual("ｻｸﾗ行進曲", cell.text)
        # Sizes and dates read as a person reads them, the exact ones on hover.
        song = next(s for s in SONGS if s["name"] == "SAKURA3.SNG")
        size = self.driver.find_element(By.CSS_SELECTOR, "#rows td.c-size")
        self.assertEqual(f"{song['size']:,} bytes", size.get_attribute("title"))
        self.assertRegex(size.text, r"^[0-9.]+ (B|KB)$")
        date = self.driver.find_element(By.CSS_SELECTOR, "#rows td.c-date")
        self.assertEqual(song["date"], date.get_attribute("title"))
        self.assertRegex(date.text, r"^[0-9]{1,2} [A-Z][a-z]{2} 19[0-9]{2}$")

    def test_keys_slash_arrows_enter_escape(self):
        self.search("さくら集")
        self.column("name")
        body = self.driver.find_element(By.TAG_NAME, "body")
        self.driver.execute_script("document.activeElement.blur()")
        body.send_keys("/")
        active = self.driver.switch_to.active_element
        self.assertEqual("search", active.get_attribute("id"))
        self.assertEqual("さくら集", active.get_attribute("value"))  # "/" itself not typed
        active.send_keys(Keys.ARROW_DOWN)
        self.assertEqual("HANA.MM2", self.driver.switch_to.active_element.text)
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        self.assertEqual("SAKURA2.G36", self.driver.switch_to.active_element.text)
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_UP)
        active = self.driver.switch_to.active_element
        self.assertEqual("SAKURA.RCP", active.text)
        active.send_keys(Keys.ENTER)
        self.assertEqual("true", active.get_attribute("aria-expanded"))
        self.assertEqual(1, len(self.driver.find_elements(By.CSS_SELECTOR, "tr.detail")))
        self.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.assertEqual([], self.driver.find_elements(By.CSS_SELECTOR, "tr.detail"))
        self.assertEqual("SAKURA.RCP", self.driver.switch_to.active_element.text)
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_UP, Keys.ARROW_UP)
        self.assertEqual("search", self.driver.switch_to.active_element.get_attribute("id"))

    def test_fragment_follows_search_and_open(self):
        def fragment():
            return urllib.parse.unquote(self.driver.execute_script("return location.hash"))

        self.search("ワルツ")
        self.column("name")
        self.assertEqual("#q=ワルツ", fragment())
        self.driver.find_element(By.XPATH, "//button[@class='name'][.='SAKURA2.G36']").click()
        self.assertEqual("#q=ワルツ&open=/music/japanese/さくら集/SAKURA2.G36", fragment())
        link = self.driver.execute_script("return location.href")
        self.driver.find_element(By.XPATH, "//button[@class='name'][.='SAKURA2.G36']").click()
        self.assertEqual("#q=ワルツ", fragment())
        # The shared link shows the same.
        self.driver.get("about:blank")
        self.driver.get(link)
        # The link's search, like a typed one, is done in slices after the load.
        self.column("name")
        self.assertEqual(["SAKURA2.G36"], [button.text for button in self.driver.find_elements(
            By.CSS_SELECTOR, "button.name[aria-expanded='true']")])
        # A new fragment in the same page is followed too.
        self.driver.execute_script("location.hash = '#q=' + encodeURIComponent('さくら変奏')")
        WebDriverWait(self.driver, 10).until(lambda driver: driver.find_element(
            By.ID, "search").get_attribute("value") == "さくら変奏")
        self.assertEqual(["SAKURA.RCP"], self.column("name"))

    def test_japanese_glyphs_are_drawn(self):
        # With no Japanese font every kanji is the same missing-glyph box:
        # two different ones drawn in the page's own fonts must differ.
        drawn = self.driver.execute_script("""
            const pixels = (font, text) => {
                const canvas = document.createElement('canvas');
                canvas.width = 64;
                canvas.height = 64;
                const context = canvas.getContext('2d');
                context.font = `48px ${font}`;
                context.fillText(text, 4, 52);
                return Array.from(context.getImageData(0, 0, 64, 64).data).join(',');
            };
            const text = getComputedStyle(document.querySelector('#rows')).fontFamily;
            const box = document.createElement('div');
            box.className = 'memo-box';
            document.body.append(box);
            const mono = getComputedStyle(box).fontFamily;
            box.remove();
            return [text, mono].map((font) => [
                pixels(font, '桜') !== pixels(font, '曲'),
                pixels(font, 'さ') !== pixels(font, 'く'),
                pixels(font, '桜') !== pixels(font, '')]);
        """)
        self.assertEqual([[True, True, True], [True, True, True]], drawn)

    def test_narrow_window_and_dark_mode(self):
        self.driver.set_window_size(390, 844)
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})

        def fits():
            return self.driver.execute_script(
                "return document.documentElement.scrollWidth"
                " <= document.documentElement.clientWidth")

        # Whatever the names: the longest folder and title wrap, sorted or grouped.
        self.search("ＷＷＷ")
        self.column("name")
        self.assertTrue(fits())
        self.sort_button("Size")
        self.column("name")
        self.assertTrue(fits())
        self.sort_button("Folder")
        self.search("")
        # The folders are there on a phone too, above the songs.
        panel = self.driver.find_element(By.ID, "folder-panel")
        if panel.get_attribute("open") is None:
            panel.find_element(By.TAG_NAME, "summary").click()
        self.folder_button("hostile").click()
        self.assertTrue(fits())
        self.assertEqual(9, len(self.column("name")))
        self.folder_button("/music").click()
        background, text = self.driver.execute_script(
            "const style = getComputedStyle(document.body);"
            "return [style.backgroundColor, style.color];")

        def brightness(colour):
            return sum(int(part) for part in colour[colour.index("(") + 1:-1].split(",")[:3])

        self.assertLess(brightness(background), 150)
        self.assertGreater(brightness(text), 500)
        self.open_row("SAKURA.RCP").click()
        lines = self.memo_lines()
        self.assertEqual(14, len(lines))
        self.assertEqual({lines[0]["right"]}, {line["right"] for line in lines})
        self.driver.find_element(By.XPATH, "//button[@class='name'][.='SAKURA.RCP']").click()

    def test_link_opens_with_a_search_and_a_song(self):
        song = next(s for s in SONGS if s["name"] == "SAKURA2.G36")
        # The path as the page shows it, as given to the catalogue, in full.
        for path in (song["path"], "japanese/さくら集/SAKURA2.G36",
                     "/music/./japanese//さくら集/SAKURA2.G36"):
            with self.subTest(path=path):
                self.driver.get("about:blank")  # a new fragment alone would not load the page again
                self.driver.get("file://" + os.path.abspath(PAGE) +
                                "#q=%EF%BD%BB%EF%BD%B8%EF%BE%97&open=" + urllib.parse.quote(path))
                self.assertEqual("ｻｸﾗ",
                                 self.driver.find_element(By.ID, "search").get_attribute("value"))
                self.assertEqual(len(matching("ｻｸﾗ")), len(self.column("name")))
                self.assertEqual(f"|{song['memo'][0]}|", self.memo_lines()[1]["text"])


class WithoutScript(unittest.TestCase):
    def test_plain_table_by_folder_and_name(self):
        make_page()
        chromium = Chromium(javascript=False)
        try:
            driver = chromium.driver
            driver.get("file://" + os.path.abspath(PAGE))
            rows = driver.execute_script(
                "return Array.from(document.querySelectorAll('#plain-rows tr'),"
                " (row) => Array.from(row.cells, (cell) => cell.textContent))")
            expected = by_folder_and_name()
            self.assertEqual([[make_collection.folder_label(song), song["name"]]
                              for song in expected], [row[:2] for row in rows])
            self.assertEqual(make_collection.HOSTILE_TITLES[0],
                             next(row[3] for row in rows if row[1] == "HOSTILE0.SNG"))
            self.assertEqual(0, len(driver.find_elements(By.CSS_SELECTOR, "#plain-rows img")))
            self.assertFalse(driver.find_element(By.ID, "songs").is_displayed())
            self.assertFalse(driver.find_element(By.ID, "controls").is_displayed())
            self.assertEqual(f"{len(SONGS)} songs", driver.find_element(By.ID, "plain-count").text)
            self.assertEqual([], [e for e in driver.get_log("browser") if e["level"] == "SEVERE"])
        finally:
            chromium.close()


class ManySongs(unittest.TestCase):
    """Past 1000 shown songs: the rows in and near the window drawn, as it scrolls."""

    def test_rows_drawn_as_they_scroll_into_view(self):
        songs, page, names = bench_page("many")
        chromium = Chromium()
        try:
            driver = chromium.driver
            # The drawn songs' names, and whether the window, from its top to
            # its bottom, is covered by them (or by the table's end).
            read = """
                const done = arguments[0];
                requestAnimationFrame(() => setTimeout(() => {
                    const rows = Array.from(document.querySelectorAll('#rows tr.song'));
                    const tops = rows.map((row) => row.getBoundingClientRect());
                    const table = document.getElementById('songs').getBoundingClientRect();
                    const top = Math.max(0, tops.length ? table.top : 0);
                    const bottom = Math.min(innerHeight, table.bottom);
                    const covered = tops.length > 0 && tops[0].top <= top + 60 &&
                        tops[tops.length - 1].bottom >= bottom - 1;
                    done([rows.map((row) => row.querySelector('button.name').textContent), covered,
                          document.getElementById('rows').hasAttribute('aria-busy')]);
                }, 0));"""
            driver.get("file://" + os.path.abspath(page))
            WebDriverWait(driver, 20).until(
                lambda d: d.execute_script("return performance.getEntriesByName('catalogue-shown').length"))
            # The first screen is drawn from the first rows, the rest come
            # after it; the count waits for the true totals.
            drawn, covered, busy = driver.execute_async_script(read)
            self.assertEqual(names[:len(drawn)], drawn)
            self.assertTrue(covered)
            WebDriverWait(driver, 20).until(
                lambda d: d.execute_script("return performance.getEntriesByName('catalogue-loaded').length"))
            drawn, covered, busy = driver.execute_async_script(read)
            self.assertEqual("3,500 songs", driver.find_element(By.ID, "count").text)
            self.assertEqual(names[:len(drawn)], drawn)
            self.assertTrue(covered)
            self.assertFalse(busy)
            self.assertLess(len(drawn), 300)  # a window of rows, not all 3500
            # Anywhere in the list, and at its end, the window shows the rows
            # that stand there, in order, with no gap.
            for place in (0.37, 0.8, 1.0):
                with self.subTest(place=place):
                    driver.execute_script(
                        "scrollTo(0, (document.documentElement.scrollHeight - innerHeight) * arguments[0])",
                        place)
                    drawn, covered, busy = driver.execute_async_script(read)
                    start = names.index(drawn[0])
                    self.assertEqual(names[start:start + len(drawn)], drawn)
                    self.assertTrue(covered)
                    self.assertLess(len(drawn), 300)
            self.assertEqual(names[-1], drawn[-1])
            # Sorted, the same anywhere in the list, an opened row kept open.
            by_size = [name for _, _, name in sorted(
                (song["size"], names.index(song["name"]), song["name"]) for song in songs)]
            driver.find_element(By.XPATH, "//th//button[.='Size']").click()
            driver.execute_script(
                "scrollTo(0, (document.documentElement.scrollHeight - innerHeight) * 0.5)")
            drawn, covered, busy = driver.execute_async_script(read)
            start = by_size.index(drawn[0])
            self.assertEqual(by_size[start:start + len(drawn)], drawn)
            self.assertTrue(covered)
            opened = driver.find_elements(By.CSS_SELECTOR, "#rows button.name")[len(drawn) // 2]
            name = opened.text
            opened.click()
            for place in (0.9, 0.5):
                driver.execute_script(
                    "scrollTo(0, (document.documentElement.scrollHeight - innerHeight) * arguments[0])",
                    place)
                driver.execute_async_script(read)
            self.assertEqual(1, len(driver.find_elements(By.CSS_SELECTOR, "#rows tr.detail")))
            self.assertEqual([name], [button.text for button in driver.find_elements(
                By.CSS_SELECTOR, "#rows button.name[aria-expanded='true']")])
            driver.find_element(By.CSS_SELECTOR, "#rows button.name[aria-expanded='true']").click()
            driver.find_element(By.XPATH, "//th//button[.='Folder']").click()
            # The keys go on from row to row past the drawn ones.
            driver.execute_script("scrollTo(0, 0)")
            driver.execute_async_script(read)
            driver.find_element(By.CSS_SELECTOR, "#rows button.name").click()
            driver.find_element(By.CSS_SELECTOR, "#rows button.name").click()
            driver.switch_to.active_element.send_keys(*[Keys.ARROW_DOWN] * 120)
            self.assertEqual(names[120], driver.switch_to.active_element.text)
            # Up to 1000 matching songs, every one is drawn.
            driver.execute_script("scrollTo(0, 0)")
            search = driver.find_element(By.ID, "search")
            search.send_keys("archive000")
            WebDriverWait(driver, 20).until(lambda d: d.execute_async_script(read)[0] == names[:600])
            self.assertEqual("600 of 3,500 songs shown", driver.find_element(By.ID, "count").text)
            # Scrolled to the end, the window shows the last of them in full:
            # the rows added after the first screen take their true heights.
            driver.execute_script("scrollTo(0, document.documentElement.scrollHeight)")
            drawn, covered, busy = driver.execute_async_script(read)
            self.assertTrue(covered)
            self.assertTrue(driver.execute_script("""
                const rows = document.querySelectorAll('#rows tr.song');
                const name = rows[rows.length - 1].querySelector('button.name');
                return name.checkVisibility({contentVisibilityAuto: true}) &&
                    name.getBoundingClientRect().bottom <= innerHeight;"""))
            self.assertEqual([], [e for e in driver.get_log("browser") if e["level"] == "SEVERE"])
        finally:
            chromium.close()
        chromium = Chromium(javascript=False)
        try:
            driver = chromium.driver
            driver.get("file://" + os.path.abspath(page))
            self.assertEqual(3000, len(driver.find_elements(By.CSS_SELECTOR, "#plain-rows tr")))
            self.assertEqual("Without scripts the table shows the first 3000 of 3500 songs.",
                             driver.find_element(By.CSS_SELECTOR, ".notice").text)
        finally:
            chromium.close()

    def test_search_typed_faster_than_it_filters(self):
        # A search of many rows finds the window's rows first and the rest a
        # slice a task after them; on a slow machine the next key comes
        # first, and each search's rows and count are still the right ones.
        songs, page, names = bench_page("typed")
        chromium = Chromium()
        try:
            driver = chromium.driver
            driver.get("file://" + os.path.abspath(page))
            WebDriverWait(driver, 20).until(lambda d: d.execute_script(
                "return performance.getEntriesByName('catalogue-ready').length"))
            driver.execute_script("""
                window.counts = [];
                new MutationObserver(() => window.counts.push(document.getElementById('count').textContent))
                    .observe(document.getElementById('count'), {childList: true});""")
            driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 10})
            search = driver.find_element(By.ID, "search")

            def settled():
                WebDriverWait(driver, 60).until(lambda d: d.execute_script(
                    "return !document.getElementById('rows').hasAttribute('aria-busy')"))
                return driver.find_element(By.ID, "count").text, driver.execute_script(COLUMN, "name")

            # Each folder of 60 songs below disk0000 to disk0058, ten to a disk00N.
            search.send_keys("disk001")
            self.assertEqual(("600 of 3,500 songs shown", names[600:1200]), settled())
            search.send_keys(Keys.BACKSPACE, "2")
            self.assertEqual(("600 of 3,500 songs shown", names[1200:1800]), settled())
            # Back to every song, a window of them drawn; then one folder.
            search.send_keys(Keys.BACKSPACE, Keys.BACKSPACE)
            count, drawn = settled()
            self.assertEqual("3,500 songs", count)
            self.assertEqual(names[:len(drawn)], drawn)
            self.assertLess(len(drawn), 300)
            search.send_keys("058")
            self.assertEqual(("20 of 3,500 songs shown", names[3480:]), settled())
            driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
            # The window's rows were drawn before the rest were looked at.
            self.assertIn("Searching: the first 500 found", driver.execute_script("return window.counts"))
            self.assertEqual([], [e for e in driver.get_log("browser") if e["level"] == "SEVERE"])
        finally:
            chromium.close()

    def test_early_search_sort_and_link_right_once_every_row_is_in(self):
        # The page served up to the end of its script, then held: the first
        # screen stands on the first rows alone, and what was typed, clicked
        # and linked meanwhile gives the right rows once the rest comes.
        songs = make_collection.bench_collection(3500)
        lines = "".join(json.dumps(song, ensure_ascii=False) + "\n" for song in songs)
        page = subprocess.run([PAGE_TOOL, "/collection"], input=lines.encode(),
                              stdout=subprocess.PIPE, check=True).stdout
        parser = html5lib.HTMLParser(strict=True)
        parser.parse(page)
        self.assertEqual([], parser.errors)
        held = page.index(b"</script>", page.index(b"<script>")) + len(b"</script>\n")
        release = threading.Event()

        class Held(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 (the handler's name)
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page[:held])
                self.wfile.flush()
                release.wait(60)
                self.wfile.write(page[held:])

            def log_message(self, *arguments):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Held)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        ordered = sorted(songs, key=lambda song: (song["folder"].split("/"), song["name"]))
        names = [song["name"] for song in ordered]
        linked = ordered[500]
        by_size = [name for _, _, name in sorted(
            (song["size"], names.index(song["name"]), song["name"]) for song in ordered[:600])]
        chromium = Chromium(wait_for_load=False)
        try:
            driver = chromium.driver
            driver.get(f"http://127.0.0.1:{server.server_port}/#open=" +
                       urllib.parse.quote(f"{linked['folder']}/{linked['name']}"))
            WebDriverWait(driver, 20).until(lambda d: d.execute_script(
                "return performance.getEntriesByName('catalogue-shown').length"))
            self.assertEqual("Reading the catalogue: the first 300 files",
                             driver.find_element(By.ID, "count").text)
            self.assertEqual(names[:5], driver.execute_script(COLUMN, "name")[:5])
            self.assertEqual([], driver.find_elements(By.CSS_SELECTOR, "#folder-list button"))
            driver.find_element(By.ID, "search").send_keys("archive000")
            driver.find_element(By.XPATH, "//th//button[.='Size']").click()
            self.assertTrue(driver.find_element(By.ID, "count").text.startswith(
                "Reading the catalogue: "), driver.find_element(By.ID, "count").text)
            release.set()
            WebDriverWait(driver, 20).until(lambda d: d.execute_script(
                "return performance.getEntriesByName('catalogue-ready').length && "
                "!document.getElementById('rows').hasAttribute('aria-busy')"))
            self.assertEqual("600 of 3,500 songs shown", driver.find_element(By.ID, "count").text)
            self.assertEqual(by_size, driver.execute_script(COLUMN, "name"))
            self.assertEqual([linked["name"]], [button.text for button in driver.find_elements(
                By.CSS_SELECTOR, "#rows button.name[aria-expanded='true']")])
            self.assertEqual(1, len(driver.find_elements(By.CSS_SELECTOR, "#rows tr.detail")))
            self.assertLess(0, len(driver.find_elements(By.CSS_SELECTOR, "#folder-list button")))
            self.assertEqual([], [e for e in driver.get_log("browser") if e["level"] == "SEVERE"])
        finally:
            release.set()
            chromium.close()
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
