// The conversion of a table of UTF-8 texts into code page 932, checked on
// the bytes the compiler makes of the generated header.
#include "texts/texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePageTexts, GiveTheShiftJisBytes) {
    // clang-format off
    EXPECT_EQ(std::string("\x83\x5C\x95\x5C\x94\x5C\\"), texts::backslash_trail_text);
    EXPECT_EQ(std::string("\x8E\x8E" "0" "\x82\x60" "b" "\x82\x51"), texts::digit_after_text);
    EXPECT_EQ(std::string("\x81\x60\x81\x7C\x87\x40\xB2\xCD\xDE\xDD\xC4"), texts::own_forms_text);
    EXPECT_EQ(std::string("KZR_INDX.IDX\t\"%s\"\r\n\x81\x40\a"), texts::joined_lines);
    // clang-format on
}

}  // namespace
