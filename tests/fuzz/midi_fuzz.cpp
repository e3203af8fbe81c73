// A Recomposer song of any bytes after a sound header converts to a MIDI
// file that a strict reader takes, or is refused with a reason; it never
// runs on without end.
//
// Input: the first byte chooses the header (bit 0: RCM-PC98V2.0 or RCP3.0;
// bit 1: 18 or 36 tracks; bit 2: the older RCP header without a count; bits
// 3 to 7: the endless loops, 1 to 32); the rest follows the header, where
// the tracks begin.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "kazura/midi/convert.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string rcp_header(bool g36, unsigned tracks) {
    std::string head;
    if (g36) {
        head = "COME ON MUSIC RECOMPOSER RCP3.0";
        head.resize(0xC98, ' ');
        head[0x1F] = '\0';
        head[0x208] = static_cast<char>(tracks);
        head[0x209] = 0;
        head[0x20A] = 48;  // timebase
        head[0x20B] = 0;
        head[0x20C] = 120;  // tempo
        head[0x20D] = 0;
        head[0x20E] = 4;
        head[0x20F] = 4;
    } else {
        head = "RCM-PC98V2.0(C)COME ON MUSIC\r\n";
        head.resize(0x586, ' ');
        head[0x1C0] = 48;
        head[0x1C1] = 120;
        head[0x1C2] = 4;
        head[0x1C3] = 4;
        head[0x1E6] = static_cast<char>(tracks);
        head[0x1E7] = 0;
    }
    return head;
}

struct Reader {
    std::string_view bytes;
    std::size_t at = 0;

    unsigned byte() {
        FUZZ_CHECK(at < bytes.size());
        return static_cast<unsigned char>(bytes[at++]);
    }
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned b = byte();
            value = (value << 7U) | (b & 0x7FU);
            if (b < 0x80) {
                return value;
            }
        }
        FUZZ_CHECK(false);  // a number of more than four bytes
        return value;
    }
    std::uint32_t big_endian(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 8U) | byte();
        }
        return value;
    }
};

// A strict reading: every chunk whole, every event of a known form with
// its own status byte, data bytes below 0x80, exclusives closed by F7,
// every note ended, and each track closed by its end event.
void check_smf(std::string_view smf) {
    Reader r{smf};
    FUZZ_CHECK(smf.substr(0, 4) == "MThd");
    r.at = 4;
    FUZZ_CHECK(r.big_endian(4) == 6);
    FUZZ_CHECK(r.big_endian(2) == 1);
    const std::uint32_t tracks = r.big_endian(2);
    FUZZ_CHECK(tracks >= 1);
    const std::uint32_t division = r.big_endian(2);
    FUZZ_CHECK(division > 0 && division < 0x8000);
    for (std::uint32_t t = 0; t < tracks; ++t) {
        FUZZ_CHECK(smf.substr(r.at, 4) == "MTrk");
        r.at += 4;
        const std::uint32_t length = r.big_endian(4);
        FUZZ_CHECK(length <= smf.size() - r.at);
        Reader track{smf.substr(r.at, length)};
        r.at += length;
        std::map<std::tuple<int, int, int>, int> sounding;
        int port = 0;
        bool ended = false;
        while (track.at < track.bytes.size()) {
            FUZZ_CHECK(!ended);
            (void)track.number();
            const unsigned status = track.byte();
            if (status == 0xFF) {
                const unsigned type = track.byte();
                const std::uint64_t size = track.number();
                FUZZ_CHECK(size <= track.bytes.size() - track.at);
                if (type == 0x21) {
                    FUZZ_CHECK(size == 1);
                    port = static_cast<int>(track.byte());
                    continue;
                }
                ended = type == 0x2F;
                track.at += static_cast<std::size_t>(size);
            } else if (status == 0xF0) {
                const std::uint64_t size = track.number();
                FUZZ_CHECK(size >= 1 && size <= track.bytes.size() - track.at);
                for (std::uint64_t i = 0; i + 1 < size; ++i) {
                    FUZZ_CHECK(track.byte() < 0x80);
                }
                FUZZ_CHECK(track.byte() == 0xF7);
            } else {
                FUZZ_CHECK(status >= 0x80 && status < 0xF0);
                const unsigned kind = status & 0xF0U;
                const int count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
                unsigned data[2] = {0, 0};
                for (int i = 0; i < count; ++i) {
                    data[i] = track.byte();
                    FUZZ_CHECK(data[i] < 0x80);
                }
                const auto key = std::make_tuple(port, static_cast<int>(status & 0x0FU),
                                                 static_cast<int>(data[0]));
                if (kind == 0x90) {
                    FUZZ_CHECK(data[1] > 0);
                    FUZZ_CHECK(++sounding[key] == 1);
                } else if (kind == 0x80) {
                    FUZZ_CHECK(--sounding[key] == 0);
                }
            }
        }
        FUZZ_CHECK(ended);
        for (const auto& [key, count] : sounding) {
            FUZZ_CHECK(count == 0);
        }
    }
    FUZZ_CHECK(r.at == smf.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool g36 = (data[0] & 0x01U) != 0;
    const bool old_header = !g36 && (data[0] & 0x04U) != 0;
    const unsigned tracks = old_header ? 0 : (data[0] & 0x02U) != 0 ? 36 : 18;
    std::string song = rcp_header(g36, tracks);
    song.append(reinterpret_cast<const char*>(data + 1), size - 1);
    midi::ConvertOptions options;
    options.endless_loops = 1 + (data[0] >> 3U);
    // Bounds of a real song's size, so that each input takes a moment.
    options.event_budget = 20000;
    options.message_limit = 20000;
    const midi::Conversion conversion = midi::convert_song(song, options, nullptr);
    FUZZ_CHECK(conversion.refusal.empty() != conversion.smf.empty());
    if (conversion.refusal.empty()) {
        check_smf(conversion.smf);
    }
    return 0;
}
