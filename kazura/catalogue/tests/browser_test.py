#!/usr/bin/env python3
"""The catalogue page in headless Chromium, on the generated test collection:

    browser_test.py PAGE_TOOL BUILD_DIR [unittest arguments]

PAGE_TOOL writes the page of JSON Lines; the page and a screenshot of it go to
BUILD_DIR."""

import json
import os
import subprocess
import sys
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


def by_folder_and_name():
    return sorted(SONGS, key=lambda song: (song["folder"], song["name"]))


def matching(query):
    terms = make_collection.fold(query).split()
    return [song for song in SONGS if all(term in make_collection.haystack(song) for term in terms)]


class Page(unittest.TestCase):
    def test_strict_html_parser_finds_no_error(self):
        parser = html5lib.HTMLParser(strict=True)
        document = parser.parse(make_page())
        self.assertEqual([], parser.errors)
        self.assertEqual("html", document.tag.split("}")[-1])


class WithScript(unittest.TestCase):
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
        for button in self.driver.find_elements(By.CSS_SELECTOR, "button[aria-expanded='true']"):
            button.click()
        search = self.driver.find_element(By.ID, "search")
        search.clear()
        search.send_keys("x", Keys.BACKSPACE)
        for name in ("kind", "folder"):
            Select(self.driver.find_element(By.ID, name)).select_by_value("")
        for name in ("has-memo", "has-notes"):
            box = self.driver.find_element(By.ID, name)
            if box.is_selected():
                box.click()

    def column(self, index):
        # The rows past the first screen are drawn a chunk at a time.
        WebDriverWait(self.driver, 20).until(lambda driver: driver.execute_script(
            "return !document.getElementById('rows').hasAttribute('aria-busy')"))
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr.song'),"
            " (row) => row.cells[arguments[0]].textContent);", index)

    def count(self):
        return self.driver.find_element(By.ID, "count").text

    def search(self, query):
        search = self.driver.find_element(By.ID, "search")
        search.clear()
        search.send_keys(query)

    def test_every_song_is_a_row_by_folder_and_name(self):
        expected = by_folder_and_name()
        self.assertEqual([song["name"] for song in expected], self.column(1))
        self.assertEqual([song["folder"] for song in expected], self.column(0))
        self.assertEqual(f"{len(SONGS)} songs", self.count())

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
        ]
        for query, titles in cases:
            with self.subTest(query=query):
                self.search(query)
                expected = matching(query)
                shown = set(self.column(3))
                self.assertTrue(titles <= shown, shown)
                self.assertEqual(len(expected), len(shown))
                self.assertEqual(f"{len(expected)} of {len(SONGS)} songs shown", self.count())

    def test_filters(self):
        select = Select(self.driver.find_element(By.ID, "kind"))
        self.assertEqual(["all", "RCP/R36", "G18/G36", "MID/STD/MFF", "SNG", "MM2", "MM3", "MCP",
                          "SSW", "not read", "inside an archive"],
                         [option.text for option in select.options])
        select.select_by_visible_text("MM2")
        kinds = self.column(2)
        self.assertEqual(len([s for s in SONGS if s.get("kind") == 5]), len(kinds))
        self.assertEqual({"MM2"}, set(kinds))
        select.select_by_visible_text("not read")
        self.assertEqual(["BROKEN.RCP", "LOCKED.MID"], self.column(1))
        select.select_by_visible_text("inside an archive")
        self.assertEqual(["YUKI.RCP", "KAZE.MID"], self.column(1))
        self.assertEqual(["/music/pc98/ALBUM.LZH", "/music/pc98/ALBUM.LZH/disk2"], self.column(0))
        select.select_by_value("")

        Select(self.driver.find_element(By.ID, "folder")).select_by_value(
            "/music/japanese/さくら集")
        self.assertEqual(["HANA.MM2", "SAKURA.RCP", "SAKURA2.G36", "SAKURA3.SNG"], self.column(1))
        self.driver.find_element(By.ID, "has-notes").click()
        self.assertEqual(["HANA.MM2", "SAKURA.RCP"], self.column(1))
        self.driver.find_element(By.ID, "has-notes").click()
        self.driver.find_element(By.ID, "has-memo").click()
        self.assertEqual(["SAKURA.RCP", "SAKURA2.G36"], self.column(1))

    def test_sort_by_size_then_back(self):
        heading = self.driver.find_element(By.XPATH, "//th[normalize-space()='Size']")
        heading.find_element(By.TAG_NAME, "button").click()
        self.assertEqual("ascending", heading.get_attribute("aria-sort"))
        sizes = [song["size"] for song in SONGS if "size" in song]
        self.assertEqual([str(size) for size in sorted(sizes)], self.column(8)[:len(sizes)])
        heading.find_element(By.TAG_NAME, "button").click()
        self.assertEqual("descending", heading.get_attribute("aria-sort"))
        self.assertEqual([str(size) for size in sorted(sizes, reverse=True)],
                         self.column(8)[:len(sizes)])
        # Unread files have no size: last either way.
        self.assertEqual(["", ""], self.column(8)[len(sizes):])
        self.driver.find_element(By.XPATH, "//th[normalize-space()='Folder']//button").click()
        self.assertEqual([song["name"] for song in by_folder_and_name()], self.column(1))

    def test_every_column_sorts(self):
        for index in range(12):
            with self.subTest(column=index):
                self.driver.find_elements(By.CSS_SELECTOR, "thead th button")[index].click()
                values = self.column(index)
                filled = [value for value in values if value != ""]
                self.assertEqual(values[:len(filled)], filled)  # empty cells last
        self.driver.find_element(By.XPATH, "//th[normalize-space()='Folder']//button").click()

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
        for _ in range(20):  # kind, folder, has a memo, has notes, the headings ...
            self.driver.switch_to.active_element.send_keys(Keys.TAB)
            if self.driver.switch_to.active_element.get_attribute("class") == "name":
                break
        self.assertEqual("SAKURA3.SNG", self.driver.switch_to.active_element.text)
        self.driver.switch_to.active_element.send_keys(Keys.ENTER)
        self.assertIn("ｻｸﾗ行進曲", self.driver.find_element(By.CSS_SELECTOR, "tr.detail").text)
        self.driver.switch_to.active_element.send_keys(Keys.ENTER)

    def test_hostile_texts_stay_text(self):
        self.search("hostile")
        titles = self.column(3)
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

    def test_narrow_window_and_dark_mode(self):
        self.driver.set_window_size(390, 844)
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        width = self.driver.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
        self.assertLessEqual(width[0], width[1])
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
        self.driver.get("about:blank")  # a new fragment alone would not load the page again
        self.driver.get("file://" + os.path.abspath(PAGE) + "#q=%EF%BD%BB%EF%BD%B8%EF%BE%97&open=" +
                        urllib.parse.quote(song["path"]))
        self.assertEqual("ｻｸﾗ", self.driver.find_element(By.ID, "search").get_attribute("value"))
        self.assertEqual(len(matching("ｻｸﾗ")), len(self.column(1)))
        self.assertEqual(f"|{song['memo'][0]}|", self.memo_lines()[1]["text"])

    def test_screenshot(self):
        self.search("さくら")
        self.driver.find_element(By.XPATH, "//button[@class='name'][.='SAKURA.RCP']").click()
        self.driver.set_window_size(1280, 1000)
        self.assertTrue(self.driver.save_screenshot(SCREENSHOT))
        self.driver.find_element(By.XPATH, "//button[@class='name'][.='SAKURA.RCP']").click()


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
            self.assertEqual([[song["folder"], song["name"]] for song in expected],
                             [row[:2] for row in rows])
            self.assertEqual(make_collection.HOSTILE_TITLES[0],
                             next(row[3] for row in rows if row[1] == "HOSTILE0.SNG"))
            self.assertEqual(0, len(driver.find_elements(By.CSS_SELECTOR, "#plain-rows img")))
            self.assertFalse(driver.find_element(By.ID, "songs").is_displayed())
            self.assertFalse(driver.find_element(By.ID, "controls").is_displayed())
            self.assertEqual(f"{len(SONGS)} songs", driver.find_element(By.ID, "count").text)
            self.assertEqual([], [e for e in driver.get_log("browser") if e["level"] == "SEVERE"])
        finally:
            chromium.close()


