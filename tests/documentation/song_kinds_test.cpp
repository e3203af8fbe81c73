// Every list of song kinds that a user reads (--help, the manual pages, the
// README, the package's description) names exactly the extensions of the
// program's table of kinds, in the table's order: a kind added to a table
// and not to a list, or a list that names a kind the program does not take,
// fails here.
#include "index_builder/song_kinds.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/song_kinds.h"

namespace {

enum class Program { KzrIdx, Perusa };

std::vector<std::string> table_extensions(Program program) {
    std::vector<std::string> extensions;
    if (program == Program::KzrIdx) {
        for (const index_builder::SongKindRow& row : index_builder::song_kind_rows()) {
            for (const std::string_view extension : row.extensions) {
                if (!extension.empty()) {
                    extensions.emplace_back(extension);
                }
            }
        }
    } else {
        for (const viewer::SongKindRow& row : viewer::song_kind_rows()) {
            for (const char* extension : row.extensions) {
                if (extension != nullptr) {
                    extensions.emplace_back(extension);
                }
            }
        }
    }
    return extensions;
}

std::string file_text(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string help_text(const char* program) {
    const std::string command = std::string("'") + program + "' --help";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        std::size_t count = 0;
        while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            text.append(buffer.data(), count);
        }
        pclose(pipe);
    }
    return text;
}

// The three-letter words of upper-case letters and digits (RCP, R36), in
// their order; MIDI, /L and the words around them are passed over.
std::vector<std::string> extensions_in(const std::string& list) {
    static const std::regex extension("(^|[^A-Za-z0-9_])([A-Z][A-Z0-9]{2})(?=[^A-Za-z0-9_]|$)");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), extension);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[2].str());
    }
    return found;
}

// Line breaks and indents as single blanks, so that a list may wrap anywhere.
std::string one_line(const std::string& text) {
    static const std::regex white_space("\\s+");
    return std::regex_replace(text, white_space, " ");
}

struct Listing {
    const char* where;
    std::string text;
    Program program;
    const char* begin;  // the words before the list
    const char* end;    // the first words after it
};

TEST(SongKindLists, NameTheTablesExtensions) {
    const std::string source = KZR_SOURCE_DIR;
    const std::string readme = file_text(source + "/README.md");
    const std::string package = file_text(source + "/CMakeLists.txt");
    // clang-format off
    const Listing listings[] = {
        {"KZR_IDX --help", help_text(KZR_IDX_PROGRAM), Program::KzrIdx,
         "Indexes the PC-98 song files of the current directory", " into "},
        {"PERUSA --help", help_text(PERUSA_PROGRAM), Program::Perusa,
         "Song kinds:", "."},
        {"man/kzr_idx.1", file_text(source + "/man/kzr_idx.1"), Program::KzrIdx,
         "recognises each PC-98 song file in it", " by its extension"},
        {"man/perusa.1", file_text(source + "/man/perusa.1"), Program::Perusa,
         "recognises one song file by its extension and its first bytes", " and shows"},
        {"README.md, KZR_IDX", readme, Program::KzrIdx,
         "**`KZR_IDX`** indexes", " into "},
        {"README.md, PERUSA", readme, Program::Perusa,
         "**`PERUSA`** shows what one song file", " holds"},
        {"package description, KZR_IDX", package, Program::KzrIdx,
         "KZR_IDX indexes the song files of a directory", " into "},
        {"package description, PERUSA", package, Program::Perusa,
         "PERUSA shows what one song file holds", ")"},
    };
    // clang-format on
    for (const Listing& listing : listings) {
        SCOPED_TRACE(listing.where);
        const std::string text = one_line(listing.text);
        const std::size_t begin = text.find(listing.begin);
        ASSERT_NE(std::string::npos, begin) << "no \"" << listing.begin << "\"";
        const std::size_t list_start = begin + std::string(listing.begin).size();
        const std::size_t end = text.find(listing.end, list_start);
        ASSERT_NE(std::string::npos, end) << "no \"" << listing.end << "\" after the list";
        EXPECT_EQ(table_extensions(listing.program),
                  extensions_in(text.substr(list_start, end - list_start)));
    }
}

}  // namespace
