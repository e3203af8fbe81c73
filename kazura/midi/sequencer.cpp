#include "kazura/midi/sequencer.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace midi {
namespace {

// A tick past this cannot follow the tick before it in a MIDI file's delta
// times; a song that plays that long is cut there.
constexpr std::uint64_t last_tick = 0x0FFFFFFF;
constexpr std::size_t most_nested_loops = 16;
// One same-measure reference may lead to another; a chain longer than this
// goes round in a circle.
constexpr unsigned most_reference_jumps = 16;
constexpr std::uint8_t meta_text = 0x01;
constexpr std::uint8_t meta_track_name = 0x03;
constexpr std::uint8_t meta_tempo = 0x51;
constexpr std::uint8_t meta_key_signature = 0x59;

int seven_bit_signed(std::uint8_t value) {
    const int seven = value & 0x7F;
    return seven >= 0x40 ? seven - 0x80 : seven;
}

std::string key_signature(unsigned key) {
    const int count = static_cast<int>(key & 0x07U);
    const int sharps = (key & 0x08U) != 0 ? -count : count;
    std::string data;
    data.push_back(static_cast<char>(static_cast<std::int8_t>(sharps)));
    data.push_back(static_cast<char>((key & 0x10U) != 0 ? 1 : 0));
    return data;
}

std::string tempo_data(std::uint64_t microseconds) {
    microseconds = std::clamp<std::uint64_t>(microseconds, 1, 0xFFFFFF);
    std::string data;
    data.push_back(static_cast<char>((microseconds >> 16U) & 0xFFU));
    data.push_back(static_cast<char>((microseconds >> 8U) & 0xFFU));
    data.push_back(static_cast<char>(microseconds & 0xFFU));
    return data;
}

struct TempoChange {
    std::uint64_t tick = 0;
    unsigned multiplier = 64;  // 64 is the song's own tempo
    unsigned ramp = 0;         // ticks to reach it; 0 at once
    std::uint64_t order = 0;
};

struct Loop {
    std::size_t start = 0;
    unsigned remaining = 0;
    bool counted = false;
};

class TrackPlayer {
public:
    TrackPlayer(const RcpSong& song, const RcpTrack& track, const PlayOptions& options,
                Performance& out, std::vector<TempoChange>& tempo_changes, std::uint64_t& messages,
                std::uint64_t& order)
        : song_(song),
          track_(track),
          options_(options),
          out_(out),
          tempo_changes_(tempo_changes),
          budget_(options.event_budget),
          messages_(messages),
          order_(order) {
        channel_ = track.channel < 32 ? track.channel : -1;
        transpose_ = track.rhythm || track.key >= 0x80
                         ? 0
                         : seven_bit_signed(track.key) + seven_bit_signed(song.play_bias);
        tick_ = options.setup_ticks;
        if (track.step_offset >= 0) {
            tick_ += static_cast<std::uint64_t>(track.step_offset);
        } else {
            lead_ = static_cast<std::uint64_t>(-track.step_offset);
        }
    }

    // Plays the track; whether it sent or wrote anything.
    bool play() {
        track_index_ = out_.tracks.size();
        out_.tracks.emplace_back();
        const std::size_t first_note = out_.notes.size();
        std::size_t i = 0;
        while (true) {
            if (i >= track_.event_count) {
                if (in_reference_) {
                    i = end_reference();
                    continue;
                }
                break;
            }
            if (budget_ == 0) {
                warn("the track plays too long: cut after " + std::to_string(tick_) + " ticks");
                break;
            }
            --budget_;
            if (tick_ > last_tick) {
                warn("the track plays past the ticks a MIDI file holds: cut there");
                break;
            }
            const RcpEvent event = event_at(song_, track_, i);
            const std::size_t sent_before = messages_;
            const std::size_t next = step(event, i);
            if (next == stop) {
                break;
            }
            if (messages_ > options_.message_limit && messages_ > sent_before) {
                warn("the song sends too many messages: the track is cut after " +
                     std::to_string(tick_) + " ticks");
                break;
            }
            i = next;
        }
        const bool sent =
            !out_.tracks[track_index_].events.empty() || out_.notes.size() > first_note;
        if (!sent) {
            out_.tracks.pop_back();
            return false;
        }
        const std::string_view name = song_text(track_.comment);
        if (!name.empty()) {
            // Before all else, whatever the track's step offset.
            out_.tracks[track_index_].events.push_back(
                {0, MidiEvent::Kind::Meta, 0, meta_track_name, std::string(name), 0, 0});
        }
        return true;
    }

private:
    static constexpr std::size_t stop = static_cast<std::size_t>(-1);

