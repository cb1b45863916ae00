// Finding given bytes among many without a branch for each byte: eight bytes at a time in a
// word, or 64 at a time as a mask of one bit per byte, with the processor's vector compares where
// it has them (SSE2 on x86-64) and eight words otherwise.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(SEC2QLM_PORTABLE_MASKS)
#include <emmintrin.h>
#define SEC2QLM_SSE2_MASKS 1
#endif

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

// Bytes that one mask covers.
inline constexpr std::size_t MaskSpan = 64;

#ifdef SEC2QLM_SSE2_MASKS
// The mask of the MaskSpan bytes at `from` that `test` picks, 16 at a time: `test` takes 16 bytes
// and gives each as all ones where picked, zero elsewhere.
template <typename Test> std::uint64_t maskBy(const char* from, Test test) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < MaskSpan; i += 16) {
        const __m128i picked = test(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(picked))} << i;
    }
    return mask;
}
#endif

// Bit i of the result is set where byte i of the MaskSpan bytes at `from` is `a` or `b`.
inline std::uint64_t maskOf(const char* from, char a, char b) {
#ifdef SEC2QLM_SSE2_MASKS
    const __m128i first = _mm_set1_epi8(a);
    const __m128i second = _mm_set1_epi8(b);
    return maskBy(from, [first, second](__m128i bytes) {
        return _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second));
    });
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < MaskSpan; i += sizeof(std::uint64_t)) {
        const std::uint64_t word = loadWord(from + i);
        mask |= byteMask(bytesEqual(word, a) | bytesEqual(word, b)) << i;
    }
    return mask;
#endif
}

inline std::uint64_t maskOf(const char* from, char c) {
    return maskOf(from, c, c);
}

// Bit i of the result is set where byte i of the MaskSpan bytes at `from` lies between `first`
// and `last`, both ASCII.
inline std::uint64_t maskOfRange(const char* from, char first, char last) {
#ifdef SEC2QLM_SSE2_MASKS
    // Bytes past ASCII are negative to the signed compares, and so below `first`.
    const __m128i above = _mm_set1_epi8(static_cast<char>(first - 1));
    const __m128i below = _mm_set1_epi8(static_cast<char>(last + 1));
    return maskBy(from, [above, below](__m128i bytes) {
        return _mm_and_si128(_mm_cmpgt_epi8(bytes, above), _mm_cmplt_epi8(bytes, below));
    });
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < MaskSpan; ++i) {
        const auto c = static_cast<unsigned char>(from[i]);
        mask |= std::uint64_t{c >= static_cast<unsigned char>(first) &&
                              c <= static_cast<unsigned char>(last)}
                << i;
    }
    return mask;
#endif
}

// The mask of the first `size` bits (all of them from MaskSpan on).
constexpr std::uint64_t lowBits(std::size_t size) {
    return size >= MaskSpan ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
}

// maskOf for the `size` bytes at `from`, of which `readable` may be read (at least `size`):
// where fewer than MaskSpan are, from a copy with zeros after them. Bits past `size` are clear.
inline std::uint64_t maskOf(const char* from, std::size_t size, std::size_t readable, char a,
                            char b) {
    if (readable >= MaskSpan)
        return maskOf(from, a, b) & lowBits(size);
    char copy[MaskSpan] = {};
    std::memcpy(copy, from, size < MaskSpan ? size : MaskSpan);
    return maskOf(copy, a, b) & lowBits(size);
}

// Stores 16 bytes at `out`: the first `length` (at most 16) of the 16 at `from`, each tab among
// them made a blank, then blanks. A value goes into its column this way in a few moves, whatever
// its length, and a tab in it would move every column after it for whoever reads the line.
inline void putBlankPadded16(char* out, const char* from, std::size_t length) {
    // Byte i of the 16 read at Keep + 16 - length is all ones for i < length.
    alignas(16) static constexpr signed char Keep[32] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                         -1, -1, -1, -1, -1, -1, -1, -1};
    const auto* const keepFrom = reinterpret_cast<const char*>(Keep) + 16 - length;
#ifdef SEC2QLM_SSE2_MASKS
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keepFrom));
    const __m128i blanks = _mm_set1_epi8(' ');
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    bytes = _mm_or_si128(_mm_and_si128(bytes, keep), _mm_andnot_si128(keep, blanks));
    const __m128i tabs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'));
    bytes = _mm_or_si128(_mm_andnot_si128(tabs, bytes), _mm_and_si128(tabs, blanks));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
#else
    constexpr std::uint64_t Blanks = 0x2020202020202020;
    for (std::size_t half = 0; half < 16; half += sizeof(std::uint64_t)) {
        const std::uint64_t keep = loadWord(keepFrom + half);
        std::uint64_t word = (loadWord(from + half) & keep) | (Blanks & ~keep);
        const std::uint64_t tabs = (bytesEqual(word, '\t') >> 7) * 0xFF;
        word = (word & ~tabs) | (Blanks & tabs);
        std::memcpy(out + half, &word, sizeof word);
    }
#endif
}

} // namespace sec2qlm
