// The Recomposer's sequencer, played into a Performance: every track from
// its first event to its end mark, loops and same-measure references
// followed, exclusives built with their parameters and Roland checksums.
#ifndef KZR_KAZURA_MIDI_SEQUENCER_H
#define KZR_KAZURA_MIDI_SEQUENCER_H

#include <cstdint>
#include <string>
#include <vector>

#include "kazura/midi/performance.h"
#include "kazura/midi/rcp_song.h"

namespace midi {

inline constexpr unsigned default_endless_loops = 2;

struct PlayOptions {
    // How many times a loop whose end counts 0 (play for ever) is played.
    unsigned endless_loops = default_endless_loops;
    // Events a track may play, loops and references counted, and messages
    // a song may send in all: a song that would play longer is cut there,
    // with a warning. A song of hours sends a few hundred thousand.
    std::uint64_t event_budget = 2'000'000;
    std::uint64_t message_limit = 500'000;
    // The set-up's exclusives, sent before the song, and the ticks the song
    // then waits so that a device takes them all.
    std::vector<MidiEvent> setup;
    std::uint64_t setup_ticks = 0;
};

[[nodiscard]] Performance play_song(const RcpSong& song, const PlayOptions& options);

// The exclusive built from a Recomposer's exclusive data: F7 ends it, 80
// and 81 put the parameters, 82 the channel, 83 starts the Roland checksum
// and 84 puts it. The bytes after the F0, F7 included; empty when there is
// nothing to send.
[[nodiscard]] std::string build_exclusive(std::string_view data, std::uint8_t first,
                                          std::uint8_t second, std::uint8_t channel);

}  // namespace midi

#endif  // KZR_KAZURA_MIDI_SEQUENCER_H