    void warn(const std::string& what) {
        const std::string text = "track " + std::to_string(track_.number) + ": " + what;
        if (warned_.insert(text).second) {
            out_.warnings.push_back(text);
        }
    }

    // The tick of an event played now: a negative step offset plays the
    // track earlier, but nothing before the start.
    std::uint64_t now() const { return tick_ > lead_ ? tick_ - lead_ : 0; }

    void advance(unsigned step) { tick_ += step; }

    void put(MidiEvent event) {
        event.tick = now();
        event.order = order_++;
        ++messages_;
        out_.tracks[track_index_].events.push_back(std::move(event));
    }

    void channel_message(std::uint8_t status, std::initializer_list<std::uint8_t> data) {
        if (channel_ < 0) {
            return;
        }
        MidiEvent event;
        event.kind = MidiEvent::Kind::Channel;
        event.port = static_cast<std::uint8_t>(channel_ / 16);
        event.data.push_back(static_cast<char>(status | (channel_ % 16)));
        for (const std::uint8_t byte : data) {
            event.data.push_back(static_cast<char>(byte & 0x7FU));
        }
        put(std::move(event));
    }

    void exclusive(std::string data) {
        if (channel_ < 0 || data.empty()) {
            return;
        }
        MidiEvent event;
        event.kind = MidiEvent::Kind::Exclusive;
        event.port = static_cast<std::uint8_t>(channel_ / 16);
        event.data = std::move(data);
        put(std::move(event));
    }

    // An exclusive of fixed bytes (after the F0), each of 7 bits, and F7.
    void fixed_exclusive(std::initializer_list<unsigned> bytes) {
        std::string data;
        for (const unsigned byte : bytes) {
            data.push_back(static_cast<char>(byte & 0x7FU));
        }
        data.push_back(static_cast<char>(0xF7));
        exclusive(std::move(data));
    }

    void note(const RcpEvent& event) {
        const int key = event.command + transpose_;
        if (event.gate == 0 || event.velocity == 0 || channel_ < 0 || key < 0 || key > 127) {
            return;
        }
        Note played;
        played.start = now();
        played.end = played.start + event.gate;
        played.port = static_cast<std::uint8_t>(channel_ / 16);
        played.channel = static_cast<std::uint8_t>(channel_ % 16);
        played.key = static_cast<std::uint8_t>(key);
        played.velocity = static_cast<std::uint8_t>(std::min(event.velocity, 127U));
        played.track = track_index_;
        played.order = order_++;
        messages_ += 2;
        out_.notes.push_back(played);
    }

    // The data bytes of the continuation lines after `i`, each line's
    // parameters in turn; `next` is the event after them.
    std::string continuation(std::size_t i, std::size_t& next) const {
        std::string data;
        next = i + 1;
        while (next < track_.event_count) {
            const RcpEvent line = event_at(song_, track_, next);
            if (line.command != 0xF7) {
                break;
            }
            data.append(song_.format == RcpFormat::Rcp ? line.bytes.substr(2, 2)
                                                       : line.bytes.substr(1, 5));
            ++next;
        }
        return data;
    }

    void comment(const RcpEvent& event, std::size_t i, std::size_t& next) {
        std::string text(song_.format == RcpFormat::Rcp ? event.bytes.substr(2, 2)
                                                        : event.bytes.substr(1, 5));
        text += continuation(i, next);
        MidiEvent meta;
        meta.meta_type = meta_text;
        meta.data = std::string(song_text(text));
        if (!meta.data.empty()) {
            put(std::move(meta));
        }
    }

    void tempo(unsigned multiplier, unsigned ramp) {
        if (multiplier == 0) {
            warn("a tempo change to 0 is left out");
            return;
        }
        tempo_changes_.push_back({now(), multiplier, ramp, order_++});
        messages_ += 8;
    }

