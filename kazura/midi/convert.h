// A Recomposer song's bytes to a Standard MIDI File's, all in memory: the
// song read, its set-up files' exclusives put first where asked, played by
// the sequencer and written out. What was damaged in the song comes back
// as warnings; a song that cannot be played at all as the reason.
#ifndef KZR_KAZURA_MIDI_CONVERT_H
#define KZR_KAZURA_MIDI_CONVERT_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kazura/midi/sequencer.h"

namespace midi {

struct ConvertOptions {
    unsigned endless_loops = default_endless_loops;
    bool setup = true;  // the set-up files the song names, where they are found
    std::uint64_t event_budget = PlayOptions{}.event_budget;
    std::uint64_t message_limit = PlayOptions{}.message_limit;
};

// Finds a set-up file by the DOS name the song gives it (blanks taken off):
// its bytes and true, or false when there is none.
using SetupFiles = std::function<bool(std::string_view dos_name, std::string& bytes)>;

struct Conversion {
    std::string refusal;  // set when nothing was converted
    std::string smf;
    std::vector<std::string> warnings;
};

[[nodiscard]] Conversion convert_song(std::string_view bytes, const ConvertOptions& options,
                                      const SetupFiles& setup_files);

}  // namespace midi

#endif  // KZR_KAZURA_MIDI_CONVERT_H
