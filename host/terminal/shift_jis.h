// Byte classes of Shift-JIS (code page 932).
#ifndef KZR_HOST_SHIFT_JIS_H
#define KZR_HOST_SHIFT_JIS_H

namespace host {

// The first byte of a double-byte character.
[[nodiscard]] constexpr bool is_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A byte that can stand second in a double-byte character.
[[nodiscard]] constexpr bool is_trail_byte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

}  // namespace host

#endif  // KZR_HOST_SHIFT_JIS_H
