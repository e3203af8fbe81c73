// A command-line program's host on POSIX.
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "host/command_line.h"
#include "host/posix/posix_endings.h"
#include "host/terminal/iconv_text.h"

namespace host::command_line {
namespace {

int descriptor(Stream stream) { return stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO; }

bool is_utf8_name(const char* name) {
    return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

// The locale's character set, or an empty text for UTF-8 (and for no locale).
std::string locale_charset() {
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) {
        return {};
    }
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0' || is_utf8_name(codeset)) {
        return {};
    }
    return codeset;
}

}  // namespace

void start() {
    keep_standard_streams_open();
    install_endings();
    std::setlocale(LC_CTYPE, "");
}

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        words.emplace_back(argv[i]);
    }
    return words;
}

bool is_terminal(Stream stream) { return isatty(descriptor(stream)) == 1; }

std::string in_text_charset(std::string_view utf8) {
    static const std::string charset = locale_charset();
    if (charset.empty() || utf8.empty()) {
        return std::string(utf8);
    }
    std::string out;
    if (utf8_to_charset(charset, utf8, out)) {
        return out;
    }
    // One character at a time, so that one the set lacks costs only itself.
    out.clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t length = utf8_length(static_cast<unsigned char>(utf8[i]));
        if (!utf8_to_charset(charset, utf8.substr(i, length), out)) {
            out.push_back('?');
        }
        i += length;
    }
    return out;
}

bool write(Stream stream, std::string_view bytes) { return write_all(descriptor(stream), bytes); }

}  // namespace host::command_line
