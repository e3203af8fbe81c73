#include "kazura/midi/rcp_song.h"

namespace midi {
namespace {

constexpr std::string_view rcp_signature = "RCM-PC98V2.0(C)COME ON MUSIC";
constexpr std::string_view g36_signature = "COME ON MUSIC RECOMPOSER RCP3.0";
constexpr std::size_t rcp_head_size = 0x586;
constexpr std::size_t g36_head_size = 0xC98;
constexpr std::size_t rcp_track_head_size = 0x2C;
constexpr std::size_t g36_track_head_size = 0x2E;
constexpr std::size_t most_tracks = 36;
// The older RCP header keeps no track count: its songs have 18.
constexpr std::size_t old_header_tracks = 18;

unsigned byte_at(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

unsigned word_at(std::string_view bytes, std::size_t at) {
    return byte_at(bytes, at) | (byte_at(bytes, at + 1) << 8U);
}

std::size_t long_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::size_t>(word_at(bytes, at)) |
           (static_cast<std::size_t>(word_at(bytes, at + 2)) << 16U);
}

void read_rcp_head(std::string_view bytes, RcpSong& song) {
    song.title = bytes.substr(0x20, 0x40);
    song.memo = bytes.substr(0x60, 0x150);
    song.memo_line_width = 28;
    song.timebase = byte_at(bytes, 0x1C0) | (byte_at(bytes, 0x1E7) << 8U);
    song.tempo = byte_at(bytes, 0x1C1);
    song.beat_numerator = byte_at(bytes, 0x1C2);
    song.beat_denominator = byte_at(bytes, 0x1C3);
    song.key = static_cast<std::uint8_t>(byte_at(bytes, 0x1C4));
    song.play_bias = static_cast<std::uint8_t>(byte_at(bytes, 0x1C5));
    song.cm6_name = bytes.substr(0x1C6, 16);
    song.gsd_name = bytes.substr(0x1D6, 16);
    for (std::size_t i = 0; i < user_exclusive_count; ++i) {
        song.user_exclusives[i] = bytes.substr(0x406 + i * 48 + 24, user_exclusive_size);
    }
}

void read_g36_head(std::string_view bytes, RcpSong& song) {
    song.title = bytes.substr(0x20, 0x80);
    song.memo = bytes.substr(0xA0, 0x168);
    song.memo_line_width = 30;
    song.timebase = word_at(bytes, 0x20A);
    song.tempo = word_at(bytes, 0x20C);
    song.beat_numerator = byte_at(bytes, 0x20E);
    song.beat_denominator = byte_at(bytes, 0x20F);
    song.key = static_cast<std::uint8_t>(byte_at(bytes, 0x210));
    song.play_bias = static_cast<std::uint8_t>(byte_at(bytes, 0x211));
    song.gsd_name = bytes.substr(0x298, 16);
    song.gsd_b_name = bytes.substr(0x2A8, 16);
    song.cm6_name = bytes.substr(0x2B8, 16);
    for (std::size_t i = 0; i < user_exclusive_count; ++i) {
        song.user_exclusives[i] = bytes.substr(0xB18 + i * 48 + 24, user_exclusive_size);
    }
}

// The tracks one after the other, each as long as its first bytes say. A
// length that runs past the end keeps the events that are there.
void read_tracks(std::string_view bytes, std::size_t at, std::size_t count, RcpSong& song) {
    const bool rcp = song.format == RcpFormat::Rcp;
    const std::size_t head_size = rcp ? rcp_track_head_size : g36_track_head_size;
    const std::size_t record = event_size(song.format);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number_text = std::to_string(i + 1);
        if (bytes.size() - at < head_size) {
            if (at < bytes.size()) {
                song.warnings.push_back("track " + number_text + " is cut short in its header");
            } else {
                song.warnings.push_back("the song ends before track " + number_text);
            }
            return;
        }
        std::size_t length = rcp ? word_at(bytes, at) : long_at(bytes, at);
        if (length < head_size) {
            song.warnings.push_back("track " + number_text +
                                    " has a length shorter than its header");
            return;
        }
        if (length > bytes.size() - at) {
            song.warnings.push_back("track " + number_text + " runs past the end of the song");
            length = bytes.size() - at;
        }
        const std::size_t field = at + (rcp ? 2 : 4);
        RcpTrack track;
        track.number = static_cast<int>(i + 1);
        track.rhythm = byte_at(bytes, field + 1) == 0x80;
        track.channel = static_cast<std::uint8_t>(byte_at(bytes, field + 2));
        track.key = static_cast<std::uint8_t>(byte_at(bytes, field + 3));
        track.step_offset = static_cast<std::int8_t>(byte_at(bytes, field + 4));
        track.muted = (byte_at(bytes, field + 5) & 0x01U) != 0;
        track.comment = bytes.substr(field + 6, 36);
        track.head = at;
        track.events = at + head_size;
        track.event_count = (length - head_size) / record;
        song.tracks.push_back(track);
        at += length;
    }
}

}  // namespace

RcpEvent event_at(const RcpSong& song, const RcpTrack& track, std::size_t index) {
    const std::size_t record = event_size(song.format);
    RcpEvent event;
    event.bytes = song.bytes.substr(track.events + index * record, record);
    const std::string_view b = event.bytes;
    event.command = static_cast<std::uint8_t>(b[0]);
    if (song.format == RcpFormat::Rcp) {
        event.step = byte_at(b, 1);
        event.gate = byte_at(b, 2);
        event.velocity = byte_at(b, 3);
    } else {
        event.velocity = byte_at(b, 1);
        event.step = word_at(b, 2);
        event.gate = word_at(b, 4);
    }
    return event;
}

std::string_view song_text(std::string_view field) {
    field = field.substr(0, field.find('\0'));
    while (!field.empty() && field.back() == ' ') {
        field.remove_suffix(1);
    }
    return field;
}

bool is_rcp_song(std::string_view bytes) {
    return bytes.substr(0, rcp_signature.size()) == rcp_signature ||
           bytes.substr(0, g36_signature.size()) == g36_signature;
}

bool read_rcp_song(std::string_view bytes, RcpSong& song, std::string& refusal) {
    song = RcpSong{};
    song.bytes = bytes;
    std::size_t count = 0;
    if (bytes.substr(0, rcp_signature.size()) == rcp_signature) {
        if (bytes.size() < rcp_head_size) {
            refusal = "the song's header is cut short";
            return false;
        }
        song.format = RcpFormat::Rcp;
        read_rcp_head(bytes, song);
        count = byte_at(bytes, 0x1E6);
        if (count == 0) {
            count = old_header_tracks;
        }
        read_tracks(bytes, rcp_head_size, count > most_tracks ? most_tracks : count, song);
    } else if (bytes.substr(0, g36_signature.size()) == g36_signature) {
        if (bytes.size() < g36_head_size) {
            refusal = "the song's header is cut short";
            return false;
        }
        song.format = RcpFormat::G36;
        read_g36_head(bytes, song);
        count = word_at(bytes, 0x208);
        read_tracks(bytes, g36_head_size, count > most_tracks ? most_tracks : count, song);
    } else {
        refusal = "not a Recomposer song (RCP, R36, G18, G36)";
        return false;
    }
    if (count > most_tracks) {
        song.warnings.push_back("the header counts " + std::to_string(count) +
                                " tracks; the first 36 are played");
    }
    if (song.timebase == 0 || song.timebase > 0x7FFF) {
        refusal = "the song's ticks per quarter note (" + std::to_string(song.timebase) +
                  ") cannot be kept in a MIDI file";
        return false;
    }
    return true;
}

}  // namespace midi
