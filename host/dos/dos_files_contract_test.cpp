// The same cases against the real layer, on whatever host the tests run,
// and the in-memory one, so that the fake behaves as the real one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/dos/fixed_text.h"
#include "host/dos/host_dos_files.h"
#include "host/fake/fake_dos_files.h"
#include "host/fake/work_directory.h"

namespace host {
namespace {

template <typename Files>
class DosFilesContract;

template <>
class DosFilesContract<HostDosFiles> : public ::testing::Test {
protected:
    // Host names are lower case: the layer has to find them without case.
    void add(const std::string& dos_name, const std::string& bytes) {
        std::string host_name = dos_name;
        std::transform(host_name.begin(), host_name.end(), host_name.begin(), ::tolower);
        std::replace(host_name.begin(), host_name.end(), '\\', '/');
        const std::size_t slash = host_name.rfind('/');
        if (slash != std::string::npos) {
            std::filesystem::create_directories(host_name.substr(0, slash));
        }
        std::ofstream(host_name, std::ios::binary) << bytes;
    }
    // The order the search has to keep: the host's.
    std::vector<std::string> search_order() {
        std::vector<std::string> order;
        for (const auto& item : std::filesystem::directory_iterator(".")) {
            std::string name = item.path().filename().string();
            if (name.find('.') != std::string::npos) {
                std::transform(name.begin(), name.end(), name.begin(), ::toupper);
                order.push_back(name);
            }
        }
        return order;
    }

    WorkDirectory work_directory_;
    HostDosFiles files_;
};

template <>
class DosFilesContract<FakeDosFiles> : public ::testing::Test {
protected:
    void add(const std::string& dos_name, const std::string& bytes) {
        files_.add_file(dos_name, bytes);
        if (dos_name.find('\\') == std::string::npos) {
            order_.push_back(dos_name);
        }
    }
    std::vector<std::string> search_order() { return order_; }

    std::vector<std::string> order_;
    FakeDosFiles files_;
};

using DosFilesTypes = ::testing::Types<HostDosFiles, FakeDosFiles>;
TYPED_TEST_SUITE(DosFilesContract, DosFilesTypes);

TYPED_TEST(DosFilesContract, SearchKeepsTheDirectoryOrder) {
    for (const char* name : {"B.RCP", "A.MID", "C.DOC", "SONG1.RCP", "Z.TXT"}) {
        this->add(name, name);
    }
    this->add("SUB\\D.RCP", "d");
    std::vector<std::string> found;
    DirEntry entry;
    for (int result = this->files_.find_first("*.*", entry); result == 0;
         result = this->files_.find_next(entry)) {
        found.emplace_back(text_view(entry.name));
    }
    EXPECT_EQ(this->search_order(), found);
}

TYPED_TEST(DosFilesContract, OpensWithoutCaseAndPadding) {
    this->add("SONG1.RCP", "song");
    this->add("SUB\\NOTE.DOC", "note");
    struct Case {
        const char* dos_name;
        const char* bytes;  // nullptr: does not open
    };
    const Case cases[] = {
        { "SONG1   .RCP",  "song"},
        {    "song1.rcp",  "song"},
        {"SUB\\NOTE.DOC",  "note"},
        { "sub/note.doc",  "note"},
        {     "SONG1.RC", nullptr},
        {     "NOTE.DOC", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        const int handle = this->files_.open(c.dos_name, OpenMode::Raw);
        EXPECT_EQ(c.bytes != nullptr, handle >= 0);
        EXPECT_EQ(c.bytes != nullptr, this->files_.exists(c.dos_name));
        if (handle >= 0) {
            EXPECT_EQ(c.bytes, read_all(this->files_, handle, 3));
            EXPECT_EQ(0, this->files_.close(handle));
        }
    }
}

TYPED_TEST(DosFilesContract, TextModeReadJoinsCrLfAndStopsAtTheMark) {
    this->add("NOTE.TXT", std::string("title\r\nline\r\r\n\x1A"
                                      "after"));
    const int handle = this->files_.open("NOTE.TXT", OpenMode::Text);
    ASSERT_GE(handle, 0);
    EXPECT_EQ("title\nline\r\n", read_all(this->files_, handle, 5));
    EXPECT_EQ(0, this->files_.close_all());
}

TYPED_TEST(DosFilesContract, CreatedFileReplacesWholeOnClose) {
    this->add("KZR_INDX.IDX", "old");
    const int handle = this->files_.create("KZR_INDX.IDX");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(4, this->files_.write(handle, "a\nb\n", 4));
    EXPECT_EQ(0, this->files_.close(handle));
    const int reread = this->files_.open("KZR_INDX.IDX", OpenMode::Raw);
    ASSERT_GE(reread, 0);
    EXPECT_EQ("a\r\nb\r\n", read_all(this->files_, reread, 100));
    EXPECT_EQ(0, this->files_.close(reread));
}

}  // namespace
}  // namespace host