    void change_channel(unsigned value) {
        value &= 0xFFU;
        if (value == 0) {
            channel_ = -1;
        } else if (value <= 32) {
            channel_ = static_cast<int>(value - 1);
        } else {
            warn("a MIDI channel change to " + std::to_string(value) + " mutes the track");
            channel_ = -1;
        }
    }

    std::size_t same_measure(const RcpEvent& event, std::size_t i) {
        std::size_t target = track_.event_count;
        if (song_.format == RcpFormat::Rcp) {
            const std::size_t offset = (event.gate & 0xFFU) | ((event.velocity & 0xFFU) << 8U);
            const std::size_t head_size = track_.events - track_.head;
            if (offset >= head_size && (offset - head_size) % 4 == 0) {
                target = (offset - head_size) / 4;
            }
        } else if (event.gate >= 0x30) {
            target = event.gate - 0x30;
        }
        if (target >= track_.event_count) {
            warn("a same-measure reference points outside the track: left out");
            return i + 1;
        }
        if (!in_reference_) {
            in_reference_ = true;
            return_to_ = i + 1;
            loop_depth_ = loops_.size();
            jumps_ = 0;
        }
        if (++jumps_ > most_reference_jumps) {
            warn("same-measure references lead round in a circle: left out");
            return end_reference();
        }
        return target;
    }

    std::size_t end_reference() {
        in_reference_ = false;
        loops_.resize(std::min(loops_.size(), loop_depth_));
        return return_to_;
    }

    std::size_t loop_end(const RcpEvent& event, std::size_t i) {
        if (loops_.size() <= (in_reference_ ? loop_depth_ : 0)) {
            warn("a loop end with no loop start is left out");
            return i + 1;
        }
        Loop& loop = loops_.back();
        if (!loop.counted) {
            const unsigned count = event.step == 0 ? options_.endless_loops : event.step;
            loop.remaining = count > 0 ? count - 1 : 0;
            loop.counted = true;
        }
        if (loop.remaining > 0) {
            --loop.remaining;
            return loop.start;
        }
        loops_.pop_back();
        return i + 1;
    }

    // Plays one event; the index of the next, or stop.
    std::size_t step(const RcpEvent& event, std::size_t i) {
        const std::uint8_t command = event.command;
        const std::uint8_t p1 = static_cast<std::uint8_t>(event.gate & 0xFFU);
        const std::uint8_t p2 = static_cast<std::uint8_t>(event.velocity & 0xFFU);
        const unsigned cc = channel_ < 0 ? 0U : static_cast<unsigned>(channel_ % 16);
        if (command < 0x80) {
            note(event);
            advance(event.step);
            return i + 1;
        }
        std::size_t next = i + 1;
        switch (command) {
            case 0xF5:
                out_.conductor.push_back({now(), MidiEvent::Kind::Meta, 0, meta_key_signature,
                                          key_signature(event.step & 0xFFU), 1, order_++});
                ++messages_;
                return next;
            case 0xF6:
                comment(event, i, next);
                return next;
            case 0xF7:  // a continuation line of nothing that takes one
                return next;
            case 0xF8:
                return loop_end(event, i);
            case 0xF9:
                if (loops_.size() >= most_nested_loops) {
                    warn("loops nested deeper than " + std::to_string(most_nested_loops) +
                         ": the inner ones are played once");
                    return next;
                }
                loops_.push_back({i + 1, 0, false});
                return next;
            case 0xFC:
                return same_measure(event, i);
            case 0xFD:
                return in_reference_ ? end_reference() : next;
            case 0xFE:
                return in_reference_ ? end_reference() : stop;
            default:
                break;
        }
        if (command >= 0xF0) {
            warn("unknown command " + hex(command) + " left out");
            return next;
        }
        if (command >= 0x90 && command <= 0x97) {
            const std::string_view definition = song_.user_exclusives[command - 0x90];
            exclusive(build_exclusive(definition, p1, p2, static_cast<std::uint8_t>(cc)));
        } else if (command == 0x98) {
            const std::string data = continuation(i, next);
            exclusive(build_exclusive(data, p1, p2, static_cast<std::uint8_t>(cc)));
        } else if (!play_command(command, p1, p2, cc)) {
            warn("unknown command " + hex(command) + " left out");
        }
        advance(event.step);
        return next;
    }

