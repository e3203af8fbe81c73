// The DOS file services over the Win32 backend: what only a Windows host
// does to names, attributes, devices, dates and sharing.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "host/dos/fixed_text.h"
#include "host/dos/host_dos_files.h"
#include "host/dos_files.h"
#include "host/fake/work_directory.h"
#include "host/file_system.h"
#include "host/win32/win32_dates.h"

namespace host {
namespace {

// A file of the work directory, named in UTF-16 as Windows names it.
void make_file(const std::wstring& name, const std::string& bytes, DWORD attributes = 0) {
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
    if (attributes != 0) {
        EXPECT_TRUE(SetFileAttributesW(name.c_str(), attributes));
    }
}

std::string read_file(const std::wstring& name) {
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "(none)";
    }
    std::string bytes(4096, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

// Sets the last write time to noon UTC of a day, which is that day in
// every time zone within eleven hours of UTC.
void date_file(const std::wstring& name, WORD year, WORD month, WORD day) {
    SYSTEMTIME noon{};
    noon.wYear = year;
    noon.wMonth = month;
    noon.wDay = day;
    noon.wHour = 12;
    FILETIME time{};
    ASSERT_TRUE(SystemTimeToFileTime(&noon, &time));
    const HANDLE file = CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
}

std::vector<std::string> search_all(DosFiles& files) {
    std::vector<std::string> names;
    DirEntry entry;
    for (int found = files.find_first("*.*", entry); found == 0; found = files.find_next(entry)) {
        names.emplace_back(text_view(entry.name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The system's own text for a Win32 error, as the notice shows it.
std::string system_text(DWORD code) {
    wchar_t buffer[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, buffer, 512, nullptr);
    while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' ||
                          buffer[length - 1] == L' ')) {
        --length;
    }
    std::string text(1024, '\0');
    const int size = WideCharToMultiByte(932, 0, buffer, static_cast<int>(length), text.data(),
                                         static_cast<int>(text.size()), "?", nullptr);
    text.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    return text;
}

class Win32DosFilesTest : public ::testing::Test {
protected:
    WorkDirectory work_directory_;
};

TEST_F(Win32DosFilesTest, SearchShowsOnlyWhatDosWouldSee) {
    make_file(L"song.rcp", "song");
    make_file(L"\u66F2\u540D.rcp", "kanji");              // 曲名.rcp
    make_file(L"\u2460.mid", "circled one");              // ①.mid, an NEC special
    make_file(L"caf\u00E9.mid", "no Shift-JIS form");     // café.mid
    make_file(L"\u301C.mid", "wave dash, the JIS form");  // 〜.mid, as ～.mid
    make_file(L"longfilename.mid", "not 8.3");
    make_file(L"hidden.mid", "hidden", FILE_ATTRIBUTE_HIDDEN);
    make_file(L"system.mid", "system", FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(CreateDirectoryW(L"sub.dir", nullptr));
    HostDosFiles files;
    const std::vector<std::string> expected = {"SONG.RCP", "\x81\x60.MID", "\x87\x40.MID",
                                               "\x8B\xC8\x96\xBC.RCP"};
    EXPECT_EQ(expected, search_all(files));
    // As on DOS, a hidden or system file opens by its name all the same.
    for (const char* name : {"HIDDEN.MID", "SYSTEM.MID"}) {
        SCOPED_TRACE(name);
        DirEntry entry;
        EXPECT_EQ(-1, files.find_first(name, entry));
        EXPECT_TRUE(files.exists(name));
        const int handle = files.open(name, OpenMode::Raw);
        EXPECT_GE(handle, 0);
        EXPECT_EQ(0, files.close(handle));
    }
}

bool file_exists(const wchar_t* name) {
    return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

// The layer's own temporaries left by killed runs, whatever attributes they
// have by now (wine marks every name that begins with "." hidden).
TEST_F(Win32DosFilesTest, LeftoverTemporariesGoWhateverTheirAttributes) {
    const std::pair<const wchar_t*, DWORD> leftovers[] = {
        {L".KZR_INDX.IDX.tmp.abc123",                         FILE_ATTRIBUTE_HIDDEN},
        {L".KZR_INDX.IDX.tmp.def456", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {L".KZR_INDX.IDX.tmp.ghi789",                       FILE_ATTRIBUTE_READONLY},
        {       L".KZR_INDX.IDX.tmp",                         FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& [name, attributes] : leftovers) {
        make_file(name, "left", attributes);
    }
    make_file(L".SONG.RCP.tmp.abc123", "another file's", FILE_ATTRIBUTE_HIDDEN);
    make_file(L"KZR_INDX.IDX", "old");
    HostDosFiles files;
    const int writing = files.create("KZR_INDX.IDX");
    ASSERT_GE(writing, 0);
    EXPECT_EQ(4, files.write(writing, "new\n", 4));
    EXPECT_EQ(0, files.close(writing));
    EXPECT_EQ("new\r\n", read_file(L"KZR_INDX.IDX"));
    for (const auto& [name, attributes] : leftovers) {
        EXPECT_FALSE(file_exists(name)) << attributes;
    }
    EXPECT_TRUE(file_exists(L".SONG.RCP.tmp.abc123"));
}

// Read-only, hidden and archive, as the POSIX build keeps the mode bits;
// wine keeps the archive attribute on every file.
TEST_F(Win32DosFilesTest, ReplacedIndexKeepsItsAttributes) {
    constexpr DWORD shown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM;
    for (const DWORD attributes :
         {DWORD{FILE_ATTRIBUTE_ARCHIVE}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
          DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
          DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE}}) {
        SCOPED_TRACE(attributes);
        make_file(L"KZR_INDX.IDX", "old", attributes);
        HostDosFiles files;
        // A hidden index is there as well, so the user is asked first.
        EXPECT_TRUE(files.exists("KZR_INDX.IDX"));
        const int writing = files.create("KZR_INDX.IDX");
        ASSERT_GE(writing, 0);
        EXPECT_EQ(4, files.write(writing, "new\n", 4));
        EXPECT_EQ(0, files.close(writing));
        EXPECT_EQ("new\r\n", read_file(L"KZR_INDX.IDX"));
        EXPECT_EQ(attributes, GetFileAttributesW(L"KZR_INDX.IDX") & shown);
        ASSERT_TRUE(SetFileAttributesW(L"KZR_INDX.IDX", FILE_ATTRIBUTE_NORMAL));
        ASSERT_TRUE(DeleteFileW(L"KZR_INDX.IDX"));
    }
}

TEST_F(Win32DosFilesTest, ReservedDeviceNamesNeverOpenADevice) {
    HostDosFiles files;
    for (const char* name : {"CON", "NUL", "AUX.TXT", "PRN", "COM1", "LPT9.DOC", "CONIN$"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(-1, files.open(name, OpenMode::Raw));
        EXPECT_FALSE(files.exists(name));
    }
}

// The \\?\ form of a name in the current directory, which the system
// never takes for a device.
std::wstring literal_path(const std::wstring& name) {
    wchar_t directory[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
    EXPECT_GT(length, 0u);
    return L"\\\\?\\" + std::wstring(directory, length) + L"\\" + name;
}

// Files named like devices, removed by their \\?\ names at the end, as
// nothing else removes them.
class DeviceNamedFiles {
public:
    explicit DeviceNamedFiles(std::vector<std::wstring> names) : names_(std::move(names)) {
        for (const std::wstring& name : names_) {
            make_file(literal_path(name), "data of " + std::string(name.begin(), name.end()));
        }
    }
    ~DeviceNamedFiles() {
        for (const std::wstring& name : names_) {
            DeleteFileW(literal_path(name).c_str());
        }
    }
    DeviceNamedFiles(const DeviceNamedFiles&) = delete;
    DeviceNamedFiles& operator=(const DeviceNamedFiles&) = delete;

private:
    std::vector<std::wstring> names_;
};

TEST_F(Win32DosFilesTest, FilesNamedLikeDevicesAreOrdinaryFiles) {
    ASSERT_TRUE(CreateDirectoryW(L"sub", nullptr));
    const DeviceNamedFiles made({L"AUX.RCP", L"con.mid", L"NUL", L"prn.mm2", L"COM9.R36",
                                 L"lpt1.std", L"CONIN$.SNG", L"sub\\CONOUT$.RCP"});
    HostDosFiles files;
    const std::vector<std::string> expected = {"AUX.RCP",  "COM9.R36", "CON.MID", "CONIN$.SNG",
                                               "LPT1.STD", "NUL",      "PRN.MM2"};
    EXPECT_EQ(expected, search_all(files));
    // Each part of a path as it is, ".." too.
    const std::pair<const char*, const char*> opened[] = {
        {          "AUX.RCP",          "AUX.RCP"},
        {          "CON.MID",          "con.mid"},
        {              "NUL",              "NUL"},
        {          "prn.mm2",          "prn.mm2"},
        {         "COM9.R36",         "COM9.R36"},
        {"SUB\\..\\LPT1.STD",         "lpt1.std"},
        {       "CONIN$.SNG",       "CONIN$.SNG"},
        { "SUB\\CONOUT$.RCP", "sub\\CONOUT$.RCP"},
    };
    for (const auto& [dos_name, host_name] : opened) {
        SCOPED_TRACE(dos_name);
        EXPECT_TRUE(files.exists(dos_name));
        const int handle = files.open(dos_name, OpenMode::Raw);
        ASSERT_GE(handle, 0);
        std::string bytes(64, '\0');
        const std::int32_t count =
            files.read(handle, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        ASSERT_GE(count, 0);
        bytes.resize(static_cast<std::size_t>(count));
        EXPECT_EQ(std::string("data of ") + host_name, bytes);
        EXPECT_EQ(0, files.close(handle));
    }
}

TEST_F(Win32DosFilesTest, ShortNamesOfTheVolumeOpenNothing) {
    make_file(L"longfilename.mid", "long");
    wchar_t short_name[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(L"longfilename.mid", short_name, MAX_PATH);
    if (length == 0 || std::wstring(short_name) == L"longfilename.mid") {
        GTEST_SKIP() << "the volume gives no short names";
    }
    std::string dos_name(short_name, short_name + length);
    HostDosFiles files;
    EXPECT_EQ(-1, files.open(dos_name.c_str(), OpenMode::Raw)) << dos_name;
    EXPECT_FALSE(files.exists(dos_name.c_str())) << dos_name;
}

TEST_F(Win32DosFilesTest, EntryGivesTheLocalDateClampedAndTheSizeClamped) {
    struct Case {
        const wchar_t* host_name;
        const char* dos_name;
        WORD year;
        WORD month;
        WORD day;
        std::uint16_t date_word;
    };
    const Case cases[] = {
        {L"a.mid", "A.MID", 1979,  6,  1,   (0 << 9) | (1 << 5) | 1},
        {L"b.mid", "B.MID", 1996,  5, 17, (16 << 9) | (5 << 5) | 17},
        {L"c.mid", "C.MID", 2107, 12, 31,                    0xFF9F},
        {L"d.mid", "D.MID", 2200,  1,  1,                    0xFF9F},
    };
    for (const Case& c : cases) {
        make_file(c.host_name, "1234");
        date_file(c.host_name, c.year, c.month, c.day);
    }
    // Past the largest size a DOS entry holds, without the disk space.
    const HANDLE big = CreateFileW(L"big.mid", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, big);
    DWORD returned = 0;
    DeviceIoControl(big, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = LONGLONG{3} << 30;
    EXPECT_TRUE(SetFilePointerEx(big, size, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(big));
    CloseHandle(big);
    HostDosFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        DirEntry entry;
        ASSERT_EQ(0, files.find_first(c.dos_name, entry));
        EXPECT_EQ(c.date_word, entry.date_word);
        EXPECT_EQ(4, entry.size);
        const int handle = files.open(c.dos_name, OpenMode::Raw);
        ASSERT_GE(handle, 0);
        DirEntry opened;
        ASSERT_EQ(0, files.file_entry(handle, opened));
        EXPECT_EQ(c.date_word, opened.date_word);
        EXPECT_EQ(0, files.close(handle));
    }

    DirEntry big_entry;
    ASSERT_EQ(0, files.find_first("BIG.MID", big_entry));
    EXPECT_EQ(0x7FFFFFFF, big_entry.size);
}

// Run in a zone away from UTC (the test run sets TZ), an instant near the
// start and one near the end of a UTC day: the local date differs from the
// UTC date for one of them. Without the year's rules the zone's current
// ones still give it.
TEST_F(Win32DosFilesTest, DateIsLocalAlsoWhenTheYearsZoneRulesAreMissing) {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    struct Case {
        const wchar_t* host_name;
        const char* dos_name;
        WORD hour;
        WORD minute;
    };
    const Case cases[] = {
        {L"early.mid", "EARLY.MID",  0, 30},
        { L"late.mid",  "LATE.MID", 23, 30}
    };
    for (const Case& c : cases) {
        make_file(c.host_name, "1234");
        SYSTEMTIME utc{};
        utc.wYear = 1996;
        utc.wMonth = 5;
        utc.wDay = 17;
        utc.wHour = c.hour;
        utc.wMinute = c.minute;
        FILETIME time{};
        ASSERT_TRUE(SystemTimeToFileTime(&utc, &time));
        const HANDLE file = CreateFileW(c.host_name, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
        CloseHandle(file);
    }
    for (const bool fail : {false, true}) {
        fail_zone_rules_lookups(fail);
        HostDosFiles files;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.dos_name) + (fail ? ", no rules of the year" : ""));
            const int local_minutes = c.hour * 60 + c.minute - static_cast<int>(zone.Bias);
            const int day = 17 + (local_minutes < 0 ? -1 : local_minutes >= 24 * 60 ? 1 : 0);
            DirEntry entry;
            ASSERT_EQ(0, files.find_first(c.dos_name, entry));
            EXPECT_EQ((16 << 9) | (5 << 5) | day, entry.date_word);
        }
    }
    fail_zone_rules_lookups(false);
}

// The temporaries of the layer in the work directory.
std::size_t temporary_count() {
    std::size_t count = 0;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(L".KZR_INDX.IDX.tmp*", &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    do {
        ++count;
    } while (FindNextFileW(search, &found) != FALSE);
    FindClose(search);
    return count;
}

TEST_F(Win32DosFilesTest, TwoWritersEachWriteAWholeIndexAndTheLastRenameWins) {
    // The first run removes what a killed run left, read-only or not; the
    // second leaves the first's temporary, which the first holds open.
    make_file(L"KZR_INDX.IDX", "old");
    make_file(L".KZR_INDX.IDX.tmp.x7Gq2k", "half", FILE_ATTRIBUTE_READONLY);
    HostDosFiles first;
    HostDosFiles second;
    const int first_writing = first.create("KZR_INDX.IDX");
    ASSERT_GE(first_writing, 0);
    EXPECT_EQ(1u, temporary_count());
    const int second_writing = second.create("KZR_INDX.IDX");
    ASSERT_GE(second_writing, 0) << error_text(second.last_error());
    EXPECT_EQ(2u, temporary_count());
    EXPECT_EQ(6, first.write(first_writing, "first\n", 6));
    EXPECT_EQ(7, second.write(second_writing, "second\n", 7));
    EXPECT_EQ(0, second.close(second_writing));
    EXPECT_EQ("second\r\n", read_file(L"KZR_INDX.IDX"));
    EXPECT_EQ(1u, temporary_count());
    EXPECT_EQ(0, first.close(first_writing));
    EXPECT_EQ("first\r\n", read_file(L"KZR_INDX.IDX"));
    EXPECT_EQ(0u, temporary_count());
}

// The clean-up's own call: a killed run's file goes, read-only or not; a
// live run's, which that run holds open, and a directory stay.
TEST_F(Win32DosFilesTest, LeftoverIsRemovedOnlyWhenNoRunHoldsIt) {
    fs::File own = fs::no_file;
    ASSERT_EQ(0, fs::create_locked(".KZR_INDX.IDX.tmp.own123", own));
    fs::File live = fs::no_file;
    ASSERT_EQ(0, fs::create_locked(".KZR_INDX.IDX.tmp.live12", live));
    make_file(L".KZR_INDX.IDX.tmp.x7Gq2k", "half", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateDirectoryW(L".KZR_INDX.IDX.tmp.dir123", nullptr));
    EXPECT_EQ(0, fs::remove_leftover(".KZR_INDX.IDX.tmp.x7Gq2k", own));
    EXPECT_EQ(EBUSY, fs::remove_leftover(".KZR_INDX.IDX.tmp.live12", own));
    EXPECT_NE(0, fs::remove_leftover(".KZR_INDX.IDX.tmp.dir123", own));
    EXPECT_EQ("(none)", read_file(L".KZR_INDX.IDX.tmp.x7Gq2k"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L".KZR_INDX.IDX.tmp.x7Gq2k"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L".KZR_INDX.IDX.tmp.live12"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L".KZR_INDX.IDX.tmp.dir123"));
    fs::close(live);
    fs::close(own);
}

// A directory of the index's name cannot be replaced by a file (wine, unlike
// Windows, replaces a read-only file, so that is no failure to count on).
TEST_F(Win32DosFilesTest, FailedReplaceKeepsWhatIsThereAndLeavesNoTemporary) {
    ASSERT_TRUE(CreateDirectoryW(L"KZR_INDX.IDX", nullptr));
    make_file(L"KZR_INDX.IDX\\inside.txt", "kept");
    HostDosFiles files;
    const int writing = files.create("KZR_INDX.IDX");
    ASSERT_GE(writing, 0);
    EXPECT_EQ(4, files.write(writing, "new\n", 4));
    EXPECT_EQ(-1, files.close(writing));
    EXPECT_EQ(system_text(ERROR_ACCESS_DENIED), error_text(files.last_error()));
    EXPECT_EQ("kept", read_file(L"KZR_INDX.IDX\\inside.txt"));
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(L"*.tmp", &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }
}

TEST_F(Win32DosFilesTest, CurrentDirectoryInShiftJisWithAQuestionMarkForWhatItLacks) {
    ASSERT_TRUE(CreateDirectoryW(L"\u66F2\u00E9", nullptr));  // 曲é
    ASSERT_TRUE(SetCurrentDirectoryW(L"\u66F2\u00E9"));
    HostDosFiles files;
    std::array<char, current_dir_size> text{};
    ASSERT_EQ(0, files.current_directory(text));
    const std::string_view shown = text_view(text);
    EXPECT_EQ("\\\x8B\xC8?", shown.substr(shown.size() - 4)) << shown;
    EXPECT_EQ(':', shown[1]) << shown;
}

}  // namespace
}  // namespace host
