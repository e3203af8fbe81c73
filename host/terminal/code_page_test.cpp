#include "host/terminal/code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/terminal/iconv_text.h"
#include "host/terminal/shift_jis.h"

namespace host {
namespace {

TEST(HostToDosText, ConvertsUtf8WithNonAsciiToCodePage932ComposedFirst) {
    struct Case {
        const char* name;
        std::string host_text;
        bool converts;
        std::string dos_text;
    };
    const Case cases[] = {
        {                    "ASCII",              "/home/ann/songs",  true,"/home/ann/songs"                                                                            },
        {                    "kanji", "\xE6\x9B\xB2\xE5\x90\x8D.rcp",  true, "\x8B\xC8\x96\xBC.rcp"}, // 曲名.rcp
        {              "NEC special",                 "\xE2\x91\xA0",  true,             "\x87\x40"}, // ①
        {      "half-width katakana",                 "\xEF\xBD\xB1",  true,                 "\xB1"}, // ｱ
        {          "Shift-JIS bytes",                 "\x83\x5C.txt",  true,         "\x83\x5C.txt"}, // not UTF-8
        {           "overlong slash",                     "\xC0\xAF",  true,             "\xC0\xAF"}, // not UTF-8
        {        "no Shift-JIS form",                     "\xC3\xA9", false,                     ""}, // é
        {              "katakana de", "\xE3\x83\x86\xE3\x82\x99.RCP",  true,
         "\x83\x66.RCP"                                                                            }, // テ U+3099, as a Mac writes it
        {              "hiragana pa",     "\xE3\x81\xAF\xE3\x82\x9A",  true,             "\x82\xCF"}, // は U+309A
        {              "katakana vu",     "\xE3\x82\xA6\xE3\x82\x99",  true,             "\x83\x94"}, // ウ U+3099
        {         "composed already",                 "\xE3\x83\x87",  true,             "\x83\x66"}, // デ
        {"mark on a base without it",     "\xE3\x81\x82\xE3\x82\x99", false,                     ""}, // あ U+3099
        {                "lone mark",                 "\xE3\x82\x99", false,                     ""},
        {              "cyrillic yo",             "\xD0\x95\xCC\x88",  true,             "\x84\x46"}, // Е U+0308
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dos_text;
        EXPECT_EQ(c.converts, host_to_dos_text(c.host_text, dos_text));
        if (c.converts) {
            EXPECT_EQ(c.dos_text, dos_text);
        }
    }
}

TEST(Utf8ToCp932, SubstitutesCharactersWithoutAFormOrFailsWhole) {
    std::string out = "kept";
    EXPECT_TRUE(utf8_to_cp932("/a\xC3\xA9/\xE6\x9B\xB2", out, "?"));  // /aé/曲
    EXPECT_EQ("kept/a?/\x8B\xC8", out);
    out = "kept";
    EXPECT_FALSE(utf8_to_cp932("/a\xC3\xA9/\xE6\x9B\xB2", out));
    EXPECT_EQ("kept", out);
    out.clear();
    EXPECT_TRUE(utf8_to_cp932(std::string("\0\x7F", 2), out));  // every ASCII code, NUL too
    EXPECT_EQ(std::string("\0\x7F", 2), out);
}

TEST(IsValidUtf8, RefusesMalformedSequences) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {           "plain",  true},
        {    "\xE6\x9B\xB2",  true},
        {"\xF0\x9F\x8E\xB5",  true},
        {        "\xE6\x9B", false},
        {        "\xC0\xAF", false},
        {    "\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {            "\x80", false},
        {    "\xE6\x9B\x41", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, is_valid_utf8(c.text));
    }
}

// One character as UTF-8.
std::string utf8_of(char32_t code) {
    std::string out;
    append_utf8(code, out);
    return out;
}

// The character a code page 932 code reads as, 0 for none.
char32_t read_code(std::uint16_t code) {
    std::string bytes;
    if (code >= 0x100) {
        bytes.push_back(static_cast<char>(code >> 8));
    }
    bytes.push_back(static_cast<char>(code & 0xFF));
    std::string utf8;
    if (!cp932_to_utf8(bytes, utf8)) {
        return 0;
    }
    std::size_t at = 0;
    const long character = next_utf8(utf8, at);
    return at == utf8.size() && character >= 0 ? static_cast<char32_t>(character) : 0;
}

// The code a character writes as, -1 for none.
long written_code(char32_t character) {
    std::string bytes;
    if (!utf8_to_cp932(utf8_of(character), bytes)) {
        return -1;
    }
    long code = 0;
    for (const char c : bytes) {
        code = (code << 8) | static_cast<unsigned char>(c);
    }
    return bytes.size() <= 2 ? code : -2;
}

bool is_single_byte_code(unsigned code) { return code < 0x100; }

#ifdef KZR_CP932_CODEC_LIST
// Python's cp932 codec follows Microsoft's mapping; the tables keep it but for
// the bytes that stand for nothing, the JIS forms, and Windows' choice among
// the codes of one character.
TEST(Cp932Tables, AgreeWithPythonsCodecOnEveryCode) {
    std::ifstream list(KZR_CP932_CODEC_LIST);
    ASSERT_TRUE(list) << KZR_CP932_CODEC_LIST;
    std::map<unsigned, char32_t> codec_reads;
    std::map<char32_t, unsigned> codec_writes;
    std::string left;
    std::string right;
    while (list >> left >> right) {
        if (left.rfind("U+", 0) == 0) {
            codec_writes[static_cast<char32_t>(std::stoul(left.substr(2), nullptr, 16))] =
                static_cast<unsigned>(std::stoul(right, nullptr, 16));
        } else {
            codec_reads[static_cast<unsigned>(std::stoul(left, nullptr, 16))] =
                static_cast<char32_t>(std::stoul(right, nullptr, 16));
        }
    }
    ASSERT_GT(codec_reads.size(), 9000u);
    const std::set<unsigned> nothing = {0x80, 0xA0, 0xFD, 0xFE, 0xFF};
    for (unsigned code = 0; code < 0x10000; ++code) {
        const unsigned lead = code >> 8;
        const bool single = is_single_byte_code(code);
        if (!single && !is_lead_byte(static_cast<unsigned char>(lead))) {
            continue;
        }
        if (single && is_lead_byte(static_cast<unsigned char>(code))) {
            continue;
        }
        const auto found = codec_reads.find(code);
        const char32_t expected =
            found == codec_reads.end() || nothing.count(code) != 0 ? 0 : found->second;
        ASSERT_EQ(expected, read_code(static_cast<std::uint16_t>(code))) << std::hex << code;
    }
    const std::set<char32_t> jis_forms = {0x2014, 0x00A5, 0x203E};
    const std::set<char32_t> of_nothing = {0x0080, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3};
    for (char32_t character = 0; character < 0x10000; ++character) {
        if (character >= 0xD800 && character <= 0xDFFF) {
            continue;
        }
        SCOPED_TRACE(static_cast<unsigned>(character));
        const auto found = codec_writes.find(character);
        const long code = written_code(character);
        if (of_nothing.count(character) != 0) {
            EXPECT_EQ(-1, code);
        } else if (jis_forms.count(character) != 0) {
            EXPECT_NE(-1, code);
            EXPECT_EQ(found, codec_writes.end());
        } else if (found == codec_writes.end()) {
            ASSERT_EQ(-1, code);
        } else if (static_cast<long>(found->second) != code) {
            // Python writes the NEC-selected copy of an IBM extension where
            // Windows writes the IBM one.
            const unsigned python_lead = found->second >> 8;
            ASSERT_TRUE(python_lead == 0xED || python_lead == 0xEE) << std::hex << found->second;
            ASSERT_GE(code >> 8, 0xFA) << std::hex << code;
            ASSERT_EQ(character, read_code(static_cast<std::uint16_t>(code)));
        }
    }
}
#endif

TEST(Cp932Tables, EveryCodeComesBackAsACodeOfItsCharacter) {
    for (unsigned code = 0x20; code < 0x10000; ++code) {
        const char32_t character = read_code(static_cast<std::uint16_t>(code));
        if (character == 0 || (is_single_byte_code(code) && code >= 0x80 && code < 0xA1)) {
            continue;
        }
        const long written = written_code(character);
        ASSERT_GE(written, 0) << std::hex << code;
        ASSERT_EQ(character, read_code(static_cast<std::uint16_t>(written))) << std::hex << code;
    }
}

TEST(Cp932Tables, CharactersOfTwoFormsAndCodesOfOneCharacterMapAsWindowsMapsThem) {
    struct Case {
        const char* name;
        char32_t character;
        unsigned written;            // the code the character writes as
        std::vector<unsigned> read;  // codes that read as the character
    };
    const Case cases[] = {
        {                                  "fullwidth tilde",0xFF5E, 0x8160, {0x8160}                                                                             },
        {                                        "wave dash", 0x301C, 0x8160,                       {}},
        {                                      "parallel to", 0x2225, 0x8161,                 {0x8161}},
        {                             "double vertical line", 0x2016, 0x8161,                       {}},
        {                           "fullwidth hyphen-minus", 0xFF0D, 0x817C,                 {0x817C}},
        {                                       "minus sign", 0x2212, 0x817C,                       {}},
        {                                   "horizontal bar", 0x2015, 0x815C,                 {0x815C}},
        {                                          "em dash", 0x2014, 0x815C,                       {}},
        {                                        "cent sign", 0x00A2, 0x8191,                       {}},
        {                                       "pound sign", 0x00A3, 0x8192,                       {}},
        {                                         "not sign", 0x00AC, 0x81CA,                       {}},
        {   "fullwidth not sign: JIS, NEC-selected IBM, IBM",
         0xFFE2, 0x81CA,
         {0x81CA, 0xEEF9, 0xFA54}                                                                     },
        {                                         "yen sign", 0x00A5,   0x5C,                       {}},
        {                                         "overline", 0x203E,   0x7E,                       {}},
        {          "approximately equal: JIS and NEC row 13", 0x2252, 0x81E0,         {0x81E0, 0x8790}},
        {                 "because: JIS, NEC row 13 and IBM", 0x2235, 0x81E6, {0x81E6, 0x879A, 0xFA5B}},
        {            "roman numeral one: NEC row 13 and IBM", 0x2160, 0x8754,         {0x8754, 0xFA4A}},
        {"small roman numeral one: NEC-selected IBM and IBM", 0x2170, 0xFA40,         {0xEEEF, 0xFA40}},
        {                    "a kanji of the IBM extensions", 0x7E8A, 0xFA5C,         {0xED40, 0xFA5C}},
        {                                "circled digit one", 0x2460, 0x8740,                 {0x8740}},
        {                                      "private use", 0xE000, 0xF040,                 {0xF040}},
        {                              "half-width katakana", 0xFF71,   0xB1,                   {0xB1}},
        {                                        "backslash",   0x5C,   0x5C,                   {0x5C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<long>(c.written), written_code(c.character));
        for (const unsigned code : c.read) {
            EXPECT_EQ(c.character, read_code(static_cast<std::uint16_t>(code))) << std::hex << code;
        }
    }
    for (const unsigned code : {0x80u, 0xA0u, 0xFDu, 0xFEu, 0xFFu, 0x8540u, 0x81u}) {
        EXPECT_EQ(0u, read_code(static_cast<std::uint16_t>(code))) << std::hex << code;
    }
}

TEST(Utf8ToEucJp, WritesJisX0208AndHalfWidthKatakanaOnly) {
    struct Case {
        const char* name;
        std::string utf8;
        bool converts;
        std::string euc_jp;
    };
    const Case cases[] = {
        {                   "ASCII",                 "Ver 1.00",  true, "Ver 1.00"},
        {        "kanji of level 1",             "\xE4\xBA\x9C",  true, "\xB0\xA1"}, // 亜
        {"last kanji of JIS X 0208",             "\xE7\x86\x99",  true, "\xF4\xA6"}, // 熙
        {       "ideographic space",             "\xE3\x80\x80",  true, "\xA1\xA1"},
        {         "fullwidth tilde",             "\xEF\xBD\x9E",  true, "\xA1\xC1"}, // ～
        {                "not sign",             "\xEF\xBF\xA2",  true, "\xA2\xCC"}, // ￢
        {     "half-width katakana",             "\xEF\xBD\xB1",  true, "\x8E\xB1"}, // ｱ
        {         "decomposed kana", "\xE3\x83\x86\xE3\x82\x99",  true, "\xA5\xC7"}, // デ
        {              "NEC row 13",             "\xE2\x91\xA0", false,         ""}, // ①
        {           "IBM extension",             "\xE7\xBA\x8A", false,         ""}, // 纊
        {             "private use",             "\xEE\x80\x80", false,         ""},
        {   "no code page 932 form",                 "\xC3\xA9", false,         ""}, // é
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "kept";
        EXPECT_EQ(c.converts, utf8_to_euc_jp(c.utf8, out));
        EXPECT_EQ("kept" + c.euc_jp, out);
    }
}

#ifdef __linux__
// The tables are the program's own: converting loads no module of the C
// library, which a statically linked program could not load.
TEST(HostToDosText, LoadsNoConversionModule) {
    std::string dos_text;
    ASSERT_TRUE(host_to_dos_text("\xE6\x9B\xB2", dos_text));
    std::string utf8;
    ASSERT_TRUE(cp932_to_utf8(dos_text, utf8));
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    EXPECT_EQ(std::string::npos, text.str().find("gconv"));
}
#endif

}  // namespace
}  // namespace host
