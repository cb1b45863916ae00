#include "conversion/column_layout.h"

#include <string>

namespace sec2qlm {
namespace {

constexpr char Dash = '-';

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
        const std::optional<Field> field =
            fieldNamed(trimmed(sliceAt(header, run.start, run.length)));
        if (!field)
            continue;
        const bool lastRun = start == std::string_view::npos;
        layout.places_.placeFirst(*field,
                                  lastRun ? Column{run.start, std::string_view::npos} : run);
    }
    if (!layout.places_.placesRequired())
        return std::nullopt;
    return layout;
}

WorldFields ColumnLayout::readRow(std::string_view row) const {
    WorldFields world;
    for (std::size_t f = 0; f < FieldCount; ++f)
        if (const std::optional<Column>& column = places_.places[f])
            world.values[f] = sliceAt(row, column->start, column->length);
    return world;
}

} // namespace sec2qlm
