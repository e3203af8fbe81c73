#include "viewer/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_dos_files.h"

namespace viewer {
namespace {

using namespace std::string_literals;

// Shift-JIS pieces of the note lines.
const std::string kyokumei = "\x8B\xC8\x96\xBC";                            // 曲名
const std::string sakkyoku = "\x8D\xEC\x8B\xC8";                            // 作曲
const std::string colon = "\x81\x46";                                       // ：
const std::string open_bracket = "\x81\x79";                                // 【
const std::string close_bracket = "\x81\x7A";                               // 】
const std::string title_word = "\x82\x73\x82\x68\x82\x73\x82\x6B\x82\x64";  // ＴＩＴＬＥ
const std::string wide_bar = "\x81\x62";                                    // ｜
const std::string poppusu = "\x83\x7C\x83\x62\x83\x76\x83\x58";             // ポップス

using Files = std::vector<std::pair<std::string, std::string>>;

struct Read {
    host::FakeDosFiles files;
    ViewerState state;
};

void read_notes(Read& r, const char* file_name_text, const Files& notes) {
    for (const auto& [dos_name, bytes] : notes) {
        r.files.add_file(dos_name, bytes);
    }
    host::copy_text(r.state.file_name_text, file_name_text);
    read_note_files(r.state, r.files);
}

const std::vector<std::string> all_three = {"SONG.HED", "SONG.DOC", "SONG.TXT"};

TEST(ReadNoteFiles, TakesTheTitleLine) {
    struct Case {
        const char* name;
        Files notes;
        NoteSource source;
        std::string title;
    };
    // clang-format off
    const Case cases[] = {
        {"DOC with CR LF",
         {{"SONG.DOC", "Memo\r\n" + kyokumei + colon + "Blue Sky\r\nNext\r\n"}},
         NoteSource::Doc, "Blue Sky\r"},
        {"TXT alone",
         {{"SONG.TXT", kyokumei + colon + "Blue Sky\r\n"}},
         NoteSource::Txt, "Blue Sky\r"},
        {"the marker inside 作曲 comes first",
         {{"SONG.DOC", sakkyoku + colon + "Taro\r\n" + kyokumei + colon + "Blue Sky\r\n"}},
         NoteSource::Doc, "Taro\r"},
        {"【曲名】",
         {{"SONG.DOC", open_bracket + kyokumei + close_bracket + "Night\r\n"}},
         NoteSource::Doc, "Night\r"},
        {"the full-width bar is no separator",
         {{"SONG.DOC", title_word + wide_bar + "Song\r\n"}},
         NoteSource::NoSeparator, ""},
        {"the ASCII bar and the byte after it",
         {{"SONG.DOC", title_word + " | Song\r\n"}},
         NoteSource::Doc, "Song\r"},
        // The second byte of ポ is the bar; the start falls on ッ's second byte.
        {"曲名ポップス",
         {{"SONG.DOC", kyokumei + poppusu + colon + "Song\r\n"}},
         NoteSource::Doc, "b\x83\x76\x83\x58" + colon + "Song\r"},
        {"LF lines run on into the next",
         {{"SONG.DOC", kyokumei + " Blue\nnext" + colon + "Sky\nmore\n"}},
         NoteSource::Doc, "Sky"},
        {"81 bytes at most",
         {{"SONG.DOC", kyokumei + colon + std::string(90, 'x') + "\r\n"}},
         NoteSource::Doc, std::string(81, 'x')},
        {"no marker",
         {{"SONG.TXT", "Just a memo.\r\n"}},
         NoteSource::Txt, ""},
        {"a marker without a separator in the file",
         {{"SONG.DOC", kyokumei + " Blue Sky"}},
         NoteSource::Doc, ""},
        {"an empty note",
         {{"SONG.HED", ""}},
         NoteSource::Hed, ""},
        {"no note file",
         {{"OTHER.DOC", kyokumei + colon + "X\r\n"}},
         NoteSource::None, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r;
        read_notes(r, "SONG.RCP", c.notes);
        EXPECT_EQ(c.source, r.state.note_source);
        EXPECT_EQ(c.title, r.state.note_title.data());
        EXPECT_EQ(0U, r.files.open_count());
    }
}

TEST(ReadNoteFiles, FirstFileThatOpensIsTheOnlyOneRead) {
    struct Case {
        const char* name;
        Files notes;
        NoteSource source;
        std::string title;
        std::vector<std::string> opened;
    };
    // clang-format off
    const Case cases[] = {
        {"HED before DOC",
         {{"SONG.DOC", kyokumei + colon + "From DOC\r\n"},
          {"SONG.HED", kyokumei + colon + "From HED\r\n"}},
         NoteSource::Hed, "From HED\r", {"SONG.HED"}},
        {"an untitled HED hides a titled DOC",
         {{"SONG.HED", "nothing here\r\n"},
          {"SONG.DOC", kyokumei + colon + "X\r\n"}},
         NoteSource::Hed, "", {"SONG.HED"}},
        {"a CR before the separator: -1, and DOC and TXT are not tried",
         {{"SONG.HED", kyokumei + " Blue Sky\r\n"},
          {"SONG.DOC", kyokumei + colon + "X\r\n"}},
         NoteSource::NoSeparator, "", {"SONG.HED"}},
        {"DOC before TXT",
         {{"SONG.TXT", kyokumei + colon + "T\r\n"},
          {"SONG.DOC", kyokumei + colon + "D\r\n"}},
         NoteSource::Doc, "D\r", {"SONG.HED", "SONG.DOC"}},
        {"none",
         {},
         NoteSource::None, "", all_three},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r;
        read_notes(r, "SONG.RCP", c.notes);
        EXPECT_EQ(c.source, r.state.note_source);
        EXPECT_EQ(c.title, r.state.note_title.data());
        EXPECT_EQ(c.opened, r.files.opened);
    }
}

TEST(ReadNoteFiles, NamesFromTheBaseName) {
    struct Case {
        const char* file_name_text;
        std::vector<std::string> opened;
    };
    // clang-format off
    const Case cases[] = {
        {"SONG.RCP", all_three},
        {"SUB\\SONG.RCP", {"SUB\\SONG.HED", "SUB\\SONG.DOC", "SUB\\SONG.TXT"}},
        {"..\\SONG.RCP", {".HED", ".DOC", ".TXT"}},
        {"A:SONG.RCP", {"A:SONG.HED", "A:SONG.DOC", "A:SONG.TXT"}},
        // No dot: the whole name, even at 15 bytes.
        {"SONGMID", {"SONGMID.HED", "SONGMID.DOC", "SONGMID.TXT"}},
        {"SUBDIRECTORYMID", {"SUBDIRECTORYMID.HED", "SUBDIRECTORYMID.DOC", "SUBDIRECTORYMID.TXT"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name_text);
        Read r;
        read_notes(r, c.file_name_text, {});
        EXPECT_EQ(c.opened, r.files.opened);
    }
}

TEST(ReadNoteFiles, NoteInADirectoryPart) {
    Read r;
    read_notes(r, "SUB\\SONG.RCP",
               {
                   {"SUB\\SONG.DOC", kyokumei + colon + "Deep\r\n"}
    });
    EXPECT_EQ(NoteSource::Doc, r.state.note_source);
    EXPECT_STREQ("Deep\r", r.state.note_title.data());
}

TEST(ReadNoteFiles, SongBytesNeverStandBehindAShortNote) {
    // The song's own data, as gathering leaves it, holds 曲 and a colon.
    Read r;
    const std::string song = std::string(60, 'x') + kyokumei + colon + "Song title\r\n";
    for (std::size_t i = 0; i < song.size(); ++i) {
        r.state.file_buffer[i] = static_cast<unsigned char>(song[i]);
    }
    read_notes(r, "SONG.RCP",
               {
                   {"SONG.DOC", std::string(50, 'n')}
    });
    EXPECT_EQ(NoteSource::Doc, r.state.note_source);
    EXPECT_STREQ("", r.state.note_title.data());
}

TEST(ReadNoteFiles, OnlyTheFirst1000BytesCount) {
    struct Case {
        const char* name;
        std::string bytes;
        NoteSource source;
        std::string title;
    };
    // clang-format off
    const Case cases[] = {
        // A title that starts near the end is cut where the bytes read end.
        {"cut at 1000", std::string(990, 'x') + kyokumei + colon + "Title\r\n",
         NoteSource::Doc, "Titl"},
        // The separator is the last pair read: the title would start at 1000.
        {"start at 1000", std::string(994, 'x') + kyokumei + colon + "Title\r\n",
         NoteSource::Doc, ""},
        // The bar is the last byte read: the title would start at 1001.
        {"bar at 999", std::string(995, 'x') + kyokumei + "|Title\r\n",
         NoteSource::Doc, ""},
        // Half a marker at 999: the other half is never read.
        {"marker across 1000", std::string(999, 'x') + kyokumei + colon + "Title\r\n",
         NoteSource::Doc, ""},
        // Past 1000 bytes a CR no longer counts.
        {"CR past 1000", std::string(997, 'x') + kyokumei + " Blue\r\n",
         NoteSource::Doc, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r;
        read_notes(r, "SONG.RCP",
                   {
                       {"SONG.DOC", c.bytes}
        });
        EXPECT_EQ(c.source, r.state.note_source);
        EXPECT_EQ(c.title, r.state.note_title.data());
    }
}

TEST(ReadNoteTitle, StaysInsideTheBufferForAnyLength) {
    // A length past the buffer: the searches run beyond it, but the bytes
    // there count as zero and are never read.
    host::FakeDosFiles files;
    files.add_file("SONG.DOC", std::string(2000, 'x'));
    ViewerState state;
    const int handle = files.open("SONG.DOC", host::OpenMode::Raw);
    ASSERT_GE(handle, 0);
    read_note_title(state, files, handle, 1500);
    EXPECT_STREQ("", state.note_title.data());
    EXPECT_EQ(0, state.file_buffer[song_read_length]);
    files.close(handle);
}

}  // namespace
}  // namespace viewer
