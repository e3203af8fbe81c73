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
#include <memory>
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

// The same for bytes that come piece by piece, so that they are never held
// whole: open() decides where they go, as above; each write() passes a piece
// on; close() ends, and only then does a replaced file take the new bytes,
// whole. A failure ends the writing: later writes are dropped, and close()
// gives it.
//
//     OutputFile page(output);
//     OutputOutcome outcome = page.open(path, Existing::Replace);
//     while (outcome.reason.empty() && more()) { page.write(piece()); }
//     outcome = page.close();
class OutputFile {
public:
    explicit OutputFile(Output& output);
    // An output never closed leaves a replaced file as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the bytes go: `reason` empty when they can.
    [[nodiscard]] OutputOutcome open(const std::string& path, Existing existing);
    // 0, or the errno value of this or an earlier failure.
    int write(std::string_view bytes);
    [[nodiscard]] OutputOutcome close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kazura

#endif  // KZR_KAZURA_OUTPUT_FILE_H
