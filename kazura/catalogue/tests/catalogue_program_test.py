#!/usr/bin/env python3
"""kazura catalogue run whole on a copy of the sample songs:

    catalogue_program_test.py KAZURA CASE

rows   every song file below the directory is a row holding what
       `kazura show --json` gives of it (a file that is no song or is not
       a DOS name with its reason); -r, --lzh, nothing but the page written
not_regular a FIFO and a link to a device named like songs: rows with the
       reason, nothing blocked
errors a missing DIR, an -o that cannot be written: the reason and status 1
browser the written page parses strictly and opens in headless Chromium
       without a console message, a hostile file name shown as text
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
SAMPLES = os.path.join(REPOSITORY, "examples", "songs")
KAZURA = sys.argv[1]
HOSTILE_NAME = "<img src=x onerror=alert(1)>.mid"
SONG_EXTENSIONS = {"RCP", "R36", "G18", "G36", "MID", "STD", "MFF", "SNG", "MM2", "MM3", "MCP",
                   "SSW"}


def kazura(*arguments, cwd):
    result = subprocess.run([KAZURA, *arguments], cwd=cwd, capture_output=True, timeout=120)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def page_rows(path):
    """The rows of the page, each with its path as given to the catalogue."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    # The rows stand in elements of a few thousand, the first naming the
    # fields, each with the folders and roots its rows are the first to name.
    elements = [json.loads(found) for found in re.findall(
        r'<script type="application/json" class="song-rows">(.*?)</script>', text, re.S)]
    data = {"fields": elements[0]["fields"]}
    for name in ("rows", "folders", "roots"):
        data[name] = [item for element in elements for item in element[name]]
    rows = []
    for values in data["rows"]:
        row = {name: value for name, value in zip(data["fields"], values) if value is not None}
        root, place = data["folders"][row.pop("folder")]
        row["path"] = "/".join(part for part in (data["roots"][root][0], place, row["name"])
                               if part)
        rows.append(row)
    return rows


def as_the_page_holds(shown):
    """kazura show --json of a song as the page keeps it: the texts without
    their exact bytes, the path alone for the folder, no DOS name where it is
    the host name, no empty companions, the blanks that end a memo line left
    to the box."""
    row = {key: value for key, value in shown.items()
           if not key.endswith("_bytes") and key not in ("folder", "folder_error")}
    if row.get("dos_name") == row["name"]:
        del row["dos_name"]
    if row.get("companions") == []:
        del row["companions"]
    if "memo" in row:
        row["memo"] = [line.rstrip(" ") for line in row["memo"]]
    return row


def tree_state(top):
    """Every file and directory below `top` with its bytes and times."""
    state = {}
    for directory, directories, files in os.walk(top):
        for name in directories + files:
            path = os.path.join(directory, name)
            status = os.lstat(path)
            content = open(path, "rb").read() if os.path.isfile(path) else None
            state[path] = (status.st_mode, status.st_mtime_ns, content)
    return state


