// Eight bytes at a time: finding given bytes in a word without a branch for each byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace sec2qlm {

static_assert(std::endian::native == std::endian::little, "byte i of a word is bits 8i to 8i + 7");

// The eight bytes at `from`, byte i of the text as byte i of the word.
inline std::uint64_t loadWord(const char* from) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    return word;
}

// The top bit of each byte of the result is set where that byte of `word` is `c`, and only there.
constexpr std::uint64_t bytesEqual(std::uint64_t word, char c) {
    constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7F;
    const std::uint64_t x = word ^ (0x0101010101010101 * static_cast<unsigned char>(c));
    return ~(((x & Low7) + Low7) | x | Low7);
}

// The top bits of the bytes of a bytesEqual result as the eight low bits, bit i for byte i: a
// multiplication gathers them into the top byte, each from its own place, with no carries.
constexpr std::uint64_t byteMask(std::uint64_t topBits) {
    return ((topBits >> 7) * 0x0102040810204080) >> 56;
}

} // namespace sec2qlm
