// The Windows-1252 table both ways: a byte's character, a character's byte, accents composed,
// and a line of UTF-8 (or of single bytes, or of both) as single bytes.
#include "conversion/windows1252.h"

#include "conversion/text_input.h"

#include <algorithm>
#include <array>

namespace sec2qlm {
namespace {

// Bytes 0x80-0x9F; every other byte stands for the character of the same code. The undefined
// five keep their own code.
constexpr std::array<char16_t, 32> HighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};
constexpr unsigned char FirstHighControl = 0x80;

constexpr char32_t FirstCombining = 0x0300;
constexpr char32_t LastCombining = 0x036F;

// The table's letters that Unicode decomposes into a letter and one accent.
struct Composition {
    char letter;
    char16_t accent;
    unsigned char composed;
};
// clang-format off
constexpr Composition Compositions[] = {
    // grave        acute          circumflex     tilde          diaeresis      ring, cedilla, caron
    {'A', 0x300, 0xC0}, {'A', 0x301, 0xC1}, {'A', 0x302, 0xC2}, {'A', 0x303, 0xC3}, {'A', 0x308, 0xC4},
    {'A', 0x30A, 0xC5}, {'C', 0x327, 0xC7},
    {'E', 0x300, 0xC8}, {'E', 0x301, 0xC9}, {'E', 0x302, 0xCA},                     {'E', 0x308, 0xCB},
    {'I', 0x300, 0xCC}, {'I', 0x301, 0xCD}, {'I', 0x302, 0xCE},                     {'I', 0x308, 0xCF},
                                                                {'N', 0x303, 0xD1},
    {'O', 0x300, 0xD2}, {'O', 0x301, 0xD3}, {'O', 0x302, 0xD4}, {'O', 0x303, 0xD5}, {'O', 0x308, 0xD6},
    {'U', 0x300, 0xD9}, {'U', 0x301, 0xDA}, {'U', 0x302, 0xDB},                     {'U', 0x308, 0xDC},
                        {'Y', 0x301, 0xDD},                                         {'Y', 0x308, 0x9F},
    {'a', 0x300, 0xE0}, {'a', 0x301, 0xE1}, {'a', 0x302, 0xE2}, {'a', 0x303, 0xE3}, {'a', 0x308, 0xE4},
    {'a', 0x30A, 0xE5}, {'c', 0x327, 0xE7},
    {'e', 0x300, 0xE8}, {'e', 0x301, 0xE9}, {'e', 0x302, 0xEA},                     {'e', 0x308, 0xEB},
    {'i', 0x300, 0xEC}, {'i', 0x301, 0xED}, {'i', 0x302, 0xEE},                     {'i', 0x308, 0xEF},
                                                                {'n', 0x303, 0xF1},
    {'o', 0x300, 0xF2}, {'o', 0x301, 0xF3}, {'o', 0x302, 0xF4}, {'o', 0x303, 0xF5}, {'o', 0x308, 0xF6},
    {'u', 0x300, 0xF9}, {'u', 0x301, 0xFA}, {'u', 0x302, 0xFB},                     {'u', 0x308, 0xFC},
                        {'y', 0x301, 0xFD},                                         {'y', 0x308, 0xFF},
    {'S', 0x30C, 0x8A}, {'s', 0x30C, 0x9A}, {'Z', 0x30C, 0x8E}, {'z', 0x30C, 0x9E},
};
// clang-format on

} // namespace

char32_t characterOfByte(unsigned char byte) {
    if (byte >= FirstHighControl && byte < FirstHighControl + HighControlRange.size())
        return HighControlRange[byte - FirstHighControl];
    return byte;
}

std::optional<unsigned char> byteOfCharacter(char32_t character) {
    if (character <= 0xFF)
        return static_cast<unsigned char>(character);
    const auto at = std::find(HighControlRange.begin(), HighControlRange.end(), character);
    if (at == HighControlRange.end())
        return std::nullopt;
    return static_cast<unsigned char>(FirstHighControl + (at - HighControlRange.begin()));
}

std::optional<unsigned char> composedByte(unsigned char letter, char32_t accent) {
    for (const Composition& c : Compositions)
        if (static_cast<unsigned char>(c.letter) == letter && c.accent == accent)
            return c.composed;
    return std::nullopt;
}

void appendSingleBytes(std::string& out, std::string_view line) {
    const std::size_t start = out.size();
    while (!line.empty()) {
        const std::optional<char32_t> character = takeUtf8Character(line);
        if (!character) { // a byte of another single-byte text: the character it stands for
            out.push_back(line.front());
            line.remove_prefix(1);
            continue;
        }
        if (*character >= FirstCombining && *character <= LastCombining && out.size() > start)
            if (const std::optional<unsigned char> composed =
                    composedByte(static_cast<unsigned char>(out.back()), *character)) {
                out.back() = static_cast<char>(*composed);
                continue;
            }
        out.push_back(static_cast<char>(byteOfCharacter(*character).value_or(UnmappedByte)));
    }
}

std::string singleBytesOf(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    appendSingleBytes(out, line);
    return out;
}

} // namespace sec2qlm
