// An index that cannot reach the disk, at every point where the host can
// refuse it: the create, each single write, and the final replacement. Each
// time the old index stays, the run shows the notice at row 20 with the
// host's reason, shows the cursor again and ends with status 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"
#include "index_builder/run.h"

namespace index_builder {
namespace {

using namespace std::string_literals;

const std::string old_index = "#KZRIDX\r\nthe index of an earlier run\r\n\x1A";

// clang-format off
const std::string cursor_off = "\033[>5h";
const std::string cursor_on = "\033[>5l";

const std::string completion =
    "\033[3;0H"
    "\x82h\x82m\x82" "c\x82" "d\x82w\x83t\x83@\x83" "C\x83\x8B\x8D\xEC\x90\xAC\x8FI\x97\xB9\x81" "D"  // ＩＮＤＥＸファイル作成終了．
    "\033[37m\r\n"
    "\a\a";                                         // two bells

// The notice that replaces the completion: the file and the host's reason.
std::string failure_notice(const std::string& reason) {
    return "\033[41;5m\033[20;0H"                   // red background, blinking, row 20
           "KZR_INDX.IDX"
           "\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "F" +  // を作成できません：
           reason + "\r\n"
           "\a\033[37m";                            // bell, normal attribute
}
// clang-format on

// A directory with two songs that give records, one that gives none, a
// companion and an old index, answered "y".
struct IndexingRun {
    IndexingRun() {
        files.add_file("KZR_INDX.IDX", old_index);
        files.add_file("SONG1.RCP", "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"s + "Sakura");
        files.add_file("SONG1.DOC", "notes");
        files.add_file("BROKEN.MID", "RIFF");
        files.add_file("HELLO.MID", "\0\xFF\x03\x05Hello\0"s);
        console.keys = {'y'};
    }
    int run() { return run_index_builder(*state, files, console, arguments); }
    std::string index() const {
        const host::FakeFile* file = files.find_file("KZR_INDX.IDX");
        return file == nullptr ? "(none)" : file->bytes;
    }