class Catalogue(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kazura-catalogue-")
        self.songs = os.path.join(self.work, "songs")
        shutil.copytree(SAMPLES, self.songs)
        below = os.path.join(self.songs, "more", "さくら")
        os.makedirs(below)
        shutil.copy(os.path.join(SAMPLES, "SAKURA.RCP"), below)
        shutil.copy(os.path.join(SAMPLES, "FURUSATO.MID"), os.path.join(below, HOSTILE_NAME))
        shutil.copy(os.path.join(SAMPLES, "SAKURA.RCP"), os.path.join(below, "sakura.rcp"))
        os.makedirs(os.path.join(self.songs, ".hidden"))
        shutil.copy(os.path.join(SAMPLES, "SAKURA.RCP"), os.path.join(self.songs, ".hidden"))

    def tearDown(self):
        shutil.rmtree(self.work)

    def song_files(self, recursive, lzh):
        found = []
        for directory, directories, files in os.walk(self.songs):
            directories[:] = [d for d in directories if not d.startswith(".")]
            if not recursive and directory != self.songs:
                continue
            for name in files:
                extension = name.rsplit(".", 1)[-1].upper()
                if extension in SONG_EXTENSIONS or (lzh and extension == "LZH"):
                    found.append(os.path.join(directory, name))
        return sorted(found)

    def test_rows(self):
        before = tree_state(self.songs)
        page = os.path.join(self.work, "out", "page.html")
        os.makedirs(os.path.dirname(page))
        status, out, err = kazura("catalogue", "-r", "-o", page, "songs", cwd=self.work)
        self.assertEqual((0, "", f"kazura: 3 folders, 16 songs, 2 problems; {page} written\n"),
                         (status, out, err))
        self.assertEqual((0, "", ""), kazura("catalogue", "-rq", "-o", page, "songs",
                                             cwd=self.work))
        self.assertEqual(before, tree_state(self.songs))
        self.assertEqual(["page.html"], os.listdir(os.path.dirname(page)))
        rows = page_rows(page)
        expected_files = self.song_files(recursive=True, lzh=False)
        self.assertEqual(sorted(os.path.relpath(f, self.work) for f in expected_files),
                         sorted(row["path"] for row in rows))
        # Each row is what kazura show gives of the file.
        for row in rows:
            with self.subTest(path=row["path"]):
                _, shown, _ = kazura("show", "--json", row["path"], cwd=self.work)
                # The page shows the texts; the exact bytes are for scripts.
                expected = as_the_page_holds(json.loads(shown))
                self.assertEqual(expected, {key: value for key, value in row.items()
                                            if key not in ("unseen", "left_out")})
        reasons = {row["name"]: row.get("error") for row in rows}
        self.assertEqual("not a song of a known kind", reasons["BROKEN.MID"])
        self.assertEqual("not an 8.3 name", reasons[HOSTILE_NAME])
        self.assertIsNone(reasons["SAKURA.RCP"])
        # What DOS makes of the names: one it never sees, one twin of another.
        unseen = {row["path"]: row["unseen"] for row in rows if "unseen" in row}
        twins = {"SAKURA.RCP": "sakura.rcp", "sakura.rcp": "SAKURA.RCP"}
        self.assertEqual(2, len(unseen), unseen)
        self.assertEqual("not an 8.3 name", unseen.pop("songs/more/さくら/" + HOSTILE_NAME))
        [(path, reason)] = unseen.items()
        name = os.path.basename(path)
        self.assertEqual(("songs/more/さくら", f"a twin of {twins[name]}"),
                         (os.path.dirname(path), reason))

        # Without -r only the directory itself; --lzh (--archives) gives the songs
        # inside the archives too, and an archive without one a row that says
        # so; the page goes to catalogue.html by default.
        with zipfile.ZipFile(os.path.join(self.songs, "EMPTY.ZIP"), "w") as empty:
            empty.writestr("README.TXT", "no song here")
        status, _, _ = kazura("catalogue", "--lzh", cwd=self.songs)
        self.assertEqual(0, status)
        rows = page_rows(os.path.join(self.songs, "catalogue.html"))
        self.assertEqual(sorted([os.path.basename(f) for f in self.song_files(False, False)] +
                                ["EMPTY.ZIP", "ODE.MID"]),
                         sorted(row["name"] for row in rows))
        inside = next(row for row in rows if row["name"] == "ODE.MID")
        self.assertEqual(("./ODE.LZH", "ODE.MID", "-lh0-", "Ode to Joy"),
                         (inside["archive"], inside["member"], inside["method"], inside["title"]))
        # Its folder the path through the archive.
        self.assertEqual("./ODE.LZH/ODE.MID", inside["path"])
        empty = next(row for row in rows if row["name"] == "EMPTY.ZIP")
        self.assertEqual(("ZIP", "no song inside"), (empty["kind_name"], empty["title"]))
        os.remove(os.path.join(self.songs, "EMPTY.ZIP"))

    def test_left_out(self):
        # More songs than an index holds, of several kinds, some no song at
        # all, some with notes, a pair of twins and archives among them: the
        # page marks those that kazura index reports left out, and no others,
        # and every row is still what kazura show gives, in the order of the
        # host names.
        many = os.path.join(self.work, "many")
        os.makedirs(many)
        kinds = [("FURUSATO.MID", "MID"), ("SAKURA.RCP", "RCP"), ("OGAWA.STD", "STD"),
                 ("moon.mid", "mid")]
        for number in range(850):
            sample, extension = kinds[number % len(kinds)]
            if number % 40 == 9:
                sample = "BROKEN.MID"
            shutil.copy(os.path.join(SAMPLES, sample),
                        os.path.join(many, f"S{number:04}.{extension}"))
            if number % 100 == 1:
                shutil.copy(os.path.join(SAMPLES, "SAKURA.DOC"),
                            os.path.join(many, f"S{number:04}.DOC"))
        shutil.copy(os.path.join(SAMPLES, "SAKURA.RCP"), os.path.join(many, "TWIN.RCP"))
        shutil.copy(os.path.join(SAMPLES, "SAKURA.RCP"), os.path.join(many, "twin.rcp"))
        for archive in ("ODE.LZH", "ZZ.LZH"):
            shutil.copy(os.path.join(SAMPLES, "ODE.LZH"), os.path.join(many, archive))
        listed = sorted(os.listdir(many))
        status, out, _ = kazura("index", "--json", "-n", "--lzh", "many", cwd=self.work)
        self.assertEqual(0, status)
        reported = sorted(entry["name"] for entry in json.loads(out)["left_out"])
        self.assertGreater(len(reported), 20)
        status, _, _ = kazura("catalogue", "--lzh", "-o", "page.html", "many", cwd=self.work)
        self.assertEqual(0, status)
        rows = page_rows(os.path.join(self.work, "page.html"))
        songs = [name for name in listed if not name.endswith((".DOC", ".LZH"))]
        self.assertEqual(sorted(songs + ["ODE.MID", "ODE.MID"]), sorted(row["name"] for row in rows))
        self.assertEqual(reported, sorted(row["name"] for row in rows if row.get("left_out")))
        # In the order of the host names, an archive's songs in its place.
        self.assertEqual([name for name in listed if not name.endswith(".DOC")],
                         [os.path.basename(row.get("archive", row["path"])) for row in rows])
        _, shown, _ = kazura("show", "--json", *(row["path"] for row in rows), cwd=self.work)
        shown = [as_the_page_holds(json.loads(line)) for line in shown.splitlines()]
        self.assertEqual(shown, [{key: value for key, value in row.items()
                                  if key not in ("unseen", "left_out")} for row in rows])
        self.assertEqual("a twin of twin.rcp",
                         next(row for row in rows if row["name"] == "TWIN.RCP")["unseen"])
        self.assertEqual(listed, sorted(os.listdir(many)))  # nothing written there

    @unittest.skipUnless(hasattr(os, "mkfifo"), "no FIFOs here")
    def test_not_regular(self):
        # A FIFO and a link to a device named like songs are rows that say
        # why, as show says it; the FIFO is never opened, so nothing waits.
        odd = os.path.join(self.work, "odd")
        os.makedirs(odd)
        os.mkfifo(os.path.join(odd, "SONG.RCP"))
        os.symlink("/dev/null", os.path.join(odd, "X.MID"))
        status, out, err = kazura("catalogue", "-o", "page.html", "odd", cwd=self.work)
        self.assertEqual((0, "", "kazura: 1 folder, 2 songs, 2 problems; page.html written\n"),
                         (status, out, err))
        rows = sorted(page_rows(os.path.join(self.work, "page.html")), key=lambda r: r["name"])
        self.assertEqual([{"path": "odd/SONG.RCP", "name": "SONG.RCP",
                           "error": "not a regular file"},
                          {"path": "odd/X.MID", "name": "X.MID", "error": "not a regular file"}],
                         rows)
        for row in rows:
            _, shown, _ = kazura("show", "--json", row["path"], cwd=self.work)
            self.assertEqual(as_the_page_holds(json.loads(shown)), row)

    def test_errors(self):
        status, _, err = kazura("catalogue", "-o", "page.html", "songs", "missing",
                                cwd=self.work)
        self.assertEqual(1, status)
        self.assertEqual("kazura: missing: No such file or directory\n"
                         "kazura: 1 folder, 13 songs, 2 problems; page.html written\n", err)
        self.assertTrue(page_rows(os.path.join(self.work, "page.html")))  # the rest still done
        status, _, err = kazura("catalogue", "-o", "no/such/page.html", "songs", cwd=self.work)
        self.assertEqual(1, status)
        self.assertTrue(err.startswith("kazura: no/such/page.html: "), err)
        status, _, err = kazura("catalogue", "--no-such-option", cwd=self.work)
        self.assertEqual(2, status)

    def test_browser(self):
        import html5lib
        from selenium.webdriver.common.by import By
        from browser import Chromium

        status, _, _ = kazura("catalogue", "-r", "songs", cwd=self.work)
        self.assertEqual(0, status)
        page = os.path.join(self.work, "catalogue.html")
        parser = html5lib.HTMLParser(strict=True)
        with open(page, "rb") as source:
            parser.parse(source.read())
        self.assertEqual([], parser.errors)
        chromium = Chromium()
        try:
            driver = chromium.driver
            driver.get("file://" + page)
            names = driver.execute_script(
                "return Array.from(document.querySelectorAll('#rows tr.song button.name'),"
                " (button) => button.textContent)")
            self.assertEqual(len(page_rows(page)), len(names))
            self.assertIn(HOSTILE_NAME, names)
            self.assertEqual(0, len(driver.find_elements(By.CSS_SELECTOR, "#rows img")))
            driver.find_element(By.ID, "search").send_keys("さくら")
            driver.find_element(By.XPATH, "//button[@class='name'][.='SAKURA.RCP']").click()
            lines = driver.execute_script(
                "return Array.from(document.querySelectorAll('.detail .memo-line'),"
                " (line) => line.lastElementChild.getBoundingClientRect().right)")
            self.assertEqual(14, len(lines))
            self.assertEqual(1, len(set(lines)))
            self.assertEqual([], driver.get_log("browser"))
        finally:
            chromium.close()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
