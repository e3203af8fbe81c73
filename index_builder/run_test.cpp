#include "index_builder/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/fake_console.h"
#include "host/fake_dos_files.h"
#include "index_builder/test_listing.h"

namespace index_builder {
namespace {

using namespace std::string_literals;

// The screen pieces of a run as they leave standard output (LF as CR LF).
// clang-format off
const std::string cursor_off = "\033[>5h";
const std::string cursor_on = "\033[>5l";

const std::string banner =
    "\033[2J"                                       // clear the screen
    "\033[45m"                                      // magenta background
    "\x82l\x82`\x82j\x82" "d \x82j\x82y\x82q\x82h\x82" "c\x82w \x82r\x82\x99\x82\x93\x82\x94\x82\x85\x82\x8D Ver "  // ＭＡＫＥ ＫＺＲＩＤＸ Ｓｙｓｔｅｍ Ver
    "0.02a \x8E\x8E"                                // 0.02a 試
    " (C) 2026 Kazura developers\r\n"               // the notice of rights
    "\033[37m";

const std::string option_list =
    "\a\r\n"
    "\033[31;5m\r\n"
    "\x83I\x83v\x83V\x83\x87\x83\x93\r\n"          // オプション
    "\t\t\x81@\x81^\x82k\x81@\x81" "E\x81" "E\x81" "E\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x8C\x9F\x8D\xF5\x82\xB7\x82\xE9\x81" "D\r\n"  // 　／Ｌ　・・・ＬＺＨファイル検索する．
    "\t\t\x8Ew\x92\xE8\x82\xC8\x82\xB5\x81" "E\x81" "E\x81" "E\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x8C\x9F\x8D\xF5\x82\xB5\x82\xC8\x82\xA2\x81" "D\r\n"  // 指定なし・・・ＬＺＨファイル検索しない．
    "\033[37m\r\n"
    "\r\n\r\n";

const std::string press_a_key =
    "\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "D\r\n";  // 何かキーを押してください．

const std::string lzh_notice =
    "\033[31;5m\033[20;0H"                          // red, blinking, row 20
    "\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8C\x9F\x8D\xF5\x82\xF0\x97}\x90\xA7\x82\xB7\x82\xE9\x83I\x83v\x83V\x83\x87\x83\x93\x82\xAA\x82\xC8\x82\xA2\x82\xCC\x82\xC5\r\n"  // ＬＺＨファイルを検索を抑制するオプションがないので
    "\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8C\x9F\x8D\xF5\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81" "D\r\n"  // ＬＺＨファイルを検索しません．
    "\033[37m\r\n" +
    press_a_key;

const std::string missing_notice =
    "\033[41;5m\033[20;0H"                          // red background, blinking, row 20
    "KZR_INDX.IDX"
    "\x82\xAA\x83J\x83\x8C\x83\x93\x83g\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xA9\x82\xE7\x8C\x9F\x8Fo\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "D\r\n"  // がカレントディレクトリから検出できません．
    "\a\033[37m"
    "\x8B\xAD\x90\xA7\x8D\xEC\x90\xAC\x82\xF0\x8Ds\x82\xA2\x82\xDC\x82\xB7\x81" "D"  // 強制作成を行います．
    + std::string(22, ' ') + "\r\n" +
    press_a_key +
    std::string(26, ' ') + "\r\n";

const std::string prompt =
    "\033[2;0H"
    "KZR_INDX.IDX"
    "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H(y/[n])";  // を作成しますか？(y/[n])

const std::string refusal =
    "\033[37m"
    "n\r\n"                                         // the answer, whatever the key
    "KZR_INDX.IDX"
    "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xC8\x82\xA2\x82\xCC\x82\xC5\x8B\xAD\x90\xA7\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81" "D\r\n";  // を作成しないので強制終了します．

std::string work_start(const std::string& directory) {
    std::string blank_rows;
    for (int row = 20; row <= 23; ++row) {
        blank_rows += std::string(60, ' ') + "\r\n";
    }
    return "y\tKZR_INDX.IDX"
           "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x81" "D\r\n"  // を作成します．
           "\033[20;0H" + blank_rows +                                      // the notices blanked
           "\033[37;5m\033[3;0H"
           "\x82h\x82m\x82" "c\x82" "d\x82w\x83t\x83@\x83" "C\x83\x8B\x8D\xEC\x90\xAC\x92\x86\x81" "D\r\n"  // ＩＮＤＥＸファイル作成中．
           "\033[3;30H\033[31m" + directory + "\033[37;5m\r\n"
           "\a\033[37m"
           "\r\n\r\n";
}

const std::string progress_frame =
    "\033[10;20H0\x81\x93____________________50\x81\x93_____________________100\x81\x93"  // 0％____________________50％_____________________100％
    "\033[11;10H\x90i\x8Ds\x8F\xF3\x91\xD4\x81" "F"  // 進行状態：
    ".................................................."
    "\033[12;10H\x8D\xEC\x8B\xC6\x82\xC9\x82\xA9\x82\xA9\x82\xE9\x8E\x9E\x8A\xD4\x81" "F\x90\x94\x95" "b\x81`\x82Q\x82O\x95\xAA\x92\xF6\x81@\x81@\x82\xB5\x82\xCE\x82\xE7\x82\xAD\x82\xA8\x91\xD2\x82\xBF\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "D\r\n";  // 作業にかかる時間：数秒～２０分程　　しばらくお待ちください．

const std::string indexing_start =
    "\033[37;5m\033[4;0H"
    "\x8A" "e\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83" "f\x81[\x83^\x82\xF0\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x89\xBB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "D\r\n"  // 各ファイルのデータをインデックス化しています．
    "\a\033[37m";

const std::string indexing_end =
    "\033[37;5m\033[4;0H"
    "\x8A" "e\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83" "f\x81[\x83^\x82\xF0\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x82\xF0\x89\xBB\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "D\r\n"  // 各ファイルのデータをインデックスを化終了しました．
    "\a\033[37m";

const std::string completion =
    "\033[3;0H"
    "\x82h\x82m\x82" "c\x82" "d\x82w\x83t\x83@\x83" "C\x83\x8B\x8D\xEC\x90\xAC\x8FI\x97\xB9\x81" "D"  // ＩＮＤＥＸファイル作成終了．
    "\033[37m\r\n"
    "\a"                                            // two bells
    "\a";

const std::string overflow_message =
    "\033[20;0H"
    "KZR_IDX.EXE \x82\xCC\x83T\x83|\x81[\x83g\x90\x94\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7\r\n";  // のサポート数を超えています

std::string index_failure(int error) {
    return "\033[41;5m\033[20;0H"
           "KZR_INDX.IDX"
           "\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "F"s +  // を作成できません：
           std::strerror(error) + "\r\n"
           "\a\033[37m";
}

std::string index_header(const std::string& directory) {
    return "#KZRIDX\r\n"
           "#Ver 01.04\r\n"
           "#\x82j\x82y\x82q\x82h\x82" "c\x82w\x97p\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X Ver0.02a \x8D\x82\x91\xAC\x89\xBB\x8E\x8E\x8D\xEC\x94\xC5\r\n"  // #ＫＺＲＩＤＸ用インデックス Ver0.02a 高速化試作版
           "#" + directory + "\r\n"
           "\r\n"
           "\r\n"
           ";\x82\xB1\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xCD\x82j\x82y\x82q\x82\xC9\x82\xCC\x82\xDD\x97L\x8C\xF8\x82\xCC\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x83t\x83@\x83" "C\x83\x8B\x82\xC5\x82\xB7\r\n"  // ;このファイルはＫＺＲにのみ有効のインデックスファイルです
           "@DATA\r\n";
}

const std::string placeholders =
    "0000:--------.---:"
    "\x82\xB1\x82\xCC\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC9\x82\xCD\x8B\xC8\x83" "f\x81[\x83^\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"  // このディレクトリには曲データがありません
    ":--/--/--:---:---\r\n"
    "0001:--------.---:"
    "[CTRL]+[D]\x82\xC5\x82\xB1\x82\xCCIDX\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7 "  // [CTRL]+[D]でこのIDXファイルを削除します
    ":--/--/--:---:---\r\n";

const std::string trailer = "FFFF\r\n\x1A";
// clang-format on

// The bar of an update: each of its cells placed on its own.
std::string bar(int cells) {
    std::string text;
    for (int cell = 0; cell < cells; ++cell) {
        text += "\033[11;";
        text += std::to_string(20 + cell);
        text += "Ho";
    }
    return text;
}

// The pieces one after the other.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) {
        text += piece;
    }
    return text;
}

