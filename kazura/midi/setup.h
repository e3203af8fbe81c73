// The set-up files a Recomposer song names: a CM6 file (the MT-32's or the
// CM-64's settings) and GSD files (a Sound Canvas's), turned into the Roland
// exclusives that send their settings to the device, each with the pause
// the device needs after it.
#ifndef KZR_KAZURA_MIDI_SETUP_H
#define KZR_KAZURA_MIDI_SETUP_H

#include <string>
#include <string_view>
#include <vector>

namespace midi {

struct SetupMessage {
    std::string data;  // the bytes after the F0, F7 included
    unsigned pause_ms = 0;
};

// The messages of a CM6 file, or none with the reason in `refusal`.
[[nodiscard]] std::vector<SetupMessage> cm6_messages(std::string_view bytes, std::string& refusal);
// The messages of a GSD file: the master tune, volume, key shift and pan,
// the reverb and chorus, each part's patch, tone modify, scale tuning and
// controller settings, and the two drum maps' level, pan, reverb and chorus
// of each key. Its voice reserve and master fine and coarse tuning are not
// sent: how the device would take them is not known.
[[nodiscard]] std::vector<SetupMessage> gsd_messages(std::string_view bytes, std::string& refusal);

}  // namespace midi

#endif  // KZR_KAZURA_MIDI_SETUP_H
