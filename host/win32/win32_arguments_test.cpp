// The command line split as the C runtime's rules say, and as the shell's
// own CommandLineToArgvW splits it.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "host/win32/win32_arguments.h"

namespace host {
namespace {

std::vector<std::wstring> shell_split(const std::wstring& line) {
    int count = 0;
    wchar_t** const words = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> split;
    for (int i = 1; words != nullptr && i < count; ++i) {
        split.emplace_back(words[i]);
    }
    LocalFree(static_cast<void*>(words));
    return split;
}

TEST(Win32ArgumentsTest, WordsAsTheRuntimeAndTheShellSplitThem) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> words;
    };
    const Case cases[] = {
        {                                      L"KZR_IDX.EXE",                            {}},
        {                                   L"KZR_IDX.EXE   ",                            {}},
        {                                   L"KZR_IDX.EXE /L",                       {L"/L"}},
        {L"\"C:\\Program Files\\K\\PERUSA.EXE\"\tSONG.RCP  x",           {L"SONG.RCP", L"x"}},
        {                  L"C:\\k\\PERUSA.EXE \"a b c\" d e",        {L"a b c", L"d", L"e"}},
        {                         L"p \"ab\\\"c\" \"\\\\\" d",       {L"ab\"c", L"\\", L"d"}},
        {                           L"p a\\\\\\b d\"e f\"g h", {L"a\\\\\\b", L"de fg", L"h"}},
        {                                 L"p a\\\\\\\"b c d",       {L"a\\\"b", L"c", L"d"}},
        {                           L"p a\\\\\\\\\"b c\" d e",     {L"a\\\\b c", L"d", L"e"}},
        {                                 L"p \"\" \"unended",             {L"", L"unended"}},
        {                               L"p \u66F2\u540D.RCP",         {L"\u66F2\u540D.RCP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::wstring(c.line).size()));
        EXPECT_EQ(c.words, command_line_arguments(c.line));
        EXPECT_EQ(c.words, shell_split(c.line));
    }
    // Inside quotes "" is one double quote, and ends the quoted part, as the
    // C runtime documents it.
    const std::vector<std::wstring> doubled = {L"ab\"", L"c", L"d"};
    EXPECT_EQ(doubled, command_line_arguments(L"p a\"b\"\" c d"));
}

}  // namespace
}  // namespace host