const std::string old_index = "#KZRIDX\r\nan index of an earlier run\r\n\x1A";

struct Session {
    int run(std::vector<const char*> arguments) {
        return run_index_builder(*state, files, console, arguments);
    }
    int run_on(host::DosFiles& listing, std::vector<const char*> arguments) {
        return run_index_builder(*state, listing, console, arguments);
    }
    std::string index() const {
        const host::FakeFile* file = files.find_file("KZR_INDX.IDX");
        return file == nullptr ? "(none)" : file->bytes;
    }

    host::FakeDosFiles files;
    host::FakeConsole console;
    std::unique_ptr<IndexBuilderState> state = std::make_unique<IndexBuilderState>();
};

class RunIndexBuilderTest : public ::testing::Test, public Session {};

TEST_F(RunIndexBuilderTest, OptionListEnding) {
    files.add_file("KZR_INDX.IDX", old_index);
    EXPECT_EQ(status_not_created, run({"/?"}));
    EXPECT_EQ(banner + option_list, console.output);
    EXPECT_EQ(cursor_off + cursor_on, console.direct);
    EXPECT_EQ(cursor_off + banner + option_list + cursor_on, console.screen);
    EXPECT_EQ(0, console.keys_read);
    EXPECT_EQ(0, files.searches);
    EXPECT_TRUE(files.created.empty());
    EXPECT_EQ(old_index, index());
}

