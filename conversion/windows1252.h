// The one table between characters and the single bytes of a QLM file: Windows-1252, with the
// five byte values it leaves undefined standing for the control characters of the same code,
// so that every byte value has exactly one character and comes back as the same byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sec2qlm {

// The byte written for a character that the table lacks.
inline constexpr char UnmappedByte = '?';

// The character that a byte stands for.
char32_t characterOfByte(unsigned char byte);

// The byte that stands for a character, or nothing when the table lacks it.
std::optional<unsigned char> byteOfCharacter(char32_t character);

// A line of UTF-8 text as single bytes, one per character, UnmappedByte for a character that
// the table lacks. Nothing when the line is not valid UTF-8 (overlong forms, surrogates and
// code points past U+10FFFF are not); such a line is meant to be taken byte for byte.
std::optional<std::string> singleBytesFromUtf8(std::string_view line);

// As above, appending to `out` (which is left as it was when the line is not valid UTF-8).
// Returns false for a line that is not valid UTF-8.
bool appendSingleBytesFromUtf8(std::string& out, std::string_view line);

} // namespace sec2qlm
