#include "host/posix/posix_dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/dos/dos_paths.h"
#include "host/dos/fixed_text.h"
#include "host/dos/relisting_console.h"
#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"
#include "host/file_system.h"
#include "host/posix/scoped_temp_dir.h"

namespace host {
namespace {

void make_directory(const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0777)) << path; }

struct SearchResult {
    std::string name;
    std::int32_t size;
    bool operator==(const SearchResult&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SearchResult& result) {
    return out << result.name << " (" << result.size << ")";
}

std::vector<SearchResult> search_all(DosFiles& files) {
    std::vector<SearchResult> results;
    DirEntry entry;
    for (int found = files.find_first("*.*", entry); found == 0; found = files.find_next(entry)) {
        results.push_back({std::string(text_view(entry.name)), entry.size});
    }
    return results;
}

class PosixDosFilesTest : public ::testing::Test {
protected:
    ScopedTempDir temp_dir_;
};

TEST_F(PosixDosFilesTest, SearchShowsRegularFilesByDosNameInDirectoryOrder) {
    struct Case {
        const char* host_name;
        const char* dos_name;  // nullptr: never shown
        std::string bytes;
    };
    // 日本語の曲名.rcp: too long once converted.
    const char* const long_kanji =
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9B\xB2\xE5\x90\x8D.rcp";
    const Case cases[] = {
        {                   "song1.rcp",            "SONG1.RCP",       "1"},
        {                      "README",               "README",      "22"},
        {                  "ABCDEFGH.C",           "ABCDEFGH.C",     "333"},
        {                    "NOTES.DO",             "NOTES.DO",    "4444"},
        {               "ABCDEFGHI.RCP",                nullptr,       "x"},
        {                       "a.b.c",                nullptr,       "x"},
        {                 ".hidden.rcp",                nullptr,       "x"},
        {           ".KZR_INDX.IDX.tmp",                nullptr,       "x"},
        {                "bad+name.rcp",                nullptr,       "x"},
        {"\xE6\x9B\xB2\xE5\x90\x8D.rcp", "\x8B\xC8\x96\xBC.RCP",   "55555"}, // 曲名.rcp
        {                    long_kanji,                nullptr,       "x"},
        {                    "song.mid",             "SONG.MID",  "666666"},
        {                    "SONG.MID",             "SONG.MID", "7777777"},
    };
    for (const Case& c : cases) {
        write_file(c.host_name, c.bytes);
    }
    make_directory("OLD.RCP");
    ASSERT_EQ(0, symlink("song1.rcp", "link.mid"));
    ASSERT_EQ(0, symlink("missing.rcp", "dead.mid"));
    ASSERT_EQ(0, mkfifo("pipe.mid", 0666));

    std::map<std::string, SearchResult> shown;
    for (const Case& c : cases) {
        if (c.dos_name != nullptr) {
            shown[c.host_name] = {c.dos_name, static_cast<std::int32_t>(c.bytes.size())};
        }
    }
    shown["link.mid"] = {"LINK.MID", 1};
    // The host's order, with the first of two names for SONG.MID.
    std::vector<SearchResult> expected;
    std::set<std::string> seen;
    for (const std::string& host_name : directory_names(".")) {
        const auto found = shown.find(host_name);
        if (found != shown.end() && seen.insert(found->second.name).second) {
            expected.push_back(found->second);
        }
    }

    PosixDosFiles files;
    EXPECT_EQ(expected, search_all(files));
    DirEntry entry;
    EXPECT_EQ(-1, files.find_next(entry));
    EXPECT_EQ(ENOENT, files.last_error());
    // A second search shows the same.
    EXPECT_EQ(expected, search_all(files));
    // The file the search showed for SONG.MID is the one that opens.
    const int handle = files.open("song.mid", OpenMode::Raw);
    ASSERT_GE(handle, 0);
    const auto song = std::find_if(expected.begin(), expected.end(),
                                   [](const SearchResult& r) { return r.name == "SONG.MID"; });
    ASSERT_NE(expected.end(), song);
    EXPECT_EQ(static_cast<std::size_t>(song->size), read_all(files, handle, 100).size());
    EXPECT_EQ(0, files.close(handle));
}

TEST_F(PosixDosFilesTest, EmptyDirectoryHasNoEntries) {
    PosixDosFiles files;
    DirEntry entry;
    EXPECT_EQ(-1, files.find_first("*.*", entry));
}

// Services rooted at other directories work on them side by side, each in
// its own thread, and the current directory of the process stays.
TEST_F(PosixDosFilesTest, RootedServicesWorkOnTheirOwnDirectoriesAtOnce) {
    make_directory("first");
    make_directory("second");
    ASSERT_EQ(0, symlink("first", "link"));
    write_file("first/one.rcp", "1");
    write_file("second/two.mid", "22");
    const std::string current = std::filesystem::current_path().string();
    struct Root {
        const char* path;
        const char* real_name;
        std::vector<SearchResult> expected;
    };
    const Root roots[] = {
        {  "link",  "first", {{"ONE.RCP", 1}}},
        {"second", "second", {{"TWO.MID", 2}}}
    };
    std::vector<std::thread> threads;
    std::vector<std::vector<SearchResult>> found(2);
    std::vector<std::string> directories(2);
    for (std::size_t i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            PosixDosFiles files(roots[i].path);
            found[i] = search_all(files);
            std::array<char, current_dir_size> text{};
            if (files.current_directory(text) == 0) {
                directories[i] = text_view(text);
            }
            const int handle = files.create("KZR_INDX.IDX");
            files.write(handle, "a\n", 2);
            EXPECT_EQ(0, files.close(handle));
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(roots[i].path);
        EXPECT_EQ(roots[i].expected, found[i]);
        // As a program started inside it reads it: the link resolved.
        EXPECT_EQ(current + "/" + roots[i].real_name, directories[i]);
        EXPECT_EQ("a\r\n", read_file(std::string(roots[i].real_name) + "/KZR_INDX.IDX"));
    }
    EXPECT_EQ(current, std::filesystem::current_path().string());
}

TEST_F(PosixDosFilesTest, SearchKeepsThePassedOverNamesWhenAsked) {
    make_directory("songs");
    write_file("songs/a_long_song_name.mid", "");
    write_file("songs/twin.rcp", "");
    write_file("songs/TWIN.RCP", "");
    write_file("songs/two.dots.rcp", "");
    write_file("songs/ok.mid", "");
    PosixDosFiles files("songs");
    files.keep_passed_over();
    EXPECT_EQ(2u, search_all(files).size());  // OK.MID and TWIN.RCP
    // The twin passed over is the one the directory holds second.
    const std::string shown_twin = files.host_name_of("TWIN.RCP");
    const std::string other_twin = shown_twin == "twin.rcp" ? "TWIN.RCP" : "twin.rcp";
    const std::set<std::string> expected = {"a_long_song_name.mid", other_twin, "two.dots.rcp"};
    const std::vector<std::string> passed_over = files.passed_over();
    EXPECT_EQ(expected, std::set<std::string>(passed_over.begin(), passed_over.end()));
    EXPECT_EQ(3u, passed_over.size());
    EXPECT_EQ("ok.mid", files.host_name_of("OK.MID"));
    EXPECT_EQ("", files.host_name_of("NONE.MID"));
}

// Date words come from local time; the cases are in UTC.
class PosixDosFilesDateTest : public PosixDosFilesTest {
private:
    ScopedUtc utc_;
};

void set_mtime(const char* path, int year, int month, int day) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = 12;
    const timespec times[2] = {
        {timegm(&fields), 0},
        {timegm(&fields), 0}
    };
    ASSERT_EQ(0, utimensat(AT_FDCWD, path, times, 0)) << path;
}

