// KZR_IDX run whole, as a user runs it: in a real temporary directory of
// song files, with its keys on a pipe and its standard output captured. The
// program runs in a session of its own, without a controlling terminal, so
// its cursor sequences are dropped and never reach the terminal of whoever
// runs the tests.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// --- running the program ------------------------------------------------------

struct Result {
    int status = -1;
    std::string output;
    std::string error_output;
};

std::string read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

// Runs KZR_IDX in `directory` with `keys` on standard input. Dates are local
// time in the index, so the program gets TZ=UTC.
Result run_program(const std::string& directory, const std::vector<std::string>& arguments,
                   const std::string& keys) {
    int input[2];
    int output[2];
    int error[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0 || ::pipe(error) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(error[1], 2);
        for (const int fd : {input[0], input[1], output[0], output[1], error[0], error[1]}) {
            ::close(fd);
        }
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("TZ", "UTC", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KZR_IDX_PROGRAM));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(KZR_IDX_PROGRAM, argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    // A few bytes: the pipe takes them all before the program reads any.
    if (!keys.empty() && ::write(input[1], keys.data(), keys.size()) < 0) {
        ADD_FAILURE() << "write: " << std::strerror(errno);
    }
    ::close(input[1]);
    Result result;
    result.output = read_all(output[0]);
    result.error_output = read_all(error[0]);
    ::close(output[0]);
    ::close(error[0]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

// --- the directory ------------------------------------------------------------

class SongDirectory {
public:
    SongDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kzr_idx_test.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        }
        // The program reports the directory as the host resolves it.
        path_ = std::filesystem::canonical(pattern).string();
    }
    ~SongDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    SongDirectory(const SongDirectory&) = delete;
    SongDirectory& operator=(const SongDirectory&) = delete;

    const std::string& path() const { return path_; }

    // A file with these bytes, modified at noon UTC of the given day.
    void add(const std::string& name, const std::string& bytes, int year = 1996, int month = 5,
             int day = 17) {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        std::tm time{};
        time.tm_year = year - 1900;
        time.tm_mon = month - 1;
        time.tm_mday = day;
        time.tm_hour = 12;
        const timespec stamp{::timegm(&time), 0};
        const timespec stamps[2] = {stamp, stamp};
        EXPECT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), stamps, 0)) << name;
    }

    std::string read(const std::string& name) const {
        std::ifstream file(path_ + "/" + name, std::ios::binary);
        if (!file) {
            return "(none)";
        }
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // The names in the order the directory returns them, as the program's
    // directory search sees them.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        DIR* directory = ::opendir(path_.c_str());
        if (directory == nullptr) {
            return found;
        }
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                found.push_back(name);
            }
        }
        ::closedir(directory);
        return found;
    }

private:
    std::string path_;
};

// --- what the program writes --------------------------------------------------

// clang-format off
const std::string banner =
    "\033[2J"
    "\033[45m"
    "\x82l\x82`\x82j\x82" "d \x82j\x82y\x82q\x82h\x82" "c\x82w \x82r\x82\x99\x82\x93\x82\x94\x82\x85\x82\x8D Ver "  // ＭＡＫＥ ＫＺＲＩＤＸ Ｓｙｓｔｅｍ Ver
    "0.02a \x8E\x8E"                                // 0.02a 試
    " (C) 2026 Kazura developers\r\n"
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
    "\033[31;5m\033[20;0H"
    "\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8C\x9F\x8D\xF5\x82\xF0\x97}\x90\xA7\x82\xB7\x82\xE9\x83I\x83v\x83V\x83\x87\x83\x93\x82\xAA\x82\xC8\x82\xA2\x82\xCC\x82\xC5\r\n"  // ＬＺＨファイルを検索を抑制するオプションがないので
    "\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8C\x9F\x8D\xF5\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81" "D\r\n"  // ＬＺＨファイルを検索しません．
    "\033[37m\r\n" +
    press_a_key;

const std::string missing_notice =
    "\033[41;5m\033[20;0H"
    "KZR_INDX.IDX"
    "\x82\xAA\x83J\x83\x8C\x83\x93\x83g\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xA9\x82\xE7\x8C\x9F\x8Fo\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "D\r\n"  // がカレントディレクトリから検出できません．
    "\a\033[37m"
    "\x8B\xAD\x90\xA7\x8D\xEC\x90\xAC\x82\xF0\x8Ds\x82\xA2\x82\xDC\x82\xB7\x81" "D"  // 強制作成を行います．
    "                      \r\n" +
    press_a_key +
    "                          \r\n";

const std::string prompt =
    "\033[2;0H"
    "KZR_INDX.IDX"
    "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H(y/[n])";  // を作成しますか？(y/[n])

const std::string refusal =
    "\033[37m"
    "n\r\n"
    "KZR_INDX.IDX"
    "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xC8\x82\xA2\x82\xCC\x82\xC5\x8B\xAD\x90\xA7\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81" "D\r\n";  // を作成しないので強制終了します．

