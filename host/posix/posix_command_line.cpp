// A command-line program's host on POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <memory>

#include "host/command_line.h"
#include "host/posix/posix_endings.h"
#include "host/posix/posix_terminal_charset.h"
#include "host/terminal/iconv_text.h"

namespace host::command_line {
namespace {

int descriptor(Stream stream) { return stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO; }

// A run whose standard output is closed must not end as if its output had
// arrived: the descriptor is taken by the null device opened for reading
// only, so that no file opened later becomes the output and every write
// fails (EBADF).
void keep_closed_output_failing() {
    if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) {
        return;
    }
    const int fd = ::open("/dev/null", O_RDONLY);
    if (fd >= 0 && fd != STDOUT_FILENO) {
        dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
}

}  // namespace

void start() {
    keep_closed_output_failing();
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

// The terminal's own conversions: EUC-JP and Shift-JIS from the program's
// tables, other sets through iconv where the build has it.
std::string in_text_charset(std::string_view utf8) {
    static const std::unique_ptr<TerminalCharset> charset = make_locale_charset();
    if (charset->name() == "UTF-8") {
        return std::string(utf8);
    }
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t length = utf8_length(static_cast<unsigned char>(utf8[i]));
        if (!charset->encode(utf8.substr(i, length), out)) {
            out.push_back('?');
        }
        i += length;
    }
    return out;
}

int write(Stream stream, std::string_view bytes) {
    return write_all(descriptor(stream), bytes) ? 0 : errno;
}

}  // namespace host::command_line
