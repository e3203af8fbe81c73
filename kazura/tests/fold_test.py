#!/usr/bin/env python3
"""kazura find's folding against the catalogue page's own, run in headless
Chromium: on every character, and on texts where characters join (a kana
and its voicing mark, a letter and its accent, Hangul letters).

    fold_test.py FOLD_TOOL CATALOGUE_PAGE_TOOL
"""

import os
import subprocess
import sys
import tempfile

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPOSITORY, "kazura", "catalogue", "tests"))
from browser import Chromium  # noqa: E402

FOLD_TOOL, PAGE_TOOL = sys.argv[1:3]

TEXTS = ["ｶﾞｯｺｳ", "ﾊﾟﾋﾟﾌﾟ", "か\u3099", "ウ\u3099", "e\u0301", "E\u0323\u0302",
         "\u1100\u1161\u11a8", "ΑΣ ΟΔΟΣ", "ＳＡＫＵＲＡ さくら サクラ ｻｸﾗ", "㍿ ﬁ Ⅻ ①",
         "İstanbul", "ß ẞ", "a\ufffdb"]

SCRIPT = """
const characters = [];
for (let code = 1; code <= 0x10ffff; code++) {
    if (code < 0xd800 || code > 0xdfff) {
        characters.push(String.fromCodePoint(code));
    }
}
return [characters.map(fold), arguments[0].map(fold)];
"""


def main():
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "page.html")
        with open(page, "wb") as out:
            subprocess.run([PAGE_TOOL], input=b"", stdout=out, check=True)
        chromium = Chromium()
        try:
            chromium.driver.set_script_timeout(240)
            chromium.driver.get("file://" + page)
            page_folds, page_texts = chromium.driver.execute_script(SCRIPT, TEXTS)
        finally:
            chromium.close()
    codes = [code for code in range(1, 0x110000) if not 0xD800 <= code <= 0xDFFF]
    texts = [chr(code) for code in codes] + TEXTS
    result = subprocess.run([FOLD_TOOL], input="\0".join(texts).encode() + b"\0",
                            capture_output=True, check=True)
    ours = result.stdout.decode("utf-8").split("\0")[:-1]
    differing = [f"U+{code:04X}: page {page!r}, find {find!r}"
                 for code, page, find in zip(codes, page_folds, ours) if page != find]
    differing += [f"{text!r}: page {page!r}, find {find!r}"
                  for text, page, find in zip(TEXTS, page_texts, ours[len(codes):]) if page != find]
    if len(ours) != len(texts) or len(page_folds) != len(codes) or differing:
        print(f"{len(differing)} differ:", *differing[:40], sep="\n")
        return 1
    print(f"the same folding on {len(codes)} characters and {len(TEXTS)} texts")
    return 0


if __name__ == "__main__":
    sys.exit(main())
