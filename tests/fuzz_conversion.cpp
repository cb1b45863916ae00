// libFuzzer target: any bytes as a world line and as the body of a listing.

#include "conversion/line_layout.h"
#include "conversion/listing_reader.h"

#include <algorithm>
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

std::string withoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ')
            out.push_back(c);
    return out;
}

void checkLine(std::string_view line) {
    const std::string out = convertLine(line);
    const SectorFields f = readSectorFields(line);
    const std::size_t fixed = f.hex.size() + f.name.size() + f.uwp.size() + f.remarks.size() +
                              f.pbg.size();
    check(out.size() == 41 + fixed + f.stars.size());
    check(out.size() <= FullLineLength && f.stars.size() <= 3 * StarCellWidth);

    std::string expectedHead;
    expectedHead.append(f.hex).append(3, ' ').append(f.name).append(6, ' ');
    expectedHead.append(f.uwp).append(7, ' ').append(f.remarks).append(3, ' ');
    expectedHead.append(f.pbg).append(3, ' ');
    check(out.compare(0, expectedHead.size(), expectedHead) == 0);
    check(out.compare(out.size() - 19, 19, std::string(19, ' ')) == 0);

    // The stars only re-space the entries: their characters stay in order, none invented.
    const std::string_view stars(out.data() + expectedHead.size(), f.stars.size());
    const std::string source = withoutBlanks(sliceAt(line, StarsStart, 3 * StarCellWidth));
    check(source.compare(0, withoutBlanks(stars).size(), withoutBlanks(stars)) == 0);
    if (line.size() >= 80) {
        check(out.size() == FullLineLength);
        check(out.substr(0, 4) == line.substr(14, 4) && out.substr(7, 14) == line.substr(0, 14));
        check(out.substr(27, 9) == line.substr(19, 9) && out.substr(43, 12) == line.substr(32, 12));
        check(out.substr(58, 3) == line.substr(51, 3));
    }
}

struct Converted {
    std::string text;
    std::size_t lines = 0;
    std::size_t worlds = 0;
    bool operator==(const Converted&) const = default;
};

Converted convert(std::string_view bytes, std::size_t cut) {
    Converted result;
    ListingReader reader([&result](std::string_view line) {
        if (!result.text.empty())
            result.text.append("\r\n");
        result.text.append(line);
    });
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkLine(input);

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

    // A header without a ruler never reaches the output.
    if (header.find(ColumnRuler) == std::string_view::npos) {
        const std::string withHeader = std::string(header) + "\n" + listing;
        check(convert(withHeader, header.size()) == whole);
    }
    return 0;
}
