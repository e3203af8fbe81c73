// The one way a kazura command writes a file it was given the path of
// (catalogue -o, midi -o and -d): what lies at the path decides.
//
//   "-"                    the bytes go to standard output, through the Output;
//   nothing                a new file is made, whole or not at all;
//   a regular file, or a   replaced whole through the host's create-then-replace
//   symbolic link to one   protocol, keeping its permissions and owner as an
//                          index does; a link stays, and its target is replaced;
//   a FIFO, a character    written into, as a shell's ">" does (a FIFO waits
//   device (/dev/null, a   for its reader);
//   terminal)
//   anything else          refused, with the reason: a directory, a block
//                          device, a socket, a link to nothing.
//
// With Existing::Keep (midi without --force) a file that is there is left byte
// for byte, with its times, and the outcome says so; "-", a FIFO and a
// character device are still written into, since nothing there is lost.
//
//     const OutputOutcome outcome = write_output_file(path, bytes, Existing::Keep, output);
//     if (!outcome.written) {
//         output.error(path, outcome.reason);  // status_failed
//     }
#ifndef KZR_KAZURA_OUTPUT_FILE_H
#define KZR_KAZURA_OUTPUT_FILE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "kazura/output.h"

namespace kazura {

enum class Existing : std::uint8_t { Replace, Keep };

struct OutputOutcome {
    bool written = false;
    bool exists = false;  // Existing::Keep found a file there, which is left as it was
    std::string reason;   // why not, for "kazura: PATH: reason"; empty once written
};

// The path that names standard output.
inline constexpr std::string_view standard_output_path = "-";

[[nodiscard]] OutputOutcome write_output_file(const std::string& path, std::string_view bytes,
                                              Existing existing, Output& output);

}  // namespace kazura

#endif  // KZR_KAZURA_OUTPUT_FILE_H
