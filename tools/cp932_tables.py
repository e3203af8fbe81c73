#!/usr/bin/env python3
"""Writes the program's code page 932 tables (host/terminal/cp932_tables.h)
from Python's cp932 codec, which follows Microsoft's published mapping, the
one Windows' MultiByteToWideChar(932) uses.

    cp932_tables.py HEADER            write the tables
    cp932_tables.py --check HEADER    fail when HEADER is not what this gives
    cp932_tables.py --codec LIST      write the codec's own mapping, for tests:
                                      "code character" lines for every single
                                      byte and double-byte code it reads, then
                                      "U+character code" for every character
                                      of the Basic Multilingual Plane it writes

Shift-JIS to Unicode is the codec's, for every double-byte code, except
that the single bytes 0x80, 0xA0 and 0xFD to 0xFF (which the codec reads as
U+0080 and private-use characters) stand for nothing, as in every other
Shift-JIS reading.

Unicode to Shift-JIS is the inverse, with Windows' choice where several
codes read as one character: the JIS X 0208 code first, then the NEC row 13
code, then the IBM extension (0xFA40 to 0xFC4B) before the NEC-selected copy
of it (0xED40 to 0xEEFC). Besides, the JIS forms of the characters that
Microsoft reads differently give the code of their Microsoft form, as glibc
gives them, so that a name written with either form is the same DOS name;
reading that code back gives the Microsoft form.

The compositions bring a decomposed character (a kana and U+3099 or U+309A,
as names written on a Mac come) to the one character the code page holds.
"""

import sys
import unicodedata

# JIS form -> Microsoft form.
JIS_FORMS = {
    0x301C: 0xFF5E,  # WAVE DASH -> FULLWIDTH TILDE
    0x2016: 0x2225,  # DOUBLE VERTICAL LINE -> PARALLEL TO
    0x2212: 0xFF0D,  # MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    0x00A2: 0xFFE0,  # CENT SIGN -> FULLWIDTH CENT SIGN
    0x00A3: 0xFFE1,  # POUND SIGN -> FULLWIDTH POUND SIGN
    0x00AC: 0xFFE2,  # NOT SIGN -> FULLWIDTH NOT SIGN
    0x2014: 0x2015,  # EM DASH -> HORIZONTAL BAR
    # JIS X 0201's forms of two ASCII codes, as the PC-98 showed them.
    0x00A5: 0x005C,  # YEN SIGN -> REVERSE SOLIDUS
    0x203E: 0x007E,  # OVERLINE -> TILDE
}

LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
TRAILS = [trail for trail in range(0x40, 0xFD) if trail != 0x7F]
INVALID_SINGLE_BYTES = [0x80, 0xA0, 0xFD, 0xFE, 0xFF]


class MappingError(Exception):
    pass


def decoded(code_bytes):
    try:
        text = code_bytes.decode("cp932")
    except UnicodeDecodeError:
        return None
    if len(text) != 1:
        raise MappingError(f"{code_bytes.hex()} reads as {len(text)} characters")
    return ord(text)


def check_single_bytes():
    """The single bytes are computed, not tabled: make sure the codec still
    reads them as the program does."""
    for byte in range(0x100):
        if byte in LEADS:
            continue
        character = decoded(bytes([byte]))
        if byte < 0x80:
            expected = byte
        elif 0xA1 <= byte <= 0xDF:
            expected = 0xFF61 + byte - 0xA1
        elif byte in INVALID_SINGLE_BYTES:
            continue
        else:
            expected = None
        if character != expected:
            raise MappingError(f"the single byte {byte:02X} reads as {character}")


def rank(code):
    """Windows' preference among the codes of one character: lower first."""
    lead = code >> 8
    if lead == 0x87:
        return 1  # NEC row 13
    if lead >= 0xFA:
        return 2  # IBM extensions
    if lead in (0xED, 0xEE):
        return 3  # NEC-selected IBM extensions
    return 0


def tables():
    check_single_bytes()
    to_unicode = []  # by lead, then trail; 0 for no character
    codes_of = {}
    for lead in LEADS:
        row = []
        for trail in range(0x40, 0xFD):
            character = decoded(bytes([lead, trail])) if trail != 0x7F else None
            if character is not None and (character < 0x80 or character > 0xFFFF):
                raise MappingError(f"{lead:02X}{trail:02X} reads as U+{character:04X}")
            row.append(character or 0)
            if character:
                codes_of.setdefault(character, []).append((lead << 8) | trail)
        to_unicode.append(row)
    from_unicode = {
        character: min(codes, key=lambda code: (rank(code), code))
        for character, codes in codes_of.items()
    }
    for jis, microsoft in JIS_FORMS.items():
        if jis in from_unicode or (microsoft >= 0x80 and microsoft not in from_unicode):
            raise MappingError(f"U+{jis:04X} is no JIS form of U+{microsoft:04X}")
        from_unicode[jis] = from_unicode.get(microsoft, microsoft)
    compositions = []
    for character in sorted(from_unicode):
        parts = unicodedata.normalize("NFD", chr(character))
        if len(parts) == 2 and unicodedata.normalize("NFC", parts) == chr(character):
            compositions.append((ord(parts[0]), ord(parts[1]), character))
        elif len(parts) > 2:
            raise MappingError(f"U+{character:04X} decomposes into {len(parts)} characters")
    return to_unicode, sorted(from_unicode.items()), compositions