class ManySongs(unittest.TestCase):
    """Past 3000 songs: batches drawn as the table's end scrolls into view."""

    def test_rows_drawn_as_they_scroll_into_view(self):
        songs = make_collection.bench_collection(3500)
        page = os.path.join(BUILD_DIR, "catalogue_test_many.html")
        lines = "".join(json.dumps(song, ensure_ascii=False) + "\n" for song in songs)
        with open(page, "wb") as out:
            subprocess.run([PAGE_TOOL, "/collection"], input=lines.encode(), stdout=out, check=True)
        chromium = Chromium()
        try:
            driver = chromium.driver

            def drawn(expected):
                # Batches come from the scroll's observer and then a chunk a
                # task: the counts once they are the expected ones, or at the end.
                read = ("const rows = document.getElementById('rows');"
                        "return [rows.querySelectorAll('tr.song').length,"
                        "        rows.querySelectorAll('tr.more').length,"
                        "        rows.hasAttribute('aria-busy')]")
                try:
                    WebDriverWait(driver, 10).until(
                        lambda d: d.execute_script(read) == expected + [False])
                except TimeoutException:
                    pass
                return driver.execute_script(read)[:2]

            driver.get("file://" + os.path.abspath(page))
            self.assertEqual([400, 1], drawn([400, 1]))
            driver.execute_script("document.querySelector('#rows tr.more').scrollIntoView()")
            self.assertEqual([800, 1], drawn([800, 1]))
            # Up to 3000 matching songs, every one is drawn.
            search = driver.find_element(By.ID, "search")
            search.send_keys("archive000")
            self.assertEqual([600, 0], drawn([600, 0]))
            self.assertEqual("600 of 3500 songs shown", driver.find_element(By.ID, "count").text)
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


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
