// The two options a program on any host answers on its own, before its run:
// a lone --help or --version, and only that, prints a short usage or the
// version in plain ASCII (no screen sequences, the console untouched) and the
// run ends there. Every other argument keeps its meaning for the run.
#ifndef KZR_HOST_STANDARD_OPTIONS_H
#define KZR_HOST_STANDARD_OPTIONS_H

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct ProgramAbout {
    std::string_view name;     // as the user types it: "KZR_IDX"
    std::string_view version;  // the version its banner shows, in ASCII
    std::string_view usage;    // the text of --help, lines ending in LF
};

// The exit status of an answered option: 0, or 255 when the text could not
// be written; nullopt when the arguments (main()'s) ask for neither.
[[nodiscard]] std::optional<int> answer_standard_option(int argc, const char* const* argv,
                                                        const ProgramAbout& about);

// "KZR_IDX 0.02a (kazura 1.0)": the banner's version, then the package's.
[[nodiscard]] std::string version_line(const ProgramAbout& about);

}  // namespace host

#endif  // KZR_HOST_STANDARD_OPTIONS_H