std::string work_start(const std::string& directory) {
    const std::string blank_row(60, ' ');
    return "y\tKZR_INDX.IDX"
           "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x81" "D\r\n"  // を作成します．
           "\033[20;0H" +
           blank_row + "\r\n" + blank_row + "\r\n" + blank_row + "\r\n" + blank_row + "\r\n" +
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
    "\a\a";

const std::string overflow_message =
    "\033[20;0H"
    "KZR_IDX.EXE \x82\xCC\x83T\x83|\x81[\x83g\x90\x94\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7\r\n";  // のサポート数を超えています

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
// clang-format on

const std::string trailer = "FFFF\r\n\x1A";

// The progress update after a record: the percentage of `done` song files
// out of `total`, capped at 100, and the whole bar. Worked out in whole
// hundredths, which is exact for the eight songs below.
std::string progress_update(int done, int total) {
    int hundredths = done * 10000 / total;
    if (hundredths > 10000) {
        hundredths = 10000;
    }
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d.%02d", hundredths / 100, hundredths % 100);
    std::string update = "\033[12;70H"s + percent + "\x81\x93\r\n";  // ％
    for (int cell = 0; cell < hundredths / 200; ++cell) {
        update += "\033[11;" + std::to_string(20 + cell) + "Ho";
    }
    return update + "\r\n";
}

const std::string old_index = "#KZRIDX\r\nthe index of an earlier run\r\n\x1A";

// --- the songs ----------------------------------------------------------------

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// A Standard MIDI File: header chunk and one track holding `events`.
std::string smf(const std::string& events) {
    return "MThd\0\0\0\x06\0\x01\0\x01\0\x60"s + "MTrk\0\0\0"s +
           static_cast<char>(events.size() + 4) + events + "\0\xFF\x2F\0"s;
}

// A Recomposer header: identification, CR LF, two zero bytes, the 64-byte title.
std::string rcp(const std::string& title) {
    return "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"s + title + "memo of the song";
}

struct Song {
    const char* host_name;
    std::string bytes;
    int year, month, day;
    std::string record;  // after the record number; empty: no record
};

// clang-format off
const Song songs[] = {
    {"SAKURA.RCP", rcp("\x82\xB3\x82\xAD\x82\xE7\x81@Sakura" + blanks(50)), 1996, 5, 17,  // さくら　Sakura
     ":SAKURA  .RCP:\x82\xB3\x82\xAD\x82\xE7\x81@Sakura" + blanks(26) + ":96/05/17:MD-:N0A\r\n"},
    {"SAKURA.DOC", "notes", 1996, 5, 17, ""},
    {"SAKURA.TXT", "not counted beside the DOC", 1996, 5, 17, ""},
    {"SAKURA.MAG", "picture", 1996, 5, 17, ""},
    {"KOJO.R36", rcp("Kojo no Tsuki" + std::string(51, '\0')), 2000, 1, 2,  // zero bytes: blanks
     ":KOJO    .R36:Kojo no Tsuki" + blanks(27) + ":00/01/02:W--:N0A\r\n"},
    {"KOJO.WRD", "words", 2000, 1, 2, ""},
    {"moon.mid", smf("\0\xFF\x03\x0D" "Clair de Lune"s), 1996, 5, 17,  // a lower-case host name
     ":MOON    .MID:Clair de Lune" + blanks(27) + ":96/05/17:---:N0A\r\n"},
    {"OGAWA.STD", smf("\0\xFF\x01\x07`Ogawa`"s), 1996, 5, 17,  // back quotes become blanks
     ":OGAWA   .STD: Ogawa" + blanks(34) + ":96/05/17:T--:N0A\r\n"},
    {"OGAWA.TXT", "text", 1996, 5, 17, ""},
    {"KIRA.SNG", "BALLADE HEADER\r\nKira Kira Boshi\r\nnotes", 1999, 12, 31,  // the line after the first
     ":KIRA    .SNG:Kira Kira Boshi" + blanks(25) + ":99/12/31:---:N0A\r\n"},
    {"GREEN.MM2", "Micro Musician Ver.2\x01\0G\x0CGreensleeves"s + std::string(60, '\0'), 1996, 5, 17,
     ":GREEN   .MM2:Greensleeves" + blanks(28) + ":96/05/17:---:N0A\r\n"},
    {"ODE.LZH", "\x22\x00-lh0-\x10\0\0\0"s, 1996, 5, 17,
     ":ODE     .LZH:(*.*)>\x82k\x82y\x82g\x88\xB3\x8Fk\x83t\x83@\x83" "C\x83\x8B" + blanks(16) +  // (*.*)>ＬＺＨ圧縮ファイル
     ":96/05/17:L--:N0A\r\n"},
    {"BROKEN.MID", "RIFF\x20\0\0\0RMIDdata"s, 1996, 5, 17, ""},  // matches no kind
    {"README.TXT", "a companion without a song", 1996, 5, 17, ""},
    {"NOTES.ME", "passed over", 1996, 5, 17, ""},
    {"longname.midi", "MThd: not an 8.3 name", 1996, 5, 17, ""},
    {".hidden.rcp", "RCM-: hidden", 1996, 5, 17, ""},
};
// clang-format on

const Song* song_of(const std::string& host_name) {
    for (const Song& song : songs) {
        if (host_name == song.host_name) {
            return &song;
        }
    }
    return nullptr;
}

bool is_song_name(const std::string& host_name) {
    for (const char* extension : {".RCP", ".R36", ".MID", ".STD", ".SNG", ".MM2", ".LZH"}) {
        std::string upper = host_name;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, extension) == 0 &&
            host_name[0] != '.' && upper.size() <= 12) {
            return true;
        }
    }
    return false;
}