    // The commands of one event that send a message; false for one unknown.
    bool play_command(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, unsigned cc) {
        switch (command) {
            case 0xE2:
                channel_message(0xB0, {0, p2});
                channel_message(0xC0, {p1});
                return true;
            case 0xE5:  // key scan: the Recomposer's keyboard, nothing sent
                return true;
            case 0xE6:
                change_channel(p1);
                return true;
            case 0xE7:
                tempo(p1, p2);
                return true;
            case 0xEA:
                channel_message(0xD0, {p1});
                return true;
            case 0xEB:
                channel_message(0xB0, {p1, p2});
                return true;
            case 0xEC:
                channel_message(0xC0, {p1});
                return true;
            case 0xED:
                channel_message(0xA0, {p1, p2});
                return true;
            case 0xEE:
                channel_message(0xE0, {p1, p2});
                return true;
            case 0xDD:
                roland_high_ = p1;
                roland_mid_ = p2;
                return true;
            case 0xDE: {
                const unsigned sum =
                    (roland_high_ & 0x7FU) + (roland_mid_ & 0x7FU) + (p1 & 0x7FU) + (p2 & 0x7FU);
                fixed_exclusive({0x41, roland_device_, roland_model_, 0x12, roland_high_,
                                 roland_mid_, p1, p2, (0x80 - (sum & 0x7F)) & 0x7F});
                return true;
            }
            case 0xDF:
                roland_device_ = p1;
                roland_model_ = p2;
                return true;
            case 0xD0:
                yamaha_high_ = p1;
                yamaha_mid_ = p2;
                return true;
            case 0xD1:
                yamaha_device_ = p1;
                yamaha_model_ = p2;
                return true;
            case 0xD2:
                fixed_exclusive(
                    {0x43, yamaha_device_, yamaha_model_, yamaha_high_, yamaha_mid_, p1, p2});
                return true;
            case 0xD3:
                fixed_exclusive({0x43, 0x10, 0x4C, yamaha_high_, yamaha_mid_, p1, p2});
                return true;
            case 0xDC:
                fixed_exclusive({0x41, 0x32, cc, p1, p2});
                return true;
            case 0xC6:
                fixed_exclusive({0x43, 0x75, cc, 0x10, p1, p2});
                return true;
            case 0xCA:
                fixed_exclusive({0x43, 0x10 + cc, 0x10, 0x7B, p1, p2});
                return true;
            case 0xCB:
                fixed_exclusive({0x43, 0x10 + cc, 0x10, 0x7C, p1, p2});
                return true;
            default:
                break;
        }
        // The Yamaha parameter changes of one group byte each.
        struct Group {
            std::uint8_t command;
            unsigned group;
        };
        constexpr Group groups[] = {
            {0xC0, 0x08},
            {0xC1, 0x00},
            {0xC2, 0x04},
            {0xC3, 0x11},
            {0xC5, 0x15},
            {0xC7, 0x12},
            {0xC8, 0x13},
            {0xC9, 0x10},
            {0xCC, 0x1B},
            {0xCD, 0x18},
            {0xCE, 0x19},
            {0xCF, 0x1A}
        };
        for (const Group& group : groups) {
            if (group.command == command) {
                fixed_exclusive({0x43, 0x10 + cc, group.group, p1, p2});
                return true;
            }
        }
        return false;
    }

    static std::string hex(std::uint8_t byte) {
        constexpr const char* digits = "0123456789ABCDEF";
        return std::string{digits[byte >> 4U], digits[byte & 0x0FU]};
    }

    const RcpSong& song_;
    const RcpTrack& track_;
    const PlayOptions& options_;
    Performance& out_;
    std::vector<TempoChange>& tempo_changes_;
    std::uint64_t budget_;
    std::uint64_t& messages_;
    std::uint64_t& order_;
    std::size_t track_index_ = 0;
    std::set<std::string> warned_;