    std::vector<const char*> arguments = {"/L"};
    host::FakeDosFiles files;
    host::FakeConsole console;
    std::unique_ptr<IndexBuilderState> state = std::make_unique<IndexBuilderState>();
};

// What a failed run must have left: the old index, nothing open, the cursor
// shown again as the last thing on the screen.
void expect_old_index_kept(const IndexingRun& run) {
    EXPECT_EQ(old_index, run.index());
    EXPECT_TRUE(run.files.replaced.empty());
    EXPECT_EQ(0u, run.files.open_count());
    EXPECT_EQ(cursor_off + cursor_on, run.console.direct);
    const std::string& screen = run.console.screen;
    EXPECT_EQ(cursor_on, screen.substr(screen.size() - std::min(screen.size(), cursor_on.size())));
}

TEST(IndexFailure, EveryWriteOfTheIndex) {
    IndexingRun complete;
    ASSERT_EQ(status_completed, complete.run());
    const int write_count = complete.files.writes;
    ASSERT_GE(write_count, 12);  // the header in eight writes, two records, the trailer in two
    // A failure changes the ending of the screen and nothing before it.
    const std::string& screen = complete.console.output;
    ASSERT_EQ(completion, screen.substr(screen.size() - completion.size()));
    const std::string until_ending = screen.substr(0, screen.size() - completion.size());

    for (int failing = 1; failing <= write_count; ++failing) {
        SCOPED_TRACE("write " + std::to_string(failing));
        IndexingRun run;
        run.files.fail_write(failing, ENOSPC);
        EXPECT_EQ(status_failed, run.run());
        EXPECT_EQ(until_ending + failure_notice("No space left on device"), run.console.output);
        EXPECT_EQ("", run.console.error_output);
        expect_old_index_kept(run);
    }
}

TEST(IndexFailure, CreateAndReplacement) {
    IndexingRun complete;
    ASSERT_EQ(status_completed, complete.run());
    const std::string& screen = complete.console.output;
    const std::string until_ending = screen.substr(0, screen.size() - completion.size());
    // A refused create comes before the indexing: the screen stops after the
    // progress frame, whose last line is row 12.
    const std::size_t frame_row = screen.find("\033[12;10H");
    ASSERT_NE(std::string::npos, frame_row);
    const std::string until_frame = screen.substr(0, screen.find("\r\n", frame_row) + 2);

    struct Case {
        const char* name;
        void (*fail)(host::FakeDosFiles&);
        int error;
        const std::string& screen_before;
    };
    const Case cases[] = {
        {     "create", [](host::FakeDosFiles& f) { f.fail_create(EACCES); }, EACCES,  until_frame},
        {"replacement",  [](host::FakeDosFiles& f) { f.fail_commit(EXDEV); },  EXDEV, until_ending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexingRun run;
        c.fail(run.files);
        EXPECT_EQ(status_failed, run.run());
        EXPECT_EQ(c.screen_before + failure_notice(std::strerror(c.error)), run.console.output);
        EXPECT_EQ(std::vector<std::string>{"KZR_INDX.IDX"}, run.files.created);
        expect_old_index_kept(run);
    }
}

TEST(IndexFailure, WholeScreenOfAFullDisk) {
    host::FakeDosFiles files;
    host::FakeConsole console;
    auto state = std::make_unique<IndexBuilderState>();
    files.add_file("KZR_INDX.IDX", old_index);
    files.add_file("SONG1.RCP", "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"s + "Sakura");
    files.fail_write(3, ENOSPC);  // the description line of the header
    console.keys = {'y'};
    const std::vector<const char*> arguments = {"/L"};
    EXPECT_EQ(status_failed, run_index_builder(*state, files, console, arguments));

    // clang-format off
    const std::string expected =
        // banner
        "\033[2J"                                   // clear the screen
        "\033[45m"                                  // magenta background
        "\x82l\x82`\x82j\x82" "d \x82j\x82y\x82q\x82h\x82" "c\x82w \x82r\x82\x99\x82\x93\x82\x94\x82\x85\x82\x8D Ver "  // ＭＡＫＥ ＫＺＲＩＤＸ Ｓｙｓｔｅｍ Ver
        "0.02a \x8E\x8E"                            // 0.02a 試
        " (C) 2026 Kazura developers\r\n"           // the notice of rights
        "\033[37m"
        // the question, answered "y"
        "\033[2;0H"
        "KZR_INDX.IDX"
        "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H(y/[n])"  // を作成しますか？(y/[n])
        "y\tKZR_INDX.IDX"
        "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x81" "D\r\n"  // を作成します．
        // rows 20 to 23 blanked
        "\033[20;0H"
        "                                                            \r\n"
        "                                                            \r\n"
        "                                                            \r\n"
        "                                                            \r\n"
        // the work begins
        "\033[37;5m\033[3;0H"
        "\x82h\x82m\x82" "c\x82" "d\x82w\x83t\x83@\x83" "C\x83\x8B\x8D\xEC\x90\xAC\x92\x86\x81" "D\r\n"  // ＩＮＤＥＸファイル作成中．
        "\033[3;30H\033[31m/songs\033[37;5m\r\n"   // the directory in red
        "\a\033[37m"
        "\r\n\r\n"
        // progress frame
        "\033[10;20H0\x81\x93____________________50\x81\x93_____________________100\x81\x93"  // 0％____________________50％_____________________100％
        "\033[11;10H\x90i\x8Ds\x8F\xF3\x91\xD4\x81" "F"  // 進行状態：
        ".................................................."
        "\033[12;10H\x8D\xEC\x8B\xC6\x82\xC9\x82\xA9\x82\xA9\x82\xE9\x8E\x9E\x8A\xD4\x81" "F\x90\x94\x95" "b\x81`\x82Q\x82O\x95\xAA\x92\xF6\x81@\x81@\x82\xB5\x82\xCE\x82\xE7\x82\xAD\x82\xA8\x91\xD2\x82\xBF\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "D\r\n"  // 作業にかかる時間：数秒～２０分程　　しばらくお待ちください．
        // indexing
        "\033[37;5m\033[4;0H"
        "\x8A" "e\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83" "f\x81[\x83^\x82\xF0\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x89\xBB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "D\r\n"  // 各ファイルのデータをインデックス化しています．
        "\a\033[37m"
        // the one record's update: (2 + 0) / 1, held at 100, 50 cells
        "\033[12;70H100.00\x81\x93\r\n"
        "\033[11;20Ho\033[11;21Ho\033[11;22Ho\033[11;23Ho\033[11;24Ho"
        "\033[11;25Ho\033[11;26Ho\033[11;27Ho\033[11;28Ho\033[11;29Ho"
        "\033[11;30Ho\033[11;31Ho\033[11;32Ho\033[11;33Ho\033[11;34Ho"
        "\033[11;35Ho\033[11;36Ho\033[11;37Ho\033[11;38Ho\033[11;39Ho"
        "\033[11;40Ho\033[11;41Ho\033[11;42Ho\033[11;43Ho\033[11;44Ho"
        "\033[11;45Ho\033[11;46Ho\033[11;47Ho\033[11;48Ho\033[11;49Ho"
        "\033[11;50Ho\033[11;51Ho\033[11;52Ho\033[11;53Ho\033[11;54Ho"
        "\033[11;55Ho\033[11;56Ho\033[11;57Ho\033[11;58Ho\033[11;59Ho"
        "\033[11;60Ho\033[11;61Ho\033[11;62Ho\033[11;63Ho\033[11;64Ho"
        "\033[11;65Ho\033[11;66Ho\033[11;67Ho\033[11;68Ho\033[11;69Ho"
        "\r\n"
        "\033[37;5m\033[4;0H"
        "\x8A" "e\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83" "f\x81[\x83^\x82\xF0\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x82\xF0\x89\xBB\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "D\r\n"  // 各ファイルのデータをインデックスを化終了しました．
        "\a\033[37m"
        // the notice in place of the completion
        "\033[41;5m\033[20;0H"                      // red background, blinking, row 20
        "KZR_INDX.IDX"
        "\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "F"  // を作成できません：
        "No space left on device\r\n"               // the host's reason
        "\a\033[37m";
    // clang-format on
    EXPECT_EQ(expected, console.output);
    EXPECT_EQ(cursor_off + cursor_on, console.direct);
    EXPECT_EQ(cursor_off + expected + cursor_on, console.screen);
    EXPECT_EQ(old_index, files.find_file("KZR_INDX.IDX")->bytes);
    EXPECT_EQ(0u, files.open_count());
}

}  // namespace
}  // namespace index_builder
