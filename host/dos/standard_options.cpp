#include "host/dos/standard_options.h"

#include <cstdio>
#include <string>

namespace host {

std::string version_line(const ProgramAbout& about) {
    std::string line(about.name);
    line.append(" ").append(about.version);
    line.append(" (kazura " KZR_PACKAGE_VERSION ")\n");
    return line;
}

std::optional<int> answer_standard_option(int argc, const char* const* argv,
                                          const ProgramAbout& about) {
    if (argc != 2 || argv[1] == nullptr) {
        return std::nullopt;
    }
    const std::string_view argument = argv[1];
    std::string text;
    if (argument == "--help") {
        text.assign(about.usage);
    } else if (argument == "--version") {
        text = version_line(about);
    } else {
        return std::nullopt;
    }
    // Plain LF line ends: this is text for the shell, not the DOS screen.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return written && std::fflush(stdout) == 0 ? 0 : 255;
}

}  // namespace host