TEST_F(PosixDosFilesDateTest, EntryGivesSizeAndClampedDateWord) {
    struct Case {
        const char* host_name;
        int year, month, day;
        std::uint16_t date_word;
    };
    const Case cases[] = {
        {"y1979.rcp", 1979,  7,  4,   (0 << 9) | (1 << 5) | 1},
        {"y1996.rcp", 1996,  5, 17, (16 << 9) | (5 << 5) | 17},
        {"y2107.rcp", 2107, 12, 31,                    0xFF9F},
        {"y2108.rcp", 2108,  3,  1,                    0xFF9F},
    };
    for (const Case& c : cases) {
        write_file(c.host_name, "abc");
        set_mtime(c.host_name, c.year, c.month, c.day);
    }
    PosixDosFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host_name);
        std::string dos_name = c.host_name;
        std::transform(dos_name.begin(), dos_name.end(), dos_name.begin(), ::toupper);
        DirEntry entry;
        ASSERT_EQ(0, files.find_first(dos_name.c_str(), entry));
        EXPECT_EQ(dos_name, text_view(entry.name));
        EXPECT_EQ(3, entry.size);
        EXPECT_EQ(c.date_word, entry.date_word);
        EXPECT_EQ(-1, files.find_next(entry));

        const int handle = files.open(dos_name.c_str(), OpenMode::Raw);
        ASSERT_GE(handle, 0);
        DirEntry open_entry;
        ASSERT_EQ(0, files.file_entry(handle, open_entry));
        EXPECT_EQ(3, open_entry.size);
        EXPECT_EQ(c.date_word, open_entry.date_word);
        EXPECT_EQ(0, files.close(handle));
    }
}

TEST_F(PosixDosFilesTest, SizeIsAtMostTheLargestDosSize) {
    const int fd = ::open("big.mid", O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, off_t{0x80000000} + 10));  // sparse: costs no space
    ::close(fd);
    PosixDosFiles files;
    DirEntry entry;
    ASSERT_EQ(0, files.find_first("BIG.MID", entry));
    EXPECT_EQ(0x7FFFFFFF, entry.size);
}

TEST_F(PosixDosFilesTest, OpensByDosNameWithoutCaseThroughDirectoryParts) {
    make_directory("Sub");
    make_directory("Sub/Deep");
    write_file("Sub/Deep/Song1.Rcp", "deep");
    make_directory("\xE6\x9B\xB2");             // 曲
    write_file("\xE6\x9B\xB2/x.rcp", "kanji");  // 曲/x.rcp
    make_directory("\xE3\x82\xBD");             // ソ, whose second byte is "\"
    write_file("\xE3\x82\xBD/y.rcp", "so");     // ソ/y.rcp
    write_file("top.rcp", "top");
    struct Case {
        const char* dos_name;
        const char* bytes;  // nullptr: does not open
    };
    const Case cases[] = {
        {          "SUB\\DEEP\\SONG1   .RCP",  "deep"},
        {               "sub/deep/song1.rcp",  "deep"},
        {             "Sub\\Deep\\Song1.Rcp",  "deep"},
        {".\\SUB\\DEEP\\..\\DEEP\\SONG1.RCP",  "deep"},
        {                 "SUB\\..\\TOP.RCP",   "top"},
        {                     "TOP     .RCP",   "top"},
        {                  "\x8B\xC8\\X.RCP", "kanji"},
        {                  "\x83\x5C\\Y.RCP",    "so"},
        {                   "\x83\x5C/y.rcp",    "so"},
        {                        "A:TOP.RCP", nullptr},
        {                      "A:\\TOP.RCP", nullptr},
        {                        "\\TOP.RCP", nullptr},
        {           "SUB\\\\DEEP\\SONG1.RCP", nullptr},
        {            "SUB\\DEEP\\SONG1.RCPX", nullptr},
        {                   "SUB\\SONG1.RCP", nullptr},
        {                       "TOP.RCP\\X", nullptr},
        {                         "T OP.RCP", nullptr},
        {                                 "", nullptr},
    };
    // Once on a fresh layer, once after every directory has been listed.
    PosixDosFiles listed;
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "fresh" : "listed");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.dos_name);
            PosixDosFiles fresh_files;
            DosFiles& files = fresh ? static_cast<DosFiles&>(fresh_files) : listed;
            const int handle = files.open(c.dos_name, OpenMode::Raw);
            if (c.bytes == nullptr) {
                EXPECT_EQ(-1, handle);
                EXPECT_NE(0, files.last_error());
                continue;
            }
            ASSERT_GE(handle, 0);
            EXPECT_EQ(c.bytes, read_all(files, handle, 100));
            EXPECT_EQ(0, files.close(handle));
            EXPECT_TRUE(files.exists(c.dos_name));
            DirEntry entry;
            EXPECT_EQ(0, files.find_first(c.dos_name, entry));
        }
        // Warm every listing of `listed` for the second round.
        for (const Case& c : cases) {
            DirEntry entry;
            (void)listed.find_first(c.dos_name, entry);
            (void)listed.open("SUB\\DEEP\\NONE.RCP", OpenMode::Raw);
        }
    }
}

