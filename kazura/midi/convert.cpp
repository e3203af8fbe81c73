#include "kazura/midi/convert.h"

#include "kazura/midi/setup.h"
#include "kazura/midi/smf.h"

namespace midi {
namespace {

constexpr std::uint8_t meta_text = 0x01;
constexpr std::uint8_t meta_sequence_name = 0x03;
constexpr std::uint8_t meta_time_signature = 0x58;
constexpr std::uint8_t meta_key_signature = 0x59;

void put_meta(Performance& out, std::uint8_t type, std::string data, std::uint64_t& order) {
    out.conductor.push_back({0, MidiEvent::Kind::Meta, 0, type, std::move(data), 1, order++});
}

// Title, memo lines, time and key signature, before the tempo map.
void put_song_head(const RcpSong& song, Performance& out) {
    std::uint64_t order = 0;
    std::vector<MidiEvent> tempo_map = std::move(out.conductor);
    out.conductor.clear();
    const std::string_view title = song_text(song.title);
    if (!title.empty()) {
        put_meta(out, meta_sequence_name, std::string(title), order);
    }
    for (std::size_t at = 0; at + song.memo_line_width <= song.memo.size();
         at += song.memo_line_width) {
        const std::string_view line = song_text(song.memo.substr(at, song.memo_line_width));
        if (!line.empty()) {
            put_meta(out, meta_text, std::string(line), order);
        }
    }
    unsigned numerator = song.beat_numerator;
    unsigned denominator = song.beat_denominator;
    unsigned power = 0;
    while (power < 8 && (1U << power) < denominator) {
        ++power;
    }
    if (numerator == 0 || numerator > 255 || (1U << power) != denominator) {
        out.warnings.push_back("the beat " + std::to_string(numerator) + "/" +
                               std::to_string(denominator) + " is no time signature: 4/4 written");
        numerator = 4;
        power = 2;
    }
    std::string time_signature;
    time_signature.push_back(static_cast<char>(numerator));
    time_signature.push_back(static_cast<char>(power));
    time_signature.push_back(24);  // MIDI clocks a metronome click
    time_signature.push_back(8);   // 32nd notes a quarter note
    put_meta(out, meta_time_signature, time_signature, order);
    const unsigned key = song.key;
    const int count = static_cast<int>(key & 0x07U);
    std::string key_signature;
    key_signature.push_back(
        static_cast<char>(static_cast<std::int8_t>((key & 0x08U) != 0 ? -count : count)));
    key_signature.push_back(static_cast<char>((key & 0x10U) != 0 ? 1 : 0));
    put_meta(out, meta_key_signature, key_signature, order);
    // After the head at tick 0, in the order they were played.
    for (MidiEvent& event : tempo_map) {
        event.order += order;
        out.conductor.push_back(std::move(event));
    }
}

// The DOS name in a header's field: its last part, blanks taken off.
std::string setup_file_name(std::string_view field) {
    std::string_view name = song_text(field);
    const std::size_t cut = name.find_last_of("\\:");
    if (cut != std::string_view::npos) {
        name.remove_prefix(cut + 1);
    }
    return std::string(name);
}

// The set-up files' messages, from tick 0 at the song's first tempo, each
// after the pause the one before it on its port needs (the two ports' cables
// and devices take theirs side by side); the ticks the song then starts at.
std::uint64_t add_setup(const RcpSong& song, const SetupFiles& setup_files, PlayOptions& play,
                        std::vector<std::string>& warnings) {
    struct Named {
        std::string_view field;
        bool cm6;
        std::uint8_t port;
    };
    const Named named[] = {
        {  song.cm6_name,  true, 0},
        {  song.gsd_name, false, 0},
        {song.gsd_b_name, false, 1}
    };
    const double ticks_per_ms = static_cast<double>(song.timebase) *
                                static_cast<double>(song.tempo != 0 ? song.tempo : 120) / 60000.0;
    double ms[2] = {0, 0};  // each port's time taken so far
    for (const Named& file : named) {
        const std::string name = setup_file_name(file.field);
        if (name.empty()) {
            continue;
        }
        std::string bytes;
        if (!setup_files || !setup_files(name, bytes)) {
            warnings.push_back("the set-up file " + name + " is not beside the song: left out");
            continue;
        }
        std::string refusal;
        const std::vector<SetupMessage> messages =
            file.cm6 ? cm6_messages(bytes, refusal) : gsd_messages(bytes, refusal);
        if (!refusal.empty()) {
            warnings.push_back(name);
            warnings.back().append(": ").append(refusal).append(": left out");
        }
        for (const SetupMessage& message : messages) {
            MidiEvent event;
            event.kind = MidiEvent::Kind::Exclusive;
            event.tick = static_cast<std::uint64_t>(ms[file.port] * ticks_per_ms + 0.999);
            event.port = file.port;
            event.data = message.data;
            play.setup.push_back(std::move(event));
            ms[file.port] += message.pause_ms;
        }
    }
    const double longest = ms[0] > ms[1] ? ms[0] : ms[1];
    return play.setup.empty() ? 0 : static_cast<std::uint64_t>(longest * ticks_per_ms + 0.999);
}

}  // namespace

Conversion convert_song(std::string_view bytes, const ConvertOptions& options,
                        const SetupFiles& setup_files) {
    Conversion conversion;
    RcpSong song;
    if (!read_rcp_song(bytes, song, conversion.refusal)) {
        return conversion;
    }
    PlayOptions play;
    play.endless_loops = options.endless_loops;
    play.event_budget = options.event_budget;
    play.message_limit = options.message_limit;
    std::vector<std::string> setup_warnings;
    if (options.setup) {
        play.setup_ticks = add_setup(song, setup_files, play, setup_warnings);
    }
    Performance performance = play_song(song, play);
    performance.warnings.insert(performance.warnings.end(), setup_warnings.begin(),
                                setup_warnings.end());
    put_song_head(song, performance);
    finish_performance(performance);
    conversion.smf = write_smf(performance);
    conversion.warnings = std::move(performance.warnings);
    return conversion;
}

}  // namespace midi