def rows(values, per_line):
    lines = []
    for start in range(0, len(values), per_line):
        lines.append("    " + " ".join(values[start : start + per_line]))
    return lines


def header():
    to_unicode, from_unicode, compositions = tables()
    lines = [
        "// Generated by tools/cp932_tables.py from Python's cp932 codec: edit that, not this.",
        "// clang-format off",
        "#ifndef KZR_HOST_CP932_TABLES_H",
        "#define KZR_HOST_CP932_TABLES_H",
        "",
        "#include <cstdint>",
        "",
        "namespace host::cp932_tables {",
        "",
        f"inline constexpr unsigned trail_count = {0xFC - 0x40 + 1};  // 0x40 to 0xFC",
        "",
        "// The character of each double-byte code, 0 for none: by first byte (0x81",
        "// to 0x9F, then 0xE0 to 0xFC), then by second byte from 0x40.",
        f"inline constexpr std::uint16_t to_unicode[{len(to_unicode)} * trail_count] = {{",
    ]
    for lead, row in zip(LEADS, to_unicode):
        lines.append(f"    // {lead:02X}")
        lines += rows([f"0x{character:04X}," for character in row], 12)
    lines += [
        "};",
        "",
        "struct Code {",
        "    std::uint16_t character;",
        "    std::uint16_t code;",
        "};",
        "",
        "// The code of each character beyond ASCII and the half-width katakana,",
        "// by character: two bytes, or one (below 0x100).",
        f"inline constexpr Code from_unicode[{len(from_unicode)}] = {{",
    ]
    lines += rows([f"{{0x{character:04X}, 0x{code:04X}}}," for character, code in from_unicode], 5)
    starts = [sum(1 for character, _ in from_unicode if character >> 8 < page) for page in range(257)]
    lines += [
        "};",
        "",
        "// Where the characters of each block of 256 begin in from_unicode, and",
        "// after the last block its end.",
        "inline constexpr std::uint16_t block_starts[257] = {",
    ]
    lines += rows([f"{start}," for start in starts], 16)
    marks = sorted({mark for _, mark, _ in compositions})
    lines += [
        "};",
        "",
        "// The combining marks of the compositions below, so that a character",
        "// that is none of them is passed at once.",
        f"inline constexpr std::uint16_t marks[{len(marks)}] = {{",
    ]
    lines += rows([f"0x{mark:04X}," for mark in marks], 12)
    lines += [
        "};",
        "",
        "struct Composition {",
        "    std::uint16_t base;",
        "    std::uint16_t mark;",
        "    std::uint16_t composed;",
        "};",
        "",
        "// A character and the combining mark after it that make one character of",
        "// the code page, by base and mark.",
        f"inline constexpr Composition compositions[{len(compositions)}] = {{",
    ]
    ordered = sorted(compositions)
    lines += rows([f"{{0x{b:04X}, 0x{m:04X}, 0x{c:04X}}}," for b, m, c in ordered], 3)
    lines += [
        "};",
        "",
        "}  // namespace host::cp932_tables",
        "",
        "#endif  // KZR_HOST_CP932_TABLES_H",
        "// clang-format on",
        "",
    ]
    return "\n".join(lines)


def codec_list():
    lines = []
    codes = [bytes([byte]) for byte in range(0x100) if byte not in LEADS]
    codes += [bytes([lead, trail]) for lead in LEADS for trail in TRAILS]
    for code in codes:
        character = decoded(code)
        if character is not None:
            lines.append(f"{code.hex().upper()} {character:04X}")
    for character in range(0x10000):
        if 0xD800 <= character <= 0xDFFF:
            continue
        try:
            code = chr(character).encode("cp932")
        except UnicodeEncodeError:
            continue
        lines.append(f"U+{character:04X} {code.hex().upper()}")
    return "\n".join(lines) + "\n"


def main(arguments):
    if arguments[:1] == ["--codec"] and len(arguments) == 2:
        with open(arguments[1], "w", encoding="ascii", newline="\n") as out:
            out.write(codec_list())
        return 0
    check = arguments[:1] == ["--check"]
    if check:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print("usage: cp932_tables.py [--check] HEADER | --codec LIST", file=sys.stderr)
        return 2
    path = arguments[0]
    try:
        text = header()
    except MappingError as error:
        print(f"cp932_tables.py: {error}", file=sys.stderr)
        return 1
    if check:
        with open(path, encoding="utf-8", newline="") as kept:
            if kept.read() != text:
                print(f"cp932_tables.py: {path} is not what the codec gives; make it again with\n"
                      f"    python3 tools/cp932_tables.py {path}", file=sys.stderr)
                return 1
        return 0
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