TEST_F(PosixDosFilesTest, OpensOnlyRegularFilesAndNeverBlocks) {
    ASSERT_EQ(0, mkfifo("pipe.mid", 0666));
    make_directory("dir.rcp");
    ASSERT_EQ(0, symlink("/dev/null", "null.mid"));
    write_file("song.mid", "MThd");
    struct Case {
        const char* dos_name;
        bool opens;
    };
    const Case cases[] = {
        {"PIPE.MID", false},
        { "DIR.RCP", false},
        {"NULL.MID", false},
        {       ".", false},
        {      "..", false},
        {"SONG.MID",  true},
    };
    PosixDosFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        for (const OpenMode mode : {OpenMode::Raw, OpenMode::Text}) {
            const int handle = files.open(c.dos_name, mode);
            EXPECT_EQ(c.opens, handle >= 0);
            if (handle >= 0) {
                EXPECT_EQ(0, files.close(handle));
            }
        }
        EXPECT_EQ(c.opens, files.exists(c.dos_name));
        DirEntry entry;
        EXPECT_EQ(c.opens ? 0 : -1, files.find_first(c.dos_name, entry));
    }
    EXPECT_EQ(-1, files.open("DIR.RCP", OpenMode::Raw));
    EXPECT_EQ(EISDIR, files.last_error());
}

TEST_F(PosixDosFilesTest, ExistsCountsAFileThatCannotBeRead) {
    write_file("kzr_indx.idx", "old");
    ASSERT_EQ(0, chmod("kzr_indx.idx", 0));
    PosixDosFiles files;
    EXPECT_TRUE(files.exists("KZR_INDX.IDX"));
    EXPECT_FALSE(files.exists("MISSING.IDX"));
    EXPECT_FALSE(files.exists("KZR_INDX.IDXX"));
}

// The layer lists a directory at most once: after that its opens are served
// from the listing, so a file that appears later is not seen.
TEST_F(PosixDosFilesTest, ListsADirectoryOnlyOnce) {
    write_file("song1.rcp", "1");
    PosixDosFiles files;
    EXPECT_EQ(-1, files.open("SONG1.HED", OpenMode::Raw));  // lists the directory
    write_file("song1.doc", "late");
    EXPECT_EQ(-1, files.open("SONG1.DOC", OpenMode::Raw));
    EXPECT_FALSE(files.exists("SONG1.DOC"));
    const int handle = files.open("SONG1.RCP", OpenMode::Raw);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(0, files.close_all());
    // A layer of its own lists the directory as it is now.
    PosixDosFiles fresh;
    write_file("LATE.RCP", "late");
    EXPECT_GE(fresh.open("LATE.RCP", OpenMode::Raw), 0);
    EXPECT_EQ(0, fresh.close_all());
}

// A key wait lets the user at the directory: the listing of before the wait
// stands for nothing after it, and the next search or lookup lists afresh.
// The files come in the same instant as the listing, so the directory's
// times may well read as they did when it was listed.
TEST_F(PosixDosFilesTest, KeyWaitEndsEveryListing) {
    write_file("sakura.rcp", "1");
    PosixDosFiles files;
    FakeConsole keys;
    RelistingConsole console(keys, files);
    EXPECT_FALSE(files.exists("KZR_INDX.IDX"));  // lists the directory
    write_file("furusato.mid", "22");
    write_file("kzr_indx.idx", "333");
    (void)console.read_key();
    EXPECT_TRUE(files.exists("KZR_INDX.IDX"));
    std::set<std::string> names;
    for (const SearchResult& result : search_all(files)) {
        names.insert(result.name);
    }
    EXPECT_EQ((std::set<std::string>{"FURUSATO.MID", "KZR_INDX.IDX", "SAKURA.RCP"}), names);
}

// A directory whose times prove it unchanged over a wait keeps its listing;
// what each entry is, is still asked afresh, since files change without
// their directory.
TEST_F(PosixDosFilesTest, ListingKeptOverAWaitStillStatsEachEntry) {
    make_directory("targets");
    write_file("targets/song.rcp", "1");
    ASSERT_EQ(0, symlink("targets/song.rcp", "LINK.RCP"));
    write_file("grows.mid", "1");
    // Old enough that nothing can land in the listing's own tick.
    const fs::DirectoryTimes aged = fs::directory_times(".");
    if (!aged.trusted || aged.granularity > 50'000'000) {
        GTEST_SKIP() << "the temporary directory's times cannot be trusted within a moment";
    }
    // A time stamped from the fine clock can run a tick ahead of the coarse one.
    std::this_thread::sleep_for(std::chrono::nanoseconds(4 * aged.granularity) +
                                std::chrono::milliseconds(5));
    const fs::DirectoryTimes listed = fs::directory_times(".");
    PosixDosFiles files;
    FakeConsole keys;
    RelistingConsole console(keys, files);
    EXPECT_EQ(2u, search_all(files).size());  // LINK.RCP and GROWS.MID
    // Rewritten in place, and the link's target made a directory: the
    // directory itself is as it was.
    write_file("grows.mid", "4444");
    ASSERT_EQ(0, unlink("targets/song.rcp"));
    make_directory("targets/song.rcp");
    (void)console.read_key();
    ASSERT_TRUE(listing_stands(listed, fs::directory_times(".")));
    EXPECT_EQ(-1, files.open("LINK.RCP", OpenMode::Raw));
    EXPECT_EQ(EISDIR, files.last_error());
    EXPECT_EQ((std::vector<SearchResult>{
                  {"GROWS.MID", 4}
    }),
              search_all(files));
}