TEST_F(RunIndexBuilderTest, RefusalEnding) {
    files.add_file("KZR_INDX.IDX", old_index);
    files.add_file("SONG1.RCP", "RCM-");
    console.keys = {'n'};
    EXPECT_EQ(status_not_created, run({"/L"}));
    EXPECT_EQ(banner + prompt + refusal, console.output);
    EXPECT_EQ(cursor_off + banner + prompt + refusal + cursor_on, console.screen);
    EXPECT_EQ(0, files.searches);
    EXPECT_TRUE(files.created.empty());
    EXPECT_EQ(old_index, index());
    EXPECT_EQ(0u, files.open_count());
}

TEST_F(RunIndexBuilderTest, OverflowEnding) {
    files.add_file("KZR_INDX.IDX", old_index);
    GeneratedListing listing(files, 2500);
    console.keys = {'y'};
    EXPECT_EQ(status_failed, run_on(listing, {"-l"}));
    EXPECT_EQ(banner + prompt + work_start("/songs") + overflow_message, console.output);
    EXPECT_EQ(cursor_off + banner + prompt + work_start("/songs") + overflow_message + cursor_on,
              console.screen);
    EXPECT_TRUE(files.created.empty());  // the old index is never touched
    EXPECT_EQ(old_index, index());
}

