// A song as the sequencer plays it: timed MIDI messages, one list for the
// conductor (tempo, signatures, texts of the song) and one for each song
// track that sends anything, with its notes kept apart until the end, when
// the notes of one key on one channel are made never to overlap.
#ifndef KZR_KAZURA_MIDI_PERFORMANCE_H
#define KZR_KAZURA_MIDI_PERFORMANCE_H

#include <cstdint>
#include <string>
#include <vector>

namespace midi {

struct MidiEvent {
    enum class Kind : std::uint8_t { Channel, Exclusive, Meta };
    std::uint64_t tick = 0;
    Kind kind = Kind::Meta;
    std::uint8_t port = 0;       // of a channel or exclusive message: 0 port A, 1 port B
    std::uint8_t meta_type = 0;  // of a meta event
    // Channel: the status byte and its data; Exclusive: the bytes after the
    // F0, the closing F7 included; Meta: the event's data.
    std::string data;
    // Where two events share a tick: note-offs first, then the order played.
    std::uint8_t rank = 1;
    std::uint64_t order = 0;
};

struct Note {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t port = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::size_t track = 0;  // index into Performance::tracks
    std::uint64_t order = 0;
};

struct PerformedTrack {
    std::vector<MidiEvent> events;
};

struct Performance {
    unsigned timebase = 48;
    std::vector<MidiEvent> conductor;
    std::vector<PerformedTrack> tracks;
    std::vector<Note> notes;
    std::vector<std::string> warnings;
};

// Puts the notes into their tracks as note-on and note-off messages. A key
// struck again on its channel while it sounds ends there first, as the
// sound module hears it, so that every note-on has its own note-off. Then
// sorts every list by tick.
void finish_performance(Performance& performance);

}  // namespace midi

#endif  // KZR_KAZURA_MIDI_PERFORMANCE_H