// A listing made only to look names up (a note file that is not there under
// its exact name) has to find every kind of name the search would show.
TEST_F(PosixDosFilesTest, LookupAfterAListingFindsNamesInAnyForm) {
    // Not UTF-8, so taken as Shift-JIS bytes: the second byte "a" stays small.
    const char* const shift_jis_host =
        "\x83"
        "a.txt";
    const char* const shift_jis_dos =
        "\x83"
        "a.TXT";
    const char* const shift_jis_upper =
        "\x83"
        "A.TXT";
    // ‾a.txt: code page 932 writes the overline as "~", so its DOS name is all ASCII.
    const char* const overline_host =
        "\xE2\x80\xBE"
        "a.txt";
    write_file("Song1.hed", "other case");
    write_file("\xE6\x9B\xB2\xE5\x90\x8D.doc", "kanji");  // 曲名.doc
    write_file(overline_host, "overline");
    write_file("\xE3\x83\x86\xE3\x82\x99.rcp", "decomposed");  // テ U+3099, as a Mac writes デ
    write_file(shift_jis_host, "shift-jis");
    write_file("8xf86f.mid", "first of a hash");   // 8XF86F.MID and OI2DJG.MID
    write_file("oi2djg.mid", "second of a hash");  // share the listing's hash
    // A directory and a file of one DOS name, in whichever order the host
    // lists them: the file is the one found. Several pairs, so that some
    // directory comes first.
    for (const char* pair : {"1", "2", "3", "4", "5", "6"}) {
        make_directory(std::string("dir") + pair + ".rcp");
        write_file(std::string("DIR") + pair + ".RCP", "file beside a directory");
    }
    write_file("dup.mid", "lower");
    write_file("DUP.MID", "upper");
    const std::vector<std::string> order = directory_names(".");
    const bool lower_first = std::find(order.begin(), order.end(), "dup.mid") <
                             std::find(order.begin(), order.end(), "DUP.MID");
    struct Case {
        const char* dos_name;
        const char* bytes;  // nullptr: not found
    };
    const Case cases[] = {
        {           "SONG1.HED",                    "other case"},
        {"\x8B\xC8\x96\xBC.DOC",                         "kanji"}, // 曲名.DOC
        {              "~A.TXT",                      "overline"},
        {        "\x83\x66.RCP",                    "decomposed"}, // デ.RCP
        {         shift_jis_dos,                     "shift-jis"},
        {       shift_jis_upper,                         nullptr}, // a second byte keeps its case
        {          "8XF86F.MID",               "first of a hash"},
        {          "OI2DJG.MID",              "second of a hash"},
        {            "DIR1.RCP",       "file beside a directory"},
        {            "DIR2.RCP",       "file beside a directory"},
        {            "DIR3.RCP",       "file beside a directory"},
        {            "DIR4.RCP",       "file beside a directory"},
        {            "DIR5.RCP",       "file beside a directory"},
        {            "DIR6.RCP",       "file beside a directory"},
        {             "DUP.MID", lower_first ? "lower" : "upper"},
        {             "DIR.HED",                         nullptr},
    };
    PosixDosFiles files;
    EXPECT_EQ(-1, files.open("NONE.HED", OpenMode::Raw));  // lists the directory
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        EXPECT_EQ(c.bytes != nullptr, files.exists(c.dos_name));
        const int handle = files.open(c.dos_name, OpenMode::Raw);
        ASSERT_EQ(c.bytes != nullptr, handle >= 0);
        if (handle >= 0) {
            EXPECT_EQ(c.bytes, read_all(files, handle, 100));
            EXPECT_EQ(0, files.close(handle));
        }
    }
    // The search shows the same files under the same names.
    std::vector<SearchResult> expected;
    for (const Case& c : cases) {
        if (c.bytes != nullptr) {
            expected.push_back({c.dos_name, static_cast<std::int32_t>(std::strlen(c.bytes))});
        }
    }
    std::vector<SearchResult> shown = search_all(files);
    std::sort(expected.begin(), expected.end(),
              [](const SearchResult& a, const SearchResult& b) { return a.name < b.name; });
    std::sort(shown.begin(), shown.end(),
              [](const SearchResult& a, const SearchResult& b) { return a.name < b.name; });
    EXPECT_EQ(expected, shown);
}

// Names of every length a DOS name can have, in mixed case: each is found
// under its DOS name, and a name that differs from it in the last byte alone
// is not; the search shows each under its own.
TEST_F(PosixDosFilesTest, LookupComparesEveryByteOfANameOfAnyLength) {
    const std::vector<std::string> host_names = {
        "a",       "aB",       "aBc",       "aBcD",       "aBcDe",       "aBcDeF",
        "aBcDeFg", "aBcDeFgH", "aBcDeF.gH", "aBcDeFg.hI", "aBcDeFgH.iJ", "aBcDeFgH.iJk"};
    for (const std::string& name : host_names) {
        write_file(name, name);
    }
    PosixDosFiles files;
    std::vector<SearchResult> expected;
    for (const std::string& name : host_names) {
        SCOPED_TRACE(name);
        std::string dos_name = name;
        std::transform(dos_name.begin(), dos_name.end(), dos_name.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
        const int handle = files.open(dos_name.c_str(), OpenMode::Raw);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(name, read_all(files, handle, 100));
        EXPECT_EQ(0, files.close(handle));
        std::string near = dos_name;
        near.back() = 'Z';
        EXPECT_FALSE(files.exists(near.c_str()));
        expected.push_back({dos_name, static_cast<std::int32_t>(name.size())});
    }
    std::vector<SearchResult> shown = search_all(files);
    std::sort(shown.begin(), shown.end(), [](const SearchResult& a, const SearchResult& b) {
        return a.name.size() < b.name.size();
    });
    EXPECT_EQ(expected, shown);
}

// The search has just seen a regular file under the name, so the open takes
// it as one; if it has become something else since, the open still cannot
// block, and nothing is read from it.
TEST_F(PosixDosFilesTest, OpenAfterTheSearchNeverBlocksOnAFileSwappedSince) {
    write_file("pipe.mid", "MThd");
    write_file("song.mid", "MThd");
    PosixDosFiles files;
    EXPECT_EQ(2u, search_all(files).size());
    ASSERT_EQ(0, unlink("pipe.mid"));
    ASSERT_EQ(0, mkfifo("pipe.mid", 0666));
    for (const OpenMode mode : {OpenMode::Raw, OpenMode::Text}) {
        const int handle = files.open("PIPE.MID", mode);
        if (handle >= 0) {
            unsigned char byte = 0;
            EXPECT_GE(0, files.read(handle, &byte, 1));
            EXPECT_EQ(0, files.close(handle));
        }
    }
    const int song = files.open("SONG.MID", OpenMode::Raw);
    ASSERT_GE(song, 0);
    EXPECT_EQ("MThd", read_all(files, song, 10));
    EXPECT_EQ(0, files.close(song));
}

// Enough names that the layer's table of them has to grow when the new file
// joins the listing; every name must still be found.
TEST_F(PosixDosFilesTest, CreatedFileJoinsAListingOfManyNames) {
    std::vector<std::string> names;
    for (int i = 0; i < 48; ++i) {
        names.push_back("song" + std::to_string(i) + ".rcp");
        write_file(names.back(), names.back());
    }
    PosixDosFiles files;
    EXPECT_EQ(-1, files.open("NONE.HED", OpenMode::Raw));  // lists the directory
    const int index = files.create("KZR_INDX.IDX");
    ASSERT_GE(index, 0);
    EXPECT_EQ(0, files.close(index));
    names.push_back("KZR_INDX.IDX");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string dos_name = name;
        std::transform(dos_name.begin(), dos_name.end(), dos_name.begin(), ::toupper);
        EXPECT_TRUE(files.exists(dos_name.c_str()));
    }
    EXPECT_EQ(names.size(), search_all(files).size());
}