// --- the runs -----------------------------------------------------------------

TEST(KzrIdx, IndexesEveryKindOfSong) {
    SongDirectory directory;
    for (const Song& song : songs) {
        directory.add(song.host_name, song.bytes, song.year, song.month, song.day);
    }
    std::filesystem::create_directory(directory.path() + "/OLD.RCP");  // a directory is no song
    const std::vector<std::string> order = directory.names();

    // No index yet: the notice takes one key and the question none.
    const Result result = run_program(directory.path(), {"/L"}, "x");
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.error_output);

    // Records and progress follow the order the directory returns the files in.
    const int song_total = 8;
    std::string records;
    std::string updates;
    int record_number = 1;
    int unrecognised_count = 0;
    for (const std::string& name : order) {
        const Song* song = song_of(name);
        if (song == nullptr || !is_song_name(name)) {
            continue;
        }
        if (song->record.empty()) {
            ++unrecognised_count;
            continue;
        }
        char number[8];
        std::snprintf(number, sizeof number, "%04d", record_number++);
        records += number + song->record;
        updates += progress_update(record_number + unrecognised_count, song_total);
    }
    ASSERT_EQ(8, record_number);
    ASSERT_EQ(1, unrecognised_count);

    EXPECT_EQ(banner + missing_notice + prompt + work_start(directory.path()) + progress_frame +
                  indexing_start + updates + indexing_end + completion,
              result.output);
    EXPECT_EQ(index_header(directory.path()) + records + trailer, directory.read("KZR_INDX.IDX"));

    // Nothing but the index is left behind.
    std::vector<std::string> after = directory.names();
    EXPECT_EQ(order.size() + 1, after.size());
}

TEST(KzrIdx, RefusalLeavesTheIndexAsItWas) {
    SongDirectory directory;
    directory.add("SAKURA.RCP", rcp("Sakura"));
    directory.add("KZR_INDX.IDX", old_index);
    // One key for the LZH notice, then "n" for the question.
    const Result result = run_program(directory.path(), {}, " n");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(banner + lzh_notice + prompt + refusal, result.output);
    EXPECT_EQ(old_index, directory.read("KZR_INDX.IDX"));
}

TEST(KzrIdx, EndOfInputAnswersNo) {
    SongDirectory directory;
    directory.add("kzr_indx.idx", old_index);  // found whatever its case
    const Result result = run_program(directory.path(), {"-l"}, "");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(banner + prompt + refusal, result.output);
    EXPECT_EQ(old_index, directory.read("kzr_indx.idx"));
}

TEST(KzrIdx, OptionList) {
    SongDirectory directory;
    const Result result = run_program(directory.path(), {"/?"}, "");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(banner + option_list, result.output);
    EXPECT_TRUE(directory.names().empty());
}

TEST(KzrIdx, TooManyFilesLeaveTheIndexAsItWas) {
    SongDirectory directory;
    directory.add("KZR_INDX.IDX", old_index);
    for (int i = 0; i < 2500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.%s", i, i % 2 == 0 ? "MID" : "DOC");
        std::ofstream(directory.path() + "/" + name);
    }
    const Result result = run_program(directory.path(), {"/L"}, "y");
    EXPECT_EQ(255, result.status);
    EXPECT_EQ(banner + prompt + work_start(directory.path()) + overflow_message, result.output);
    EXPECT_EQ(old_index, directory.read("KZR_INDX.IDX"));
    EXPECT_EQ(2501u, directory.names().size());
}

TEST(KzrIdx, EmptyDirectoryGetsThePlaceholders) {
    SongDirectory directory;
    directory.add("KZR_INDX.IDX", old_index);
    const Result result = run_program(directory.path(), {"/L"}, "Y");
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(banner + prompt + work_start(directory.path()) + progress_frame + indexing_start +
                  indexing_end + completion,
              result.output);
    // clang-format off
    const std::string placeholders =
        "0000:--------.---:"
        "\x82\xB1\x82\xCC\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC9\x82\xCD\x8B\xC8\x83" "f\x81[\x83^\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"  // このディレクトリには曲データがありません
        ":--/--/--:---:---\r\n"
        "0001:--------.---:"
        "[CTRL]+[D]\x82\xC5\x82\xB1\x82\xCCIDX\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7 "  // [CTRL]+[D]でこのIDXファイルを削除します
        ":--/--/--:---:---\r\n";
    // clang-format on
    EXPECT_EQ(index_header(directory.path()) + placeholders + trailer,
              directory.read("KZR_INDX.IDX"));
}

}  // namespace
