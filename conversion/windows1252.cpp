#include "conversion/windows1252.h"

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

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

std::optional<char32_t> takeUtf8Character(std::string_view& text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        text.remove_prefix(1);
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(i)))
            return std::nullopt;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    text.remove_prefix(length);
    return code;
}

char32_t characterOfByte(unsigned char byte) {
    if (byte >= FirstHighControl && byte < FirstHighControl + HighControlRange.size())
        return HighControlRange[byte - FirstHighControl];
    return byte;
}

std::optional<unsigned char> byteOfCharacter(char32_t character) {
    if (character < FirstHighControl ||
        (character >= FirstHighControl + HighControlRange.size() && character <= 0xFF))
        return static_cast<unsigned char>(character);
    const auto at = std::find(HighControlRange.begin(), HighControlRange.end(), character);
    if (at == HighControlRange.end())
        return std::nullopt;
    return static_cast<unsigned char>(FirstHighControl + (at - HighControlRange.begin()));
}

bool appendSingleBytesFromUtf8(std::string& out, std::string_view line) {
    const std::size_t start = out.size();
    while (!line.empty()) {
        const std::optional<char32_t> character = takeUtf8Character(line);
        if (!character) {
            out.resize(start);
            return false;
        }
        out.push_back(static_cast<char>(byteOfCharacter(*character).value_or(UnmappedByte)));
    }
    return true;
}

std::optional<std::string> singleBytesFromUtf8(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    if (!appendSingleBytesFromUtf8(out, line))
        return std::nullopt;
    return out;
}

} // namespace sec2qlm