TEST_F(PosixDosFilesTest, TextModeReadJoinsCrLfAndEndsAtMarkAcrossReads) {
    // The layer reads a text file in pieces of 512 bytes, then 1024, 2048 and
    // 4096: the pair and the mark fall across the first two pieces, or the
    // second and the third.
    for (const std::size_t boundary : {512u, 1536u}) {
        SCOPED_TRACE(boundary);
        const std::string filler(boundary - 1, 'x');
        struct Case {
            const char* name;
            std::string bytes;
            std::string text;
        };
        const Case cases[] = {
            {"CR LF across two reads",              filler + "\r\nyz", filler + "\nyz"},
            {     "mark after a read", filler + "a" + "\x1A" + "tail",    filler + "a"},
            {       "mark after a CR",       filler + "\r\x1A" + "\n",   filler + "\r"},
            {            "short file",               "a\r\nb\r\n\x1A",        "a\nb\n"},
        };
        PosixDosFiles files;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            write_file("TEXT.DOC", c.bytes);
            for (const std::size_t read_size : {1u, 7u, 4096u, 10000u}) {
                SCOPED_TRACE(read_size);
                const int text = files.open("TEXT.DOC", OpenMode::Text);
                ASSERT_GE(text, 0);
                EXPECT_EQ(c.text, read_all(files, text, read_size));
                EXPECT_EQ(0, files.close(text));
                const int raw = files.open("TEXT.DOC", OpenMode::Raw);
                ASSERT_GE(raw, 0);
                EXPECT_EQ(c.bytes, read_all(files, raw, read_size));
                EXPECT_EQ(0, files.close(raw));
            }
        }
    }
}

TEST_F(PosixDosFilesTest, CreatedFileIsWrittenInTextMode) {
    PosixDosFiles files;
    const int handle = files.create("KZR_INDX.IDX");
    ASSERT_GE(handle, 0);
    std::string expected;
    for (int record = 0; record < 800; ++record) {
        const std::string line = "record " + std::to_string(record) + "\x1A\n";
        EXPECT_EQ(static_cast<std::int32_t>(line.size()),
                  files.write(handle, line.data(), line.size()));
        expected += "record " + std::to_string(record) + "\x1A\r\n";
    }
    EXPECT_EQ("<missing>", read_file("KZR_INDX.IDX"));  // nothing in place before the close
    EXPECT_EQ(0, files.close(handle));
    EXPECT_EQ(expected, read_file("KZR_INDX.IDX"));
    EXPECT_EQ(std::vector<std::string>{"KZR_INDX.IDX"}, directory_names("."));
    // The new file is seen at once.
    EXPECT_TRUE(files.exists("KZR_INDX.IDX"));
    EXPECT_EQ((std::vector<SearchResult>{
                  {"KZR_INDX.IDX", static_cast<std::int32_t>(expected.size())}
    }),
              search_all(files));
}

TEST_F(PosixDosFilesTest, CreateReplacesTheFileOfThatDosName) {
    write_file("kzr_indx.idx", "old index");
    write_file(".KZR_INDX.IDX.tmp", "left by a killed run");
    PosixDosFiles files;
    const int handle = files.create("KZR_INDX.IDX");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(3, files.write(handle, "new", 3));
    EXPECT_EQ(0, files.close(handle));
    EXPECT_EQ("new", read_file("kzr_indx.idx"));
    EXPECT_EQ(std::vector<std::string>{"kzr_indx.idx"}, directory_names("."));
}

