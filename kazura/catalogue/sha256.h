// SHA-256 (FIPS 180-4), for the hashes by which the catalogue page's
// Content-Security-Policy allows its own script and style. Computed here, so
// that building the page needs nothing beyond the compiler.
#ifndef KZR_CATALOGUE_SHA256_H
#define KZR_CATALOGUE_SHA256_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace catalogue {

inline constexpr std::size_t sha256_digest_size = 32;

[[nodiscard]] std::array<std::uint8_t, sha256_digest_size> sha256(std::string_view bytes);

// "'sha256-…'": the source expression that allows exactly this inline text.
[[nodiscard]] std::string csp_hash_source(std::string_view text);

}  // namespace catalogue

#endif  // KZR_CATALOGUE_SHA256_H