    std::uint64_t tick_ = 0;
    std::uint64_t lead_ = 0;
    int channel_ = -1;
    int transpose_ = 0;
    std::vector<Loop> loops_;
    bool in_reference_ = false;
    std::size_t return_to_ = 0;
    std::size_t loop_depth_ = 0;
    unsigned jumps_ = 0;
    // Until the song names them: an MT-32's device and model, a DX's.
    unsigned roland_device_ = 0x10;
    unsigned roland_model_ = 0x16;
    unsigned roland_high_ = 0;
    unsigned roland_mid_ = 0;
    unsigned yamaha_device_ = 0x10;
    unsigned yamaha_model_ = 0x4C;
    unsigned yamaha_high_ = 0;
    unsigned yamaha_mid_ = 0;
};

// The tempo map: the song's tempo at the start, each change as it comes, a
// gradual one in even steps.
void add_tempo_map(const RcpSong& song, std::vector<TempoChange>& changes, Performance& out,
                   std::uint64_t& order) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    // A song without a tempo plays at the Recomposer's first.
    const std::uint64_t base = song.tempo != 0 ? song.tempo : 120;
    if (song.tempo == 0) {
        out.warnings.emplace_back("the song has no tempo: played at 120");
    }
    auto microseconds = [base](double multiplier) {
        return static_cast<std::uint64_t>(
            std::llround(60'000'000.0 * 64.0 / (static_cast<double>(base) * multiplier)));
    };
    auto put = [&](std::uint64_t tick, double multiplier) {
        out.conductor.push_back({tick, MidiEvent::Kind::Meta, 0, meta_tempo,
                                 tempo_data(microseconds(multiplier)), 1, order++});
    };
    put(0, 64);
    double current = 64;
    for (const TempoChange& change : changes) {
        const double target = change.multiplier;
        if (change.ramp > 0) {
            constexpr unsigned ramp_steps = 8;
            const unsigned steps = std::min(ramp_steps, change.ramp);
            for (unsigned s = 1; s < steps; ++s) {
                put(change.tick + change.ramp * s / steps,
                    current + (target - current) * s / steps);
            }
            put(change.tick + change.ramp, target);
        } else {
            put(change.tick, target);
        }
        current = target;
    }
}

}  // namespace

std::string build_exclusive(std::string_view data, std::uint8_t first, std::uint8_t second,
                            std::uint8_t channel) {
    std::string out;
    unsigned sum = 0;
    for (const char c : data) {
        const auto byte = static_cast<std::uint8_t>(c);
        std::uint8_t value = byte;
        switch (byte) {
            case 0xF7:
                out.push_back(static_cast<char>(0xF7));
                return out.size() == 1 ? std::string() : out;
            case 0x80:
                value = first;
                break;
            case 0x81:
                value = second;
                break;
            case 0x82:
                value = channel;
                break;
            case 0x83:
                sum = 0;
                continue;
            case 0x84:
                value = static_cast<std::uint8_t>((0x80 - (sum & 0x7FU)) & 0x7FU);
                break;
            default:
                if (byte >= 0x80) {
                    continue;  // no data byte: nothing a device could take
                }
                break;
        }
        value &= 0x7FU;
        sum += value;
        out.push_back(static_cast<char>(value));
    }
    if (out.empty()) {
        return out;
    }
    out.push_back(static_cast<char>(0xF7));
    return out;
}

Performance play_song(const RcpSong& song, const PlayOptions& options) {
    Performance out;
    out.timebase = song.timebase;
    out.warnings = song.warnings;
    std::uint64_t order = 0;
    std::uint64_t messages = 0;
    std::vector<TempoChange> tempo_changes;
    // A track of set-up messages for each port that gets any, as they go
    // out side by side.
    for (const std::uint8_t port : {std::uint8_t{0}, std::uint8_t{1}}) {
        bool first = true;
        for (MidiEvent event : options.setup) {
            if (event.port != port) {
                continue;
            }
            if (first) {
                out.tracks.emplace_back();
                first = false;
            }
            event.order = order++;
            out.tracks.back().events.push_back(std::move(event));
        }
    }
    for (const RcpTrack& track : song.tracks) {
        if (track.muted) {
            continue;
        }
        TrackPlayer player(song, track, options, out, tempo_changes, messages, order);
        (void)player.play();
    }
    add_tempo_map(song, tempo_changes, out, order);
    return out;
}

}  // namespace midi