// The temporaries of the layer in the current directory, by name.
std::vector<std::string> temporaries() {
    std::vector<std::string> found;
    for (const std::string& name : directory_names(".")) {
        if (name.rfind(".KZR_INDX.IDX.tmp", 0) == 0) {
            found.push_back(name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(PosixDosFilesTest, TwoWritersEachWriteAWholeIndexAndTheLastRenameWins) {
    // The second run's clean-up finds the first run's temporary and leaves
    // it: the first holds its lock. Each temporary is its owner's alone
    // until it is complete.
    write_file("KZR_INDX.IDX", "old index");
    ASSERT_EQ(0, chmod("KZR_INDX.IDX", 0644));
    PosixDosFiles first;
    PosixDosFiles second;
    const int first_handle = first.create("KZR_INDX.IDX");
    ASSERT_GE(first_handle, 0);
    const std::vector<std::string> first_temporary = temporaries();
    ASSERT_EQ(1u, first_temporary.size());
    const int second_handle = second.create("KZR_INDX.IDX");
    ASSERT_GE(second_handle, 0) << second.last_error();
    EXPECT_EQ(2u, temporaries().size());
    for (const std::string& name : temporaries()) {
        struct stat status {};
        ASSERT_EQ(0, stat(name.c_str(), &status));
        EXPECT_EQ(0600u, status.st_mode & 07777u) << name;
    }
    EXPECT_EQ(6, first.write(first_handle, "first\n", 6));
    EXPECT_EQ(7, second.write(second_handle, "second\n", 7));
    EXPECT_EQ(0, second.close(second_handle));
    EXPECT_EQ("second\r\n", read_file("KZR_INDX.IDX"));
    EXPECT_EQ(first_temporary, temporaries());
    EXPECT_EQ(0, first.close(first_handle));
    EXPECT_EQ("first\r\n", read_file("KZR_INDX.IDX"));
    EXPECT_EQ(std::vector<std::string>{"KZR_INDX.IDX"}, directory_names("."));
    struct stat status {};
    ASSERT_EQ(0, stat("KZR_INDX.IDX", &status));
    EXPECT_EQ(0644u, status.st_mode & 07777u);
}

TEST_F(PosixDosFilesTest, UnfinishedCreateLeavesTheOldFile) {
    write_file("KZR_INDX.IDX", "old index");
    {
        PosixDosFiles files;
        const int handle = files.create("KZR_INDX.IDX");
        ASSERT_GE(handle, 0);
        EXPECT_EQ(3, files.write(handle, "new", 3));
    }
    EXPECT_EQ("old index", read_file("KZR_INDX.IDX"));
    EXPECT_EQ(std::vector<std::string>{"KZR_INDX.IDX"}, directory_names("."));
}

// Ways for a replace to fail, each set up in the directory "out".
void target_is_a_directory() {
    make_directory("out");
    make_directory("out/KZR_INDX.IDX");
    write_file("out/KZR_INDX.IDX/keep", "old index");
}

TEST_F(PosixDosFilesTest, FailedReplaceKeepsTheOldFileAndLeavesNoTemporary) {
    struct Case {
        const char* name;
        void (*prepare)();
        bool create_fails;
        int error;
    };
    const Case cases[] = {
        {"rename onto a directory", target_is_a_directory, false, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const std::vector<std::string> before = directory_names("out");
        {
            PosixDosFiles files;
            const int handle = files.create("OUT\\KZR_INDX.IDX");
            if (c.create_fails) {
                EXPECT_EQ(-1, handle);
            } else {
                ASSERT_GE(handle, 0);
                EXPECT_EQ(3, files.write(handle, "new", 3));
                EXPECT_EQ(-1, files.close(handle));
            }
            EXPECT_EQ(c.error, files.last_error());
        }
        EXPECT_EQ(before, directory_names("out"));
        const bool directory_target = c.error == EISDIR && !c.create_fails;
        EXPECT_EQ("old index",
                  read_file(directory_target ? "out/KZR_INDX.IDX/keep" : "out/KZR_INDX.IDX"));
        std::error_code ignored;
        std::filesystem::remove_all("out", ignored);
    }
}

TEST_F(PosixDosFilesTest, FailedReplaceInAReadOnlyDirectory) {
    run_without_root([] {
        make_directory("out");
        write_file("out/KZR_INDX.IDX", "old index");
        ASSERT_EQ(0, chmod("out", 0555));
        PosixDosFiles files;
        EXPECT_EQ(-1, files.create("OUT\\KZR_INDX.IDX"));
        EXPECT_EQ(EACCES, files.last_error());
        EXPECT_EQ("old index", read_file("out/KZR_INDX.IDX"));
        EXPECT_EQ(std::vector<std::string>{"KZR_INDX.IDX"}, directory_names("out"));
        ASSERT_EQ(0, chmod("out", 0755));
    });
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
    return {status.st_dev, status.st_ino};
}

// A run of its own that replaces KZR_INDX.IDX of the current directory with
// "new".
void write_new_index() {
    PosixDosFiles files;
    const int handle = files.create("KZR_INDX.IDX");
    ASSERT_GE(handle, 0) << files.last_error();
    EXPECT_EQ(3, files.write(handle, "new", 3));
    EXPECT_EQ(0, files.close(handle));
}

// What an earlier run, a careless user or an attacker can leave where a
// temporary index file goes, under the name this layer once used and under
// one of the names it uses now: none of it is written to or through, none of
// it stops the run, and what can be removed is.
TEST_F(PosixDosFilesTest, LeftoverTemporariesAreNeitherWrittenThroughNorInTheWay) {
    struct Case {
        const char* name;
        void (*leave)(const std::string& path);
        bool removed;
    };
    // Only a regular file that can be locked is a killed run's: a link, a
    // FIFO or a directory at such a name is nothing of this layer's.
    const Case cases[] = {
        {    "a hard link to a file outside",
         [](const std::string& path) { ASSERT_EQ(0, link("../precious.txt", path.c_str())); },
         true                                                                                                                 },
        {"a symbolic link to a file outside",
         [](const std::string& path) { ASSERT_EQ(0, symlink("../precious.txt", path.c_str())); },
         false                                                                                                                },
        {         "a dangling symbolic link",
         [](const std::string& path) { ASSERT_EQ(0, symlink("nowhere", path.c_str())); }, false                               },
        {                           "a FIFO", [](const std::string& path) { ASSERT_EQ(0, mkfifo(path.c_str(), 0666)); },
         false                                                                                                                },
        {                      "a directory",                     [](const std::string& path) { make_directory(path); }, false},
        {           "a file of a killed run",
         [](const std::string& path) { write_file(path, "half an index"); },  true                                            },
    };
    write_file("precious.txt", "precious");
    for (const char* leftover : {".KZR_INDX.IDX.tmp", ".KZR_INDX.IDX.tmp.x7Gq2k"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + leftover);
            make_directory("out");
            ASSERT_EQ(0, chdir("out"));
            write_file("KZR_INDX.IDX", "old index");
            c.leave(leftover);
            // Not of the layer's naming: never touched.
            write_file(".KZR_INDX.IDX.tmp.mine", "kept");
            write_new_index();
            EXPECT_EQ("new", read_file("KZR_INDX.IDX"));
            EXPECT_EQ("precious", read_file("../precious.txt"));
            EXPECT_NE(identity_of("../precious.txt"), identity_of("KZR_INDX.IDX"));
            std::vector<std::string> expected = {".KZR_INDX.IDX.tmp.mine", "KZR_INDX.IDX"};
            if (!c.removed) {
                expected.emplace_back(leftover);
            }
            std::vector<std::string> names = directory_names(".");
            std::sort(names.begin(), names.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, names);
            ASSERT_EQ(0, chdir(".."));
            std::error_code ignored;
            std::filesystem::remove_all("out", ignored);
        }
    }
}

// In a directory that everyone may write to (with the sticky bit, as /tmp),
// another user's file at a temporary's name is neither written, nor removed,
// nor the index: not by that user, nor by root, who could. An index of
// another user that root replaces keeps its owner; one that a user could
// only replace under its own name is not replaced.
TEST_F(PosixDosFilesTest, AnotherUsersFilesInASharedDirectory) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making another user's file takes root";
    }
    // Searchable by the user the case runs as.
    ASSERT_EQ(0, chmod(".", 0755));
    make_directory("shared");
    ASSERT_EQ(0, chmod("shared", 01777));
    const std::string shared = temp_dir_.path() + "/shared";
    constexpr uid_t other_user = 65533;
    const auto leave_others = [&shared] {
        for (const char* leftover : {"/.KZR_INDX.IDX.tmp", "/.KZR_INDX.IDX.tmp.x7Gq2k"}) {
            write_file(shared + leftover, "the other's");
            ASSERT_EQ(0, chmod((shared + leftover).c_str(), 0666));
            ASSERT_EQ(0, chown((shared + leftover).c_str(), other_user, other_user));
        }
    };
    const auto expect_others_left = [&shared] {
        EXPECT_EQ("the other's", read_file(shared + "/.KZR_INDX.IDX.tmp"));
        EXPECT_EQ("the other's", read_file(shared + "/.KZR_INDX.IDX.tmp.x7Gq2k"));
    };
    leave_others();
    run_without_root([&shared] {
        ASSERT_EQ(0, chdir(shared.c_str()));
        write_new_index();
        struct stat status {};
        ASSERT_EQ(0, stat("KZR_INDX.IDX", &status));
        EXPECT_EQ(getuid(), status.st_uid);
        EXPECT_EQ("new", read_file("KZR_INDX.IDX"));
        ASSERT_EQ(0, unlink("KZR_INDX.IDX"));
    });
    expect_others_left();

    // Root, with another user's index there.
    const std::string index = shared + "/KZR_INDX.IDX";
    write_file(index, "the other's index");
    ASSERT_EQ(0, chmod(index.c_str(), 0640));
    ASSERT_EQ(0, chown(index.c_str(), other_user, other_user + 1));
    ASSERT_EQ(0, chdir(shared.c_str()));
    write_new_index();
    struct stat status {};
    ASSERT_EQ(0, stat(index.c_str(), &status));
    EXPECT_EQ("new", read_file(index));
    EXPECT_EQ(other_user, status.st_uid);
    EXPECT_EQ(other_user + 1, status.st_gid);
    EXPECT_EQ(0640u, status.st_mode & 07777u);
    expect_others_left();

    // A user in a directory it may write to, without the sticky bit: the
    // index would lose its owner, so it stays as it was.
    ASSERT_EQ(0, chmod(shared.c_str(), 0777));
    ASSERT_EQ(0, chmod(index.c_str(), 0666));
    run_without_root([&shared] {
        ASSERT_EQ(0, chdir(shared.c_str()));
        PosixDosFiles files;
        EXPECT_EQ(-1, files.create("KZR_INDX.IDX"));
        EXPECT_EQ(EPERM, files.last_error());
    });
    EXPECT_EQ("new", read_file(index));
    EXPECT_EQ((std::vector<std::string>{".KZR_INDX.IDX.tmp", ".KZR_INDX.IDX.tmp.x7Gq2k"}),
              temporaries());
    ASSERT_EQ(0, chdir(temp_dir_.path().c_str()));
}

TEST_F(PosixDosFilesTest, ReplacedFileKeepsItsPermissionsAndANewOneTakesTheUmask) {
    const mode_t previous_umask = umask(027);
    write_file("KZR_INDX.IDX", "old index");
    ASSERT_EQ(0, chmod("KZR_INDX.IDX", 0604));
    for (const char* dos_name : {"KZR_INDX.IDX", "NEW.IDX"}) {
        PosixDosFiles files;
        const int handle = files.create(dos_name);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(0, files.close(handle));
    }
    umask(previous_umask);
    struct stat status {};
    ASSERT_EQ(0, stat("KZR_INDX.IDX", &status));
    EXPECT_EQ(0604u, status.st_mode & 07777u);
    ASSERT_EQ(0, stat("NEW.IDX", &status));
    EXPECT_EQ(0640u, status.st_mode & 07777u);
}

// A full disk, as a file size limit shows it: the writes of the close fail.
TEST_F(PosixDosFilesTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    write_file("KZR_INDX.IDX", "old index");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        PosixDosFiles files;
        const int handle = files.create("KZR_INDX.IDX");
        if (handle < 0) {
            _exit(10);
        }
        const std::string record(77, 'r');
        for (int i = 0; i < 100; ++i) {
            (void)files.write(handle, record.data(), record.size());
        }
        _exit(files.close(handle) == -1 && files.last_error() == EFBIG ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("old index", read_file("KZR_INDX.IDX"));
    EXPECT_EQ(std::vector<std::string>{"KZR_INDX.IDX"}, directory_names("."));
}

TEST_F(PosixDosFilesTest, CurrentDirectoryInShiftJis) {
    struct Case {
        const char* name;
        std::string host_part;
        std::string dos_part;
    };
    const Case cases[] = {
        {            "ASCII",                "songs",      "songs"},
        {            "kanji",         "\xE6\x9B\xB2",   "\x8B\xC8"}, // 曲
        {"no Shift-JIS form",          "caf\xC3\xA9",       "caf?"}, // café
        { "end of text mark",            "cw\032eof",     "cw?eof"},
        {        "line feed",                 "l\nf",        "l?f"},
        {    "control bytes", "\001\177\xE6\x9B\xB2", "??\x8B\xC8"}, // 曲 after them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_directory(c.host_part);
        ASSERT_EQ(0, chdir(c.host_part.c_str()));
        PosixDosFiles files;
        std::array<char, current_dir_size> text{};
        EXPECT_EQ(0, files.current_directory(text));
        EXPECT_EQ(temp_dir_.path() + "/" + c.dos_part, text_view(text));
        ASSERT_EQ(0, chdir(".."));
    }
}

TEST_F(PosixDosFilesTest, CurrentDirectoryTooLongFailsAndLeavesTheText) {
    const std::string part(100, 'd');
    for (int depth = 0; depth < 3; ++depth) {
        make_directory(part);
        ASSERT_EQ(0, chdir(part.c_str()));
    }
    PosixDosFiles files;
    std::array<char, current_dir_size> text{};
    copy_text(text, "earlier");
    EXPECT_EQ(-1, files.current_directory(text));
    EXPECT_EQ(ERANGE, files.last_error());
    EXPECT_EQ("earlier", text_view(text));
}

using DosFilesTypes = ::testing::Types<PosixDosFiles, FakeDosFiles>;

// One directory of host entries for a twin case: a directory of its own on
// the host, or the fake's memory.
template <typename Files>
class TwinDirectory;

template <>
class TwinDirectory<PosixDosFiles> {
public:
    explicit TwinDirectory(int number) : path_("case" + std::to_string(number)) {
        make_directory(path_);
        EXPECT_EQ(0, chdir(path_.c_str()));
    }
    ~TwinDirectory() { EXPECT_EQ(0, chdir("..")); }
    TwinDirectory(const TwinDirectory&) = delete;
    TwinDirectory& operator=(const TwinDirectory&) = delete;

    void add(const std::string& host_path, fs::Kind kind, const std::string& bytes) {
        const std::size_t slash = host_path.rfind('/');
        if (slash != std::string::npos) {
            mkdir(host_path.substr(0, slash).c_str(), 0777);
        }
        switch (kind) {
            case fs::Kind::Regular:
                write_file(host_path, bytes);
                break;
            case fs::Kind::Directory:
                make_directory(host_path);
                break;
            case fs::Kind::Other:
                ASSERT_EQ(0, mkfifo(host_path.c_str(), 0666));
                break;
        }
    }
    // Whether the first part of one path comes before that of the other in
    // the host's order.
    bool listed_before(const std::string& one, const std::string& other) {
        const std::vector<std::string> order = directory_names(".");
        return std::find(order.begin(), order.end(), one.substr(0, one.find('/'))) <
               std::find(order.begin(), order.end(), other.substr(0, other.find('/')));
    }
    void make_unreadable(const std::string& host_path) {
        ASSERT_EQ(0, chmod(host_path.c_str(), 0));
    }
    // Made once every entry is there.
    DosFiles& files() {
        if (!files_) {
            files_ = std::make_unique<PosixDosFiles>();
        }
        return *files_;
    }
    static void run(const std::function<void()>& body) { run_without_root(body); }

private:
    std::string path_;
    std::unique_ptr<PosixDosFiles> files_;
};

template <>
class TwinDirectory<FakeDosFiles> {
public:
    explicit TwinDirectory(int /*number*/) {}

    void add(const std::string& host_path, fs::Kind kind, const std::string& bytes) {
        files_.add_host_entry(host_path, bytes, kind);
        const std::string top = host_path.substr(0, host_path.find('/'));
        if (std::find(order_.begin(), order_.end(), top) == order_.end()) {
            order_.push_back(top);
        }
    }
    bool listed_before(const std::string& one, const std::string& other) {
        return std::find(order_.begin(), order_.end(), one.substr(0, one.find('/'))) <
               std::find(order_.begin(), order_.end(), other.substr(0, other.find('/')));
    }
    void make_unreadable(const std::string& host_path) {
        files_.host_entry(host_path)->unreadable = true;
    }
    DosFiles& files() { return files_; }
    static void run(const std::function<void()>& body) { body(); }

private:
    FakeDosFiles files_;
    std::vector<std::string> order_;
};

template <typename Files>
class DosViewTwins : public ::testing::Test {};
TYPED_TEST_SUITE(DosViewTwins, DosFilesTypes);

// Two host entries of one DOS name: whichever spelling is typed, the open,
// the existence check, the search for the name and the size of the open file
// all find the entry that the search of the whole directory shows.
TYPED_TEST(DosViewTwins, EveryLookupFindsTheEntryTheSearchShows) {
    struct Entry {
        const char* host_path;
        fs::Kind kind;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;  // made in this order
        const char* dos_name;
        // The entry that opens, whatever the host's order; nullptr: of the
        // first two, the one listed first.
        const char* opens;
        bool unreadable_first = false;  // the first two's first listed cannot be read
    };
    using fs::Kind;
    // clang-format off
    const Case cases[] = {
        {"two files", {{"song.rcp", Kind::Regular}, {"SONG.RCP", Kind::Regular}}, "SONG.RCP", nullptr},
        {"two files, made the other way", {{"SONG.RCP", Kind::Regular}, {"song.rcp", Kind::Regular}}, "SONG.RCP", nullptr},
        {"a directory, then the file", {{"d.hed", Kind::Directory}, {"D.HeD", Kind::Regular}}, "D.HED", "D.HeD"},
        {"the file, then a directory", {{"EG.HED", Kind::Regular}, {"Eg.hed", Kind::Directory}}, "EG.HED", "EG.HED"},
        {"a FIFO twin", {{"pipe.mid", Kind::Other}, {"PIPE.MID", Kind::Regular}}, "PIPE.MID", "PIPE.MID"},
        {"twins in a directory part", {{"sub/song.rcp", Kind::Regular}, {"SUB/SONG.RCP", Kind::Regular}}, "SUB\\SONG.RCP", nullptr},
        {"a file beside the directory part", {{"sub", Kind::Regular}, {"SUB/NOTE.DOC", Kind::Regular}}, "SUB\\NOTE.DOC", "SUB/NOTE.DOC"},
        {"a twin that cannot be read, listed first", {{"lock.rcp", Kind::Regular}, {"LOCK.RCP", Kind::Regular}}, "LOCK.RCP", nullptr, true},
    };
    // clang-format on
    TwinDirectory<TypeParam>::run([&cases] {
        int number = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TwinDirectory<TypeParam> directory(number++);
            // Each entry's bytes are its own, and so is its size.
            std::map<std::string, std::string> bytes;
            for (std::size_t i = 0; i < c.entries.size(); ++i) {
                const std::string path = c.entries[i].host_path;
                bytes[path] = path + std::string(i + 1, '+');
                directory.add(path, c.entries[i].kind, bytes[path]);
            }
            const std::string first = c.entries[0].host_path;
            const std::string second = c.entries[1].host_path;
            const std::string opens =
                c.opens != nullptr ? c.opens
                                   : (directory.listed_before(first, second) ? first : second);
            if (c.unreadable_first) {
                directory.make_unreadable(opens);
            }
            const auto size = static_cast<std::int32_t>(bytes[opens].size());
            DosFiles& files = directory.files();
            if (std::string_view(c.dos_name).find('\\') == std::string_view::npos) {
                const std::vector<SearchResult> shown = search_all(files);
                EXPECT_EQ(1,
                          std::count(shown.begin(), shown.end(), SearchResult{c.dos_name, size}));
            }
            std::string lower = c.dos_name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            for (const std::string& spelling : {std::string(c.dos_name), lower}) {
                SCOPED_TRACE(spelling);
                EXPECT_TRUE(files.exists(spelling.c_str()));
                DirEntry entry;
                ASSERT_EQ(0, files.find_first(spelling.c_str(), entry));
                EXPECT_EQ(size, entry.size);
                for (const OpenMode mode : {OpenMode::Raw, OpenMode::Text}) {
                    const int handle = files.open(spelling.c_str(), mode);
                    if (c.unreadable_first) {
                        EXPECT_EQ(-1, handle);
                        EXPECT_EQ(EACCES, files.last_error());
                        continue;
                    }
                    ASSERT_GE(handle, 0);
                    DirEntry open_entry;
                    ASSERT_EQ(0, files.file_entry(handle, open_entry));
                    EXPECT_EQ(size, open_entry.size);
                    EXPECT_EQ(bytes[opens], read_all(files, handle, 100));
                    EXPECT_EQ(0, files.close(handle));
                }
            }
        }
    });
}

}  // namespace
}  // namespace host
