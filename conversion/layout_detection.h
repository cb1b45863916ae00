// Tells which layout a listing is in from its first lines: the first line that is neither
// blank nor a comment decides, with the next such line for the column layout.
#pragma once

#include "conversion/column_layout.h"
#include "conversion/delimited_layout.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sec2qlm {

// A UTF-8 byte-order mark, ignored at the very start of a listing.
inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// Empty, or only spaces and tabs. Inline: every line is asked, and most begin with no blank.
inline bool isBlankLine(std::string_view line) {
    return line.empty() ||
           (isSpaceOrTab(line.front()) && line.find_first_not_of(" \t") == std::string_view::npos);
}
// Its first character is '#'.
bool isCommentLine(std::string_view line);

// Holds Hex, Name and UWP somewhere, letter case aside: what a column header holds.
bool mayNameRequiredFields(std::string_view line);

// Listings that end their header with the column ruler, and anything else no newer layout
// claims.
struct RulerLayout {};

using DetectedLayout = std::variant<RulerLayout, ColumnLayout, DelimitedLayout>;

// Takes a listing's lines one at a time until it can tell the layout.
class LayoutDetector {
public:
    // Lines as single-byte text (see windows1252.h), the first one with any byte-order mark
    // removed. Returns the layout once the line settles it; blank and comment lines never do.
    // Only lines that contain the three required names are kept while a separator may follow,
    // so a line that settles on RulerLayout is never needed again.
    std::optional<DetectedLayout> take(std::string_view line);

    // The line kept while waiting for a separator, if any.
    const std::optional<std::string>& candidateHeader() const { return candidateHeader_; }

    // The line that settled on RulerLayout, or made a candidate header, had tabs in it.
    bool tabsWithoutRequiredNames() const { return tabsWithoutRequiredNames_; }

private:
    bool tabsWithoutRequiredNames_ = false;
    std::optional<char> separator_;              // as a first line "sep=;" names it
    std::optional<std::string> candidateHeader_; // may be a column header: wait for a separator
};

} // namespace sec2qlm
