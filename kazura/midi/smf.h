// A Standard MIDI File of format 1 from a finished Performance: the
// conductor track first, then one track for each performed track. Where any
// message goes to port B, every track names its port (meta event 21) and
// names it again where its messages change port.
#ifndef KZR_KAZURA_MIDI_SMF_H
#define KZR_KAZURA_MIDI_SMF_H

#include <string>

#include "kazura/midi/performance.h"

namespace midi {

[[nodiscard]] std::string write_smf(const Performance& performance);

}  // namespace midi

#endif  // KZR_KAZURA_MIDI_SMF_H
