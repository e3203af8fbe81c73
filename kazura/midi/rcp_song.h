// A Recomposer song read from its bytes: the header (RCM-PC98V2.0 of the RCP
// and R36 songs, with 18 or 36 tracks or the older header without a count;
// RCP3.0 of the G18 and G36 songs) and where each track's events lie. Views
// into the bytes, which must outlive the song; nothing is played here.
#ifndef KZR_KAZURA_MIDI_RCP_SONG_H
#define KZR_KAZURA_MIDI_RCP_SONG_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace midi {

enum class RcpFormat : std::uint8_t { Rcp, G36 };

inline constexpr std::size_t user_exclusive_count = 8;
inline constexpr std::size_t user_exclusive_size = 24;  // the bytes after the F0, padded with F7
inline constexpr std::uint8_t no_channel = 0xFF;

struct RcpTrack {
    int number = 0;
    bool rhythm = false;
    std::uint8_t channel = no_channel;  // 0 to 15 port A, 16 to 31 port B, others none
    std::uint8_t key = 0;               // transposition, 7 bits signed; 0x80 and above none
    std::int8_t step_offset = 0;        // ticks the whole track is played later
    bool muted = false;
    std::string_view comment;  // 36 bytes as stored
    // The events: `event_count` records of the format's event size, from
    // `events` (an offset into the song's bytes). `head` is where the
    // track's header begins, which same-measure references count from.
    std::size_t head = 0;
    std::size_t events = 0;
    std::size_t event_count = 0;
};

struct RcpSong {
    RcpFormat format = RcpFormat::Rcp;
    std::string_view bytes;  // the whole file
    std::string_view title;
    std::string_view memo;
    std::size_t memo_line_width = 0;
    unsigned timebase = 0;  // ticks per quarter note
    unsigned tempo = 0;     // quarter notes per minute
    unsigned beat_numerator = 4;
    unsigned beat_denominator = 4;
    std::uint8_t key = 0;        // the key signature byte (sharps or flats, minor)
    std::uint8_t play_bias = 0;  // the song's transposition, 7 bits signed
    std::string_view cm6_name;
    std::string_view gsd_name;
    std::string_view gsd_b_name;  // port B's, RCP3.0 only
    std::array<std::string_view, user_exclusive_count> user_exclusives{};
    std::vector<RcpTrack> tracks;
    std::vector<std::string> warnings;  // damage that leaves the rest of the song sound
};

// The size of one event record.
[[nodiscard]] constexpr std::size_t event_size(RcpFormat format) {
    return format == RcpFormat::Rcp ? 4 : 6;
}

// One event record taken apart: the command (a note number below 0x80), its
// step (the ticks to the next event), gate and velocity, and its bytes.
struct RcpEvent {
    std::uint8_t command = 0;
    unsigned step = 0;
    unsigned gate = 0;
    unsigned velocity = 0;
    std::string_view bytes;
};
[[nodiscard]] RcpEvent event_at(const RcpSong& song, const RcpTrack& track, std::size_t index);

// A text field of the song: its bytes up to a zero byte, without the
// blanks that pad it.
[[nodiscard]] std::string_view song_text(std::string_view field);

// Whether the bytes begin as a Recomposer song of either format.
[[nodiscard]] bool is_rcp_song(std::string_view bytes);

// Reads the song. false, with the reason in `refusal`, when the bytes hold
// no song that can be played: no known header, or a header cut short.
[[nodiscard]] bool read_rcp_song(std::string_view bytes, RcpSong& song, std::string& refusal);

}  // namespace midi

#endif  // KZR_KAZURA_MIDI_RCP_SONG_H
