// Reading a row of the column layout: the separator line that gives each column's extent, and
// the values cut out of a row by those extents.
//
//   ColumnLayout::isSeparator  the line of dashes under the headings
//   ColumnLayout::readRow      a row's values, each from its column
#include "conversion/column_layout.h"

#include <algorithm>
#include <string>

namespace sec2qlm {
namespace {

constexpr char Dash = '-';
constexpr std::size_t NoOverrun = std::string_view::npos;
constexpr std::size_t MaxOverrun = 100;

} // namespace

bool ColumnLayout::isSeparator(std::string_view line) {
    const std::size_t end = line.find_last_not_of(" \t");
    if (end == std::string_view::npos)
        return false;
    const std::string_view body = line.substr(0, end + 1);
    return body.find_first_not_of("- ") == std::string_view::npos && body.back() == Dash;
}

std::optional<ColumnLayout> ColumnLayout::fromHeader(std::string_view header,
                                                     std::string_view separator) {
    if (!isSeparator(separator))
        return std::nullopt;
    ColumnLayout layout;
    for (std::size_t start = separator.find(Dash); start != std::string_view::npos;) {
        const std::size_t end =
            std::min(separator.find_first_not_of(Dash, start), separator.size());
        const Column run{start, end - start};
        start = separator.find(Dash, end);
        const bool lastRun = start == std::string_view::npos;
        layout.runs_.push_back(lastRun ? Column{run.start, std::string_view::npos} : run);
        if (!lastRun)
            layout.gaps_.push_back(end);
        if (const std::optional<Field> field =
                fieldNamed(trimmed(sliceAt(header, run.start, run.length))))
            layout.fieldRuns_.placeFirst(*field, layout.runs_.size() - 1);
    }
    if (!layout.fieldRuns_.placesRequired())
        return std::nullopt;
    for (std::size_t f = 0; f < FieldCount; ++f)
        if (const std::optional<std::size_t>& r = layout.fieldRuns_.places[f])
            layout.fieldColumns_.places[f] = layout.runs_[*r];
    return layout;
}

std::optional<std::size_t> ColumnLayout::firstOverrun(std::string_view row, std::size_t from,
                                                      std::size_t shift) const {
    const std::size_t* const gaps = gaps_.data();
    const std::size_t count = gaps_.size();
    const char* const text = row.data();
    const std::size_t size = row.size();
    for (std::size_t r = from; r < count; ++r) {
        const std::size_t gap = gaps[r] + shift;
        if (gap >= size)
            break;
        if (text[gap] != ' ' && text[gap] != '\t')
            return r;
    }
    return std::nullopt;
}

WorldFields ColumnLayout::valuesOf(std::string_view row, std::size_t overrun,
                                   std::size_t extra) const {
    WorldFields world;
    for (std::size_t f = 0; f < FieldCount; ++f) {
        const std::optional<std::size_t>& r = fieldRuns_.places[f];
        if (!r)
            continue;
        Column column = runs_[*r];
        if (overrun != NoOverrun && *r > overrun)
            column.start += extra;
        else if (*r == overrun)
            column.length += extra;
        world.values[f] = sliceAt(row, column.start, column.length);
    }
    return world;
}

WorldFields ColumnLayout::readRow(std::string_view row, bool& placed) const {
    placed = true;
    const std::optional<std::size_t> overrun = firstOverrun(row, 0, 0);
    if (!overrun) {
        // Rows are mostly like this one: read under the fields' own columns, with no run
        // arithmetic.
        WorldFields world;
        for (std::size_t f = 0; f < FieldCount; ++f)
            if (const std::optional<Column>& column = fieldColumns_.places[f])
                world.values[f] = sliceAt(row, column->start, column->length);
        return world;
    }
    // The overlong value ends at the first blank after which the row fits the runs again. A
    // long name or remarks run on by some characters; a row that would need more than
    // MaxOverrun is not placed, which also keeps the search short on rows of any length.
    const std::size_t gap = runs_[*overrun].start + runs_[*overrun].length;
    const std::size_t last = std::min(row.size(), gap + MaxOverrun + 1);
    for (std::size_t extra = 1; gap + extra < last; ++extra) {
        if (!isSpaceOrTab(row[gap + extra]) || firstOverrun(row, *overrun + 1, extra))
            continue;
        const WorldFields world = valuesOf(row, *overrun, extra);
        bool believable = true;
        for (const Field f : {Field::Hex, Field::Uwp})
            if (*fieldRuns_[f] >= *overrun)
                believable = believable && hasShapeOf(f, world[f]);
        if (believable)
            return world;
    }
    placed = false;
    return valuesOf(row, NoOverrun, 0);
}

} // namespace sec2qlm
