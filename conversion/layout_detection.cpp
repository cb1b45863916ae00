// Telling the layout of a listing from its first lines: a ruler, a column header over its
// separator line, or a delimited header.
#include "conversion/layout_detection.h"

#include "conversion/world_fields.h"

namespace sec2qlm {
// Names over dash runs are substrings of the header, so a line without all three can be no
// column header.
bool mayNameRequiredFields(std::string_view line) {
    return findIgnoringCase(line, "Hex") != std::string_view::npos &&
           findIgnoringCase(line, "Name") != std::string_view::npos &&
           findIgnoringCase(line, "UWP") != std::string_view::npos;
}

bool isCommentLine(std::string_view line) {
    return !line.empty() && line.front() == '#';
}

std::optional<DetectedLayout> LayoutDetector::take(std::string_view line) {
    if (isBlankLine(line) || isCommentLine(line))
        return std::nullopt;
    if (candidateHeader_) {
        if (std::optional<ColumnLayout> columns = ColumnLayout::fromHeader(*candidateHeader_, line))
            return DetectedLayout(std::move(*columns));
        return DetectedLayout(RulerLayout{});
    }
    if (!separator_ && !candidateHeader_)
        if ((separator_ = DelimitedLayout::separatorLine(line)))
            return std::nullopt; // the header comes next
    if (std::optional<DelimitedLayout> tabs = DelimitedLayout::fromHeader(line, separator_))
        return DetectedLayout(std::move(*tabs));
    tabsWithoutRequiredNames_ = line.find(DelimitedLayout::Tab) != std::string_view::npos;
    if (!mayNameRequiredFields(line))
        return DetectedLayout(RulerLayout{});
    candidateHeader_ = std::string(line);
    return std::nullopt;
}

} // namespace sec2qlm