TEST_F(RunIndexBuilderTest, CompletionEnding) {
    // clang-format off
    files.add_file("SONG1.RCP",
                   "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"s +  // identification
                   "Sakura: Spring" + std::string(26, ' '),    // title at offset 32
                   (16 << 9) | (5 << 5) | 17);
    files.add_file("SONG1.DOC", "notes");
    files.add_file("README.TXT", "not a companion of any song");
    files.add_file("BROKEN.MID", "RCM-");                    // matches nothing
    files.add_file("HELLO.MID",
                   "MThd\0\0\0\x06\0\0\0\x01\0\x60"           // header chunk
                   "MTrk\0\0\0\x0D"                           // track chunk
                   "\0\xFF\x03\x05Hello\0\xFF\x2F\0"s,        // track name, end of track
                   (20 << 9) | (1 << 5) | 2);
    files.add_file("ARC.LZH", "\x22\x5A-lh5-");              // no /L: passed over
    // clang-format on
    console.keys = {' ', 'q'};
    EXPECT_EQ(status_completed, run({}));

    // clang-format off
    const std::string updates =
        "\033[12;70H66.67\x81\x93\r\n" +              // (2 + 0) / 3 after the first record
        bar(33) +
        "\r\n"
        "\033[12;70H100.00\x81\x93\r\n" +             // (3 + 1) / 3, held at 100
        bar(50) +
        "\r\n";
    const std::string screen =
        banner + lzh_notice + missing_notice + prompt + work_start("/songs") + progress_frame +
        indexing_start + updates + indexing_end + completion;
    const std::string expected_index =
        index_header("/songs") +
        "0001:SONG1   .RCP:"                          // number, name text
        "Sakura: Spring                          "    // title
        ":96/05/17:D--:N0A\r\n"                       // date, flags (SONG1.DOC), mark
        "0002:HELLO   .MID:"
        "Hello                                   "
        ":00/01/02:---:N0A\r\n" +
        trailer;
    // clang-format on
    EXPECT_EQ(screen, console.output);
    EXPECT_EQ(cursor_off + cursor_on, console.direct);
    EXPECT_EQ(cursor_off + screen + cursor_on, console.screen);
    EXPECT_EQ("", console.error_output);
    EXPECT_EQ(2, console.keys_read);  // the LZH notice and the missing-index notice
    EXPECT_EQ(expected_index, index());
    EXPECT_EQ(std::vector<std::string>{"KZR_INDX.IDX"}, files.replaced);
    EXPECT_EQ(0u, files.open_count());
    EXPECT_EQ(1, state->unrecognised_count);
}

TEST_F(RunIndexBuilderTest, EmptyDirectoryGetsThePlaceholders) {
    files.add_file("README.1ST", "");
    files.add_file("KZR_INDX.IDX", old_index);
    console.keys = {'Y'};
    EXPECT_EQ(status_completed, run({"/L"}));
    EXPECT_EQ(banner + prompt + work_start("/songs") + progress_frame + indexing_start +
                  indexing_end + completion,
              console.output);
    EXPECT_EQ(index_header("/songs") + placeholders + trailer, index());
}

TEST_F(RunIndexBuilderTest, DirectoryThatCannotBeRead) {
    files.fail_current_directory(ENOENT);
    EXPECT_EQ(status_completed, run({"x"}));
    const std::string message = "_getcwd error: "s + std::strerror(ENOENT) + "\r\n";
    EXPECT_EQ(message + message, console.error_output);  // the run, then the header
    EXPECT_NE(std::string::npos, console.output.find(work_start("")));
    EXPECT_EQ(index_header("") + placeholders + trailer, index());
}

TEST(RunIndexBuilder, Options) {
    struct Case {
        std::vector<const char*> arguments;
        int status;
        int notices;  // LZH notices shown, one key each
        std::int16_t lzh_search;
    };
    const Case cases[] = {
        {            {"/?"}, status_not_created, 0, 0},
        {            {"-?"}, status_not_created, 0, 0},
        {            {"a?"}, status_not_created, 0, 0}, // any single argument with "?" second
        {             {"?"},   status_completed, 0, 0}, // no second character: a plain word
        {       {"/?", "x"},   status_completed, 1, 0}, // not alone: an option other than /L
        {       {"x", "/?"},   status_completed, 1, 0},
        {            {"/l"},   status_completed, 0, 1},
        {            {"-L"},   status_completed, 0, 1},
        {          {"/LZH"},   status_completed, 0, 1},
        {            {"/X"},   status_completed, 1, 0},
        {             {"/"},   status_completed, 1, 0},
        {             {"-"},   status_completed, 1, 0},
        {          {"song"},   status_completed, 0, 0},
        {              {""},   status_completed, 0, 0},
        {                {},   status_completed, 1, 0},
        {      {"/X", "/L"},   status_completed, 1, 1}, // the last decides
        {      {"/L", "/X"},   status_completed, 1, 0},
        {{"/L", "/X", "-y"},   status_completed, 2, 0},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* argument : c.arguments) {
            trace += std::string("[") + argument + "]";
        }
        SCOPED_TRACE(trace);
        Session run;
        run.files.add_file("KZR_INDX.IDX", old_index);
        // A key for each notice, then "y" for the question.
        for (int i = 0; i < c.notices; ++i) {
            run.console.keys.push_back('n');
        }
        run.console.keys.push_back('y');
        EXPECT_EQ(c.status, run.run(c.arguments));
        EXPECT_EQ(c.lzh_search, run.state->lzh_search);
        std::size_t notices = 0;
        for (std::size_t at = run.console.output.find(lzh_notice); at != std::string::npos;
             at = run.console.output.find(lzh_notice, at + 1)) {
            ++notices;
        }
        EXPECT_EQ(static_cast<std::size_t>(c.notices), notices);
        const bool listed = c.status == status_not_created;
        EXPECT_EQ(listed ? 0 : c.notices + 1, run.console.keys_read);
        EXPECT_EQ(listed, run.console.output.find(option_list) != std::string::npos);
        EXPECT_EQ(cursor_off + cursor_on, run.console.direct);
    }
}

