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

// The byte that stands for a character, or nothing when the table lacks it. The C1 controls
// U+0080-U+009F, which text damaged on its way through another encoding holds in place of the
// table's characters, are the byte of the same value.
std::optional<unsigned char> byteOfCharacter(char32_t character);

// The byte of a letter and a combining accent (U+0300-U+036F) after it, composed as Unicode
// composes them (NFC), when the table has the composed letter; nothing otherwise.
std::optional<unsigned char> composedByte(unsigned char letter, char32_t accent);

// Appends a line as single bytes, one per character: each valid UTF-8 sequence as its
// character's byte (UnmappedByte for one the table lacks, a combining accent composed with the
// letter before it where the table has the result), and every other byte as it stands, the
// Windows-1252 character it already is. A line that mixes the two keeps every column.
void appendSingleBytes(std::string& out, std::string_view line);
std::string singleBytesOf(std::string_view line);

} // namespace sec2qlm
