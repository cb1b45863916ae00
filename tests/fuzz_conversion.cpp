// libFuzzer target: any bytes as a world line, as a line for the field pattern, and as the
// body of a listing in every layout.

#include "conversion/field_pattern.h"
#include "conversion/line_layout.h"
#include "conversion/listing_source.h"
#include "reference_pattern.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace sec2qlm;

void check(bool condition) {
    if (!condition)
        std::abort();
}

// The layout spelled out the slow way, piece by piece, to hold the fast writer to.
// Also gives the total length of the slices taken and of the blanks that fill out star cells.
std::string modelLine(std::string_view line, std::size_t& slicesLength, std::size_t& cellPadding) {
    const auto width = [line](std::size_t p) -> std::size_t {
        const auto blankAt = [line](std::size_t i) { return i < line.size() && line[i] == ' '; };
        return blankAt(p + 4) ? 5 : blankAt(p + 5) ? 6 : 7;
    };
    const std::size_t p1 = 58, w1 = width(p1), p2 = p1 + w1, w2 = width(p2), p3 = p2 + w2;
    const std::string_view slices[] = {
        sliceAt(line, 14, 4), sliceAt(line, 0, 14),  sliceAt(line, 19, 9),  sliceAt(line, 32, 12),
        sliceAt(line, 51, 3), sliceAt(line, p1, w1), sliceAt(line, p2, w2), sliceAt(line, p3, 7)};
    const std::size_t blanksAfter[] = {3, 6, 7, 3, 3, 7 - w1, 7 - w2, 19};
    std::string out;
    slicesLength = 0;
    cellPadding = (7 - w1) + (7 - w2);
    for (int i = 0; i < 8; ++i) {
        out.append(slices[i]).append(blanksAfter[i], ' ');
        slicesLength += slices[i].size();
    }
    return out;
}

void checkLine(std::string_view line, std::string_view after) {
    const std::string out = convertLine(line);
    std::size_t slicesLength = 0;
    std::size_t cellPadding = 0;
    check(out == modelLine(line, slicesLength, cellPadding));
    // The fixed blank runs come to 41 characters; everything else is taken from the line.
    check(out.size() == 41 + slicesLength + cellPadding && out.size() <= FullLineLength);
    check(out.compare(out.size() - 19, 19, std::string(19, ' ')) == 0);

    // Whatever follows the line in its buffer never shows in its conversion.
    const std::string buffer = std::string(line) + std::string(after);
    std::array<char, ConvertedLineRoom> room;
    const std::size_t n =
        writeConvertedLine(room, std::string_view(buffer).substr(0, line.size()), buffer);
    check(std::string_view(room.data(), n) == out);
}

struct Converted {
    std::string text;
    std::size_t lines = 0;
    std::size_t worlds = 0;
    bool operator==(const Converted&) const = default;
};

Converted convert(std::string_view bytes, std::size_t cut,
                  ListingLayout reading = ListingLayout::Ruler) {
    Converted result;
    ListingReader reader([&result](std::string_view piece) { result.text.append(piece); }, reading);
    cut = std::min(cut, bytes.size());
    reader.feed(bytes.substr(0, cut));
    reader.feed(bytes.substr(cut));
    reader.finish();
    result.lines = reader.linesRead();
    result.worlds = reader.worldsConverted();
    return result;
}

void checkDocument(const Converted& doc) {
    std::size_t count = 0;
    std::string_view rest = doc.text;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        check(line.size() >= 41 && line.size() <= FullLineLength);
        check(line.find_first_of("\r\n") == std::string_view::npos);
        ++count;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    }
    check(count == doc.worlds && doc.worlds <= doc.lines);
}

// The field pattern's captures, held to a backtracking engine on lines short enough for it.
void checkFieldPattern(std::string_view line) {
    if (line.size() > 200 || line.find_first_of("\r\n") != std::string_view::npos)
        return;
    const std::string text(line);
    const std::optional<WorldFields> expected = testing::referenceMatch(text);
    std::optional<WorldFields> found = matchWorldFields(text);
    check(found.has_value() == expected.has_value());
    if (!found)
        return;
    (*found)[Field::Stellar] = trimmed((*found)[Field::Stellar]);
    check(found->values == expected->values);
}

// A body read after a header of each newer layout, and by the field pattern: whatever the rows
// hold, every world comes out as one well-formed line, and where the bytes are cut into blocks
// makes no difference.
void checkNewerLayouts(std::string_view body, std::size_t split, std::uint8_t which) {
    static const std::string headers[] = {
        "Sector\tSS\tHex\tName\tUWP\tBases\tRemarks\tZone\tPBG\tAllegiance\tStars\n",
        "Hex  Name          UWP       Remarks     PBG Stellar\n"
        "---- ------------- --------- ----------- --- -------\n",
        "\"Hex\",Name,UWP,Remarks,PBG,\"Stars\"\n",
        "",
    };
    constexpr std::size_t Kinds = std::size(headers);
    const std::size_t kind = which % Kinds;
    const ListingLayout reading = kind == Kinds - 1 ? ListingLayout::Fields : ListingLayout::Ruler;
    const std::string listing = headers[kind] + std::string(body);
    const Converted whole = convert(listing, listing.size(), reading);
    checkDocument(whole);
    check(convert(listing, headers[kind].size() + split, reading) == whole);

    // The same characters in UTF-16, each order, give the same document when they are ASCII;
    // any bytes at all after a byte-order mark give a well-formed one.
    const bool ascii = std::all_of(listing.begin(), listing.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    for (const bool littleEndian : {true, false}) {
        std::string utf16 = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
        if (ascii) {
            for (const char c : listing)
                utf16 += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
        } else {
            utf16 += body;
        }
        const Converted decoded = convert(utf16, utf16.size(), reading);
        checkDocument(decoded);
        check(!ascii || decoded == whole);
        check(convert(utf16, split + 1, reading) == decoded);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = size == 0 ? 0 : data[size - 1] % (size + 1);
    checkLine(input.substr(0, lineEnd), input.substr(lineEnd));
    checkFieldPattern(input.substr(0, lineEnd));

    const std::string ruler = std::string(ColumnRuler) + "\n";
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    const std::string_view header = input.substr(0, split);
    const std::string_view body = input.substr(split);

    const std::string listing = ruler + std::string(body);
    const Converted whole = convert(listing, listing.size());
    checkDocument(whole);
    // Where the bytes are cut into blocks makes no difference.
    check(convert(listing, ruler.size() + body.size() / 2) == whole);
    check(convert(listing, split) == whole);

    // A header without a ruler never reaches the output, unless it is a newer layout's (or
    // starts with a UTF-16 byte-order mark, which makes the whole listing UTF-16). A zero byte
    // in it shows that this is no listing at all: then nothing is converted.
    const bool utf16 = header.starts_with("\xFF\xFE") || header.starts_with("\xFE\xFF");
    if (header.find(ColumnRuler) == std::string_view::npos &&
        header.find("Hex") == std::string_view::npos && !utf16) {
        const std::string withHeader = std::string(header) + "\n" + listing;
        const Converted converted = convert(withHeader, header.size());
        if (header.find('\0') == std::string_view::npos)
            check(converted == whole);
        else
            check(converted.text.empty() && converted.lines == 0);
    }

    checkNewerLayouts(body, body.size() / 2, size == 0 ? 0 : data[size / 2]);
    return 0;
}