TEST(RunIndexBuilder, Answers) {
    struct Case {
        const char* name;
        bool index_exists;
        std::vector<int> keys;
        int status;
        int keys_read;
    };
    const Case cases[] = {
        {                                                      "y",true,  {'y'},status_completed, 1                                                                                  },
        {                                                      "Y",  true,  {'Y'},   status_completed, 1},
        {                                                      "n",  true,  {'n'}, status_not_created, 1},
        {                                                      "N",  true,  {'N'}, status_not_created, 1},
        {                                                  "Enter",  true, {'\r'}, status_not_created, 1},
        {                                            "another key",  true,  {'x'}, status_not_created, 1},
        {                                           "end of input",  true,     {}, status_not_created, 1},
        {"no index: one key for the notice, none for the question",
         false,  {'n'},
         status_completed, 1                                                                            },
        {                              "no index and end of input", false,     {},   status_completed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session run;
        if (c.index_exists) {
            run.files.add_file("KZR_INDX.IDX", old_index);
        }
        run.console.keys.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(c.status, run.run({"/L"}));
        EXPECT_EQ(c.keys_read, run.console.keys_read);
        const std::string notice = c.index_exists ? "" : missing_notice;
        if (c.status == status_not_created) {
            EXPECT_EQ(joined({banner, notice, prompt, refusal}), run.console.output);
            EXPECT_EQ(old_index, run.index());
        } else {
            EXPECT_EQ(0u, run.console.output.find(
                              joined({banner, notice, prompt, work_start("/songs")})));
            EXPECT_EQ(joined({index_header("/songs"), placeholders, trailer}), run.index());
        }
    }
}

TEST(RunIndexBuilder, IndexThatCannotBeWrittenKeepsTheOldOne) {
    struct Case {
        const char* name;
        void (*fail)(host::FakeDosFiles&);
        int error;
        bool indexed;  // whether the recognition loop ran
    };
    const Case cases[] = {
        {       "create",   [](host::FakeDosFiles& f) { f.fail_create(EACCES); }, EACCES, false},
        {  "first write", [](host::FakeDosFiles& f) { f.fail_write(1, ENOSPC); }, ENOSPC,  true},
        {     "a record", [](host::FakeDosFiles& f) { f.fail_write(9, ENOSPC); }, ENOSPC,  true},
        {"the last byte",   [](host::FakeDosFiles& f) { f.fail_write(10, EIO); },    EIO,  true},
        {       "rename",    [](host::FakeDosFiles& f) { f.fail_commit(EXDEV); },  EXDEV,  true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session run;
        run.files.add_file("KZR_INDX.IDX", old_index);
        run.files.add_file("SONG1.RCP", "RCM-");
        c.fail(run.files);
        run.console.keys = {'y'};
        EXPECT_EQ(status_failed, run.run({"/L"}));
        EXPECT_EQ(old_index, run.index());
        EXPECT_TRUE(run.files.replaced.empty());
        EXPECT_EQ(0u, run.files.open_count());
        const std::string& output = run.console.output;
        const std::string ending =
            (c.indexed ? indexing_end : progress_frame) + index_failure(c.error);
        ASSERT_GE(output.size(), ending.size());
        EXPECT_EQ(ending, output.substr(output.size() - ending.size()));
        EXPECT_EQ(std::string::npos, output.find(completion));
        EXPECT_EQ(cursor_off + cursor_on, run.console.direct);
        EXPECT_EQ(cursor_on,
                  run.console.screen.substr(run.console.screen.size() - cursor_on.size()));
    }
}

}  // namespace
}  // namespace index_builder
