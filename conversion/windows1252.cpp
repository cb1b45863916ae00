// The Windows-1252 table both ways: a byte's character, a character's byte, and a UTF-8 line
// as single bytes.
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

} // namespace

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
