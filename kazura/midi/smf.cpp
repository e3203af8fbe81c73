#include "kazura/midi/smf.h"

namespace midi {
namespace {

constexpr std::uint8_t meta_port = 0x21;
constexpr std::uint8_t meta_end_of_track = 0x2F;

void put_number(std::string& out, std::uint64_t value) {
    char bytes[10];
    std::size_t count = 0;
    bytes[count++] = static_cast<char>(value & 0x7FU);
    while ((value >>= 7U) != 0) {
        bytes[count++] = static_cast<char>(0x80U | (value & 0x7FU));
    }
    while (count > 0) {
        out.push_back(bytes[--count]);
    }
}

void put_be(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
    }
}

void put_meta(std::string& out, std::uint8_t type, std::string_view data) {
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(type));
    put_number(out, data.size());
    out.append(data);
}

bool uses_port_b(const Performance& performance) {
    for (const PerformedTrack& track : performance.tracks) {
        for (const MidiEvent& event : track.events) {
            if (event.kind != MidiEvent::Kind::Meta && event.port != 0) {
                return true;
            }
        }
    }
    return false;
}

std::string track_chunk(const std::vector<MidiEvent>& events, bool name_ports) {
    std::string body;
    std::uint64_t tick = 0;
    int port = -1;
    for (const MidiEvent& event : events) {
        if (name_ports && event.kind != MidiEvent::Kind::Meta && event.port != port) {
            put_number(body, event.tick - tick);
            tick = event.tick;
            put_meta(body, meta_port, std::string(1, static_cast<char>(event.port)));
            port = event.port;
        }
        put_number(body, event.tick - tick);
        tick = event.tick;
        switch (event.kind) {
            case MidiEvent::Kind::Channel:
                body.append(event.data);
                break;
            case MidiEvent::Kind::Exclusive:
                body.push_back(static_cast<char>(0xF0));
                put_number(body, event.data.size());
                body.append(event.data);
                break;
            case MidiEvent::Kind::Meta:
                put_meta(body, event.meta_type, event.data);
                break;
        }
    }
    body.push_back(0);
    put_meta(body, meta_end_of_track, "");
    std::string chunk = "MTrk";
    put_be(chunk, body.size(), 4);
    return chunk + body;
}

}  // namespace

std::string write_smf(const Performance& performance) {
    const bool name_ports = uses_port_b(performance);
    std::string out = "MThd";
    put_be(out, 6, 4);
    put_be(out, 1, 2);  // format 1
    put_be(out, performance.tracks.size() + 1, 2);
    put_be(out, performance.timebase, 2);
    out += track_chunk(performance.conductor, false);
    for (const PerformedTrack& track : performance.tracks) {
        out += track_chunk(track.events, name_ports);
    }
    return out;
}

}  // namespace midi
