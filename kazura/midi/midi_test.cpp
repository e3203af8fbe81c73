#include <gtest/gtest.h>

#include <string>

#include "kazura/midi/convert.h"
#include "kazura/midi/performance.h"
#include "kazura/midi/sequencer.h"
#include "kazura/midi/smf.h"

namespace midi {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) {
        out.push_back(static_cast<char>(value));
    }
    return out;
}

TEST(BuildExclusive, ParametersChannelAndRolandChecksum) {
    struct Case {
        const char* name;
        std::string data;
        std::string expected;
    };
    const Case cases[] = {
  // GS part level of the track's channel: 83 starts the sum after the
  // command byte, 84 puts it.
        {            "roland", bytes({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x11, 0x19, 0x80, 0x84, 0xF7, 0xF7}),
         bytes({0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x19, 0x64, 0x32, 0xF7})                                                                   },
        {"second and channel",                                                 bytes({0x7E, 0x81, 0x82, 0xF7}), bytes({0x7E, 0x05, 0x03, 0xF7})},
        {     "no closing F7",                                                             bytes({0x43, 0x10}),       bytes({0x43, 0x10, 0xF7})},
        {      "no data byte",                                                 bytes({0x43, 0xA5, 0x10, 0xF7}),       bytes({0x43, 0x10, 0xF7})},
        {            "unused",                                                       bytes({0xF7, 0xF7, 0xF7}),                              ""},
        {             "empty",                                                                              "",                              ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, build_exclusive(c.data, 0x64, 0x05, 0x03));
    }
}

Note note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint64_t order) {
    Note n;
    n.start = start;
    n.end = end;
    n.key = key;
    n.velocity = 100;
    n.order = order;
    return n;
}

// The note messages of track 0 as (tick, status, key).
std::vector<std::tuple<std::uint64_t, int, int>> messages(const Performance& performance) {
    std::vector<std::tuple<std::uint64_t, int, int>> out;
    for (const MidiEvent& event : performance.tracks[0].events) {
        out.emplace_back(event.tick, static_cast<unsigned char>(event.data[0]),
                         static_cast<unsigned char>(event.data[1]));
    }
    return out;
}

TEST(FinishPerformance, KeyStruckAgainEndsFirst) {
    Performance performance;
    performance.tracks.emplace_back();
    performance.notes = {note(0, 100, 60, 0),  note(48, 60, 60, 1),   note(48, 90, 62, 2),
                         note(90, 120, 62, 3), note(120, 130, 64, 4), note(120, 140, 64, 5)};
    finish_performance(performance);
    const std::vector<std::tuple<std::uint64_t, int, int>> expected = {
        {  0, 0x90, 60},
        { 48, 0x80, 60},
        { 48, 0x90, 60},
        { 48, 0x90, 62},
        { 60, 0x80, 60},
        { 90, 0x80, 62},
        { 90, 0x90, 62},
        {120, 0x80, 62},
        {120, 0x90, 64},
        {140, 0x80, 64}
    };
    EXPECT_EQ(expected, messages(performance));
}

TEST(WriteSmf, ConductorAndTrackWithPorts) {
    Performance performance;
    performance.timebase = 480;
    performance.conductor.push_back({0, MidiEvent::Kind::Meta, 0, 0x03, "T", 1, 0});
    performance.tracks.emplace_back();
    performance.tracks[0].events.push_back({0, MidiEvent::Kind::Meta, 0, 0x03, "A", 1, 0});
    performance.tracks[0].events.push_back(
        {0, MidiEvent::Kind::Channel, 1, 0, bytes({0xC1, 0x05}), 1, 1});
    performance.tracks[0].events.push_back(
        {200, MidiEvent::Kind::Exclusive, 0, 0, bytes({0x7E, 0xF7}), 1, 2});
    // clang-format off
    const std::string expected = bytes({
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,  // format 1, 2 tracks, 480
        'M', 'T', 'r', 'k', 0, 0, 0, 9,
        0, 0xFF, 0x03, 1, 'T',                                   // sequence name
        0, 0xFF, 0x2F, 0,
        'M', 'T', 'r', 'k', 0, 0, 0, 28,
        0, 0xFF, 0x03, 1, 'A',                                   // track name
        0, 0xFF, 0x21, 1, 1,                                     // port B
        0, 0xC1, 0x05,
        0x81, 0x48, 0xFF, 0x21, 1, 0,                            // port A at 200
        0, 0xF0, 2, 0x7E, 0xF7,
        0, 0xFF, 0x2F, 0});
    // clang-format on
    EXPECT_EQ(expected, write_smf(performance));
}

TEST(ConvertSong, RefusesWhatIsNoSong) {
    std::string head = "RCM-PC98V2.0(C)COME ON MUSIC\r\n";
    head.resize(0x586, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        { "other kind",        "MThd","not a Recomposer song (RCP, R36, G18, G36)"                                      },
        { "cut header", head.substr(0,                                       0x585),"the song's header is cut short"},
        {"no timebase",          head,
         "the song's ticks per quarter note (0) cannot be kept in a MIDI file"                                            },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Conversion conversion = convert_song(c.bytes, ConvertOptions{}, nullptr);
        EXPECT_EQ(c.reason, conversion.refusal);
        EXPECT_TRUE(conversion.smf.empty());
    }
}

}  // namespace
}  // namespace midi
