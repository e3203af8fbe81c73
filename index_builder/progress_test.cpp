#include "index_builder/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/fake/fake_console.h"

namespace index_builder {
namespace {

// The bar as update_progress draws it: every cell from the left, each placed
// on its own.
std::string bar(int cells) {
    std::string text;
    for (int cell = 0; cell < cells; ++cell) {
        text += "\033[11;" + std::to_string(20 + cell) + "Ho";
    }
    return text;
}

TEST(DrawProgressFrame, ScaleBarAndWaitingLine) {
    host::FakeConsole console;
    draw_progress_frame(console);
    // clang-format off
    const std::string expected =
        std::string("\033[10;20H") +
        "0\x81\x93____________________50\x81\x93_____________________100\x81\x93" +  // 0％____________________50％_____________________100％
        "\033[11;10H" +
        "\x90i\x8Ds\x8F\xF3\x91\xD4\x81" "F" +  // 進行状態：
        std::string(50, '.') +
        "\033[12;10H" +
        "\x8D\xEC\x8B\xC6\x82\xC9\x82\xA9\x82\xA9\x82\xE9\x8E\x9E\x8A\xD4\x81" "F\x90\x94\x95" "b\x81`\x82Q\x82O\x95\xAA\x92\xF6\x81@\x81@\x82\xB5\x82\xCE\x82\xE7\x82\xAD\x82\xA8\x91\xD2\x82\xBF\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "D" +  // 作業にかかる時間：数秒～２０分程　　しばらくお待ちください．
        "\r\n";
    // clang-format on
    EXPECT_EQ(expected, console.output);
    EXPECT_EQ("", console.direct);
}

TEST(UpdateProgress, PercentageThenWholeBar) {
    auto state = std::make_unique<IndexBuilderState>();
    state->song_total = 50;
    state->record_number = 4;  // three records written
    host::FakeConsole console;
    update_progress(*state, console);
    // clang-format off
    const std::string expected =
        "\033[12;70H"    // percentage on row 12
        "8.00\x81\x93"   // 4 / 50, at least four characters, ％
        "\r\n"
        "\033[11;20Ho"   // the four cells of 8 %
        "\033[11;21Ho"
        "\033[11;22Ho"
        "\033[11;23Ho"
        "\r\n";
    // clang-format on
    EXPECT_EQ(expected, console.output);
    EXPECT_EQ(1, console.flushes);  // the user sees each update as it happens
}

TEST(UpdateProgress, SequencesAndCap) {
    struct Case {
        const char* name;
        std::int16_t song_total;
        std::int16_t unrecognised_count;
        std::int16_t record_number;
        const char* percent_text;
        int cells;
    };
    const Case cases[] = {
  // Four songs, all recognised: record_number runs 2 to 5 and the cap holds 100.
        {        "4 of 4, first",     4, 0,    2,  "50.00", 25},
        {       "4 of 4, second",     4, 0,    3,  "75.00", 37},
        {        "4 of 4, third",     4, 0,    4, "100.00", 50},
        {       "4 of 4, fourth",     4, 0,    5, "100.00", 50},
 // Three songs, the first unrecognised.
        { "3 of 3, first record",     3, 1,    2, "100.00", 50},
        {"3 of 3, second record",     3, 1,    3, "100.00", 50},
        {              "a third",     3, 0,    1,  "33.33", 16},
        {                "99.99", 10000, 0, 9999,  "99.99", 49},
        {"rounded to two places",  2499, 0,    2,   "0.08",  0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = std::make_unique<IndexBuilderState>();
        state->song_total = c.song_total;
        state->unrecognised_count = c.unrecognised_count;
        state->record_number = c.record_number;
        host::FakeConsole console;
        update_progress(*state, console);
        EXPECT_EQ(
            std::string("\033[12;70H") + c.percent_text + "\x81\x93\r\n" + bar(c.cells) + "\r\n",
            console.output);
    }
}

TEST(FormatPercentage, WritesWhatPrintfWrites) {
    // Every percentage a run of up to 2500 song files can show, ties of the
    // rounding included.
    for (int song_total = 1; song_total <= 2500; song_total += song_total < 300 ? 1 : 37) {
        for (int sum = 2; sum <= song_total + 1; ++sum) {
            float percentage = static_cast<float>(sum) / static_cast<float>(song_total) * 100.0f;
            if (percentage >= 100.0f) {
                percentage = 100.0f;
            }
            char expected[16];
            std::snprintf(expected, sizeof expected, "%04.02f", static_cast<double>(percentage));
            char text[8];
            const std::size_t length = format_percentage(percentage, text);
            ASSERT_EQ(std::string(expected), std::string(text, length))
                << sum << " / " << song_total;
        }
    }
    for (const float tie : {0.125f, 0.375f, 12.125f, 50.625f, 99.995f}) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%04.02f", static_cast<double>(tie));
        char text[8];
        EXPECT_EQ(std::string(expected), std::string(text, format_percentage(tie, text)));
    }
}

}  // namespace
}  // namespace index_builder
