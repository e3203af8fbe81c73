#include "kazura/midi/setup.h"

namespace midi {
namespace {

constexpr std::size_t cm6_size = 0x5849;
constexpr std::size_t gsd_size = 0xA71;
constexpr unsigned roland = 0x41;
constexpr unsigned device_id = 0x10;
constexpr unsigned mt32_model = 0x16;
constexpr unsigned gs_model = 0x42;
// Data bytes of one message, so that no device's buffer overflows.
constexpr std::size_t most_data = 128;
// A Roland device takes a message in 40 ms, and MIDI carries a byte in
// 0.32 ms.
constexpr unsigned device_pause_ms = 40;

// Addresses count 7 bits a byte.
unsigned address_of(unsigned high, unsigned mid, unsigned low) {
    return (high << 14U) | (mid << 7U) | low;
}

// The data set (DT1) messages of a block of bytes from `address` on.
void add_block(std::vector<SetupMessage>& out, unsigned model, unsigned address,
               std::string_view data) {
    for (std::size_t at = 0; at < data.size(); at += most_data) {
        const std::string_view part = data.substr(at, most_data);
        const unsigned here = address + static_cast<unsigned>(at);
        SetupMessage message;
        message.data.push_back(static_cast<char>(roland));
        message.data.push_back(static_cast<char>(device_id));
        message.data.push_back(static_cast<char>(model));
        message.data.push_back(0x12);
        unsigned sum = 0;
        const unsigned bytes[3] = {(here >> 14U) & 0x7FU, (here >> 7U) & 0x7FU, here & 0x7FU};
        for (const unsigned byte : bytes) {
            message.data.push_back(static_cast<char>(byte));
            sum += byte;
        }
        for (const char c : part) {
            const unsigned byte = static_cast<unsigned char>(c) & 0x7FU;
            message.data.push_back(static_cast<char>(byte));
            sum += byte;
        }
        message.data.push_back(static_cast<char>((0x80 - (sum & 0x7FU)) & 0x7FU));
        message.data.push_back(static_cast<char>(0xF7));
        message.pause_ms =
            device_pause_ms + static_cast<unsigned>((message.data.size() + 1) * 32 / 100);
        out.push_back(std::move(message));
    }
}

struct Block {
    std::size_t offset;
    std::size_t size;
    unsigned high;
    unsigned mid;
    unsigned low;
    bool cm32p;  // the CM-64's sound module of samples, which an MT-32 lacks
};

// clang-format off
constexpr Block cm6_blocks[] = {
    {0x0080,   0x17, 0x10, 0x00, 0x00, false},  // system area
    {0x00A0,   0x90, 0x03, 0x00, 0x00, false},  // patch temporary area, 9 parts
    {0x0130,  0x154, 0x03, 0x01, 0x10, false},  // rhythm setup, 85 keys
    {0x0284,  0x7B0, 0x04, 0x00, 0x00, false},  // timbre temporary area, 8 parts
    {0x0A34,  0x400, 0x05, 0x00, 0x00, false},  // patch memory
    {0x0E34, 0x4000, 0x08, 0x00, 0x00, false},  // timbre memory, 64 timbres
    {0x4E34,   0x7E, 0x50, 0x00, 0x00, true},   // CM-32P patch temporary area
    {0x4EB2,  0x980, 0x51, 0x00, 0x00, true},   // CM-32P patch memory
    {0x5832,   0x11, 0x52, 0x00, 0x00, true},   // CM-32P system area
};
// clang-format on

}  // namespace

std::vector<SetupMessage> cm6_messages(std::string_view bytes, std::string& refusal) {
    std::vector<SetupMessage> out;
    if (bytes.size() < cm6_size || bytes.substr(0, 13) != "COME ON MUSIC" ||
        bytes.substr(0x10, 2) != "R ") {
        refusal = "not a CM6 set-up file";
        return out;
    }
    const bool cm64 = bytes.substr(0x12, 5) != "MT-32";
    for (const Block& block : cm6_blocks) {
        if (block.cm32p && !cm64) {
            continue;
        }
        add_block(out, mt32_model, address_of(block.high, block.mid, block.low),
                  bytes.substr(block.offset, block.size));
    }
    return out;
}

std::vector<SetupMessage> gsd_messages(std::string_view bytes, std::string& refusal) {
    std::vector<SetupMessage> out;
    if (bytes.size() < gsd_size || bytes.substr(0, 13) != "COME ON MUSIC" ||
        bytes.substr(0x0E, 14) != "GS CONTROL 1.0") {
        refusal = "not a GSD set-up file";
        return out;
    }
    constexpr std::size_t patch_size = 0x7A;
    const auto patch_of = [bytes](unsigned channel) {
        return bytes.substr(0x36 + channel * patch_size, patch_size);
    };
    // The file keeps the parts in the order of their channels; the device
    // numbers its blocks from the rhythm part, channel 10, on.
    const auto block_of = [](unsigned channel) {
        return channel == 9 ? 0 : channel < 9 ? channel + 1 : channel;
    };
    // Master tune, volume, key shift and pan; every part's voice reserve,
    // the last byte of its patch, in one message in the device's order of
    // parts; the reverb; the chorus.
    add_block(out, gs_model, address_of(0x40, 0x00, 0x00), bytes.substr(0x20, 7));
    std::string reserve(16, '\0');
    for (unsigned channel = 0; channel < 16; ++channel) {
        reserve[block_of(channel)] = patch_of(channel)[patch_size - 1];
    }
    add_block(out, gs_model, address_of(0x40, 0x01, 0x10), reserve);
    add_block(out, gs_model, address_of(0x40, 0x01, 0x30), bytes.substr(0x27, 7));
    add_block(out, gs_model, address_of(0x40, 0x01, 0x38), bytes.substr(0x2E, 8));
    for (unsigned channel = 0; channel < 16; ++channel) {
        const std::string_view patch = patch_of(channel);
        const unsigned block = block_of(channel);
        // Tone, receive switches, levels, sends; tone modify; scale tuning.
        add_block(out, gs_model, address_of(0x40, 0x10 + block, 0x00), patch.substr(0x00, 0x23));
        add_block(out, gs_model, address_of(0x40, 0x10 + block, 0x30), patch.substr(0x23, 8));
        add_block(out, gs_model, address_of(0x40, 0x10 + block, 0x40), patch.substr(0x2B, 12));
        // The six controllers' destinations, 11 bytes each.
        for (unsigned controller = 0; controller < 6; ++controller) {
            add_block(out, gs_model, address_of(0x40, 0x20 + block, controller * 0x10),
                      patch.substr(0x37 + controller * 11, 11));
        }
    }
    // The two drum maps: for each of the keys 27 to 108 its level, pan,
    // reverb and chorus send, one after the other; the device takes each
    // of the four for all keys at once.
    constexpr std::size_t drum_setup = 0x7D6;
    constexpr std::size_t drum_map_size = 0x14C;
    constexpr unsigned first_key = 27;
    constexpr std::size_t keys = 82;
    constexpr unsigned drum_parameters[4] = {0x2, 0x4, 0x5, 0x6};  // level, pan, reverb, chorus
    for (unsigned map = 0; map < 2; ++map) {
        for (std::size_t parameter = 0; parameter < 4; ++parameter) {
            std::string data;
            for (std::size_t key = 0; key < keys; ++key) {
                data.push_back(bytes[drum_setup + map * drum_map_size + key * 4 + parameter]);
            }
            add_block(out, gs_model,
                      address_of(0x41, (map << 4U) | drum_parameters[parameter], first_key), data);
        }
    }
    return out;
}

}  // namespace midi
