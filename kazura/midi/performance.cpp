#include "kazura/midi/performance.h"

#include <algorithm>
#include <tuple>

namespace midi {
namespace {

MidiEvent note_message(const Note& note, bool on) {
    MidiEvent event;
    event.kind = MidiEvent::Kind::Channel;
    event.tick = on ? note.start : note.end;
    event.port = note.port;
    event.data.push_back(static_cast<char>((on ? 0x90 : 0x80) | note.channel));
    event.data.push_back(static_cast<char>(note.key));
    event.data.push_back(static_cast<char>(on ? note.velocity : 0x40));
    event.rank = on ? 1 : 0;
    event.order = note.order;
    return event;
}

void sort_events(std::vector<MidiEvent>& events) {
    std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
        if (a.tick != b.tick) {
            return a.tick < b.tick;
        }
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        return a.order < b.order;
    });
}

}  // namespace

void finish_performance(Performance& performance) {
    std::vector<Note>& notes = performance.notes;
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        if (a.port != b.port || a.channel != b.channel || a.key != b.key) {
            return std::tie(a.port, a.channel, a.key) < std::tie(b.port, b.channel, b.key);
        }
        return std::tie(a.start, a.order) < std::tie(b.start, b.order);
    });
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        Note& note = notes[i];
        const Note& next = notes[i + 1];
        if (next.port == note.port && next.channel == note.channel && next.key == note.key &&
            next.start < note.end) {
            note.end = next.start;
        }
    }
    for (const Note& note : notes) {
        // Struck twice at one tick: the later stroke is the one heard.
        if (note.end <= note.start) {
            continue;
        }
        std::vector<MidiEvent>& events = performance.tracks[note.track].events;
        events.push_back(note_message(note, true));
        events.push_back(note_message(note, false));
    }
    notes.clear();
    sort_events(performance.conductor);
    for (PerformedTrack& track : performance.tracks) {
        sort_events(track.events);
    }
}

}  // namespace midi
