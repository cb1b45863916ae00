// The column layout: a header line of column names, a separator line of dash runs under them,
// then one world per line with each value under its run.
#pragma once

#include "conversion/world_fields.h"

#include <optional>
#include <string_view>

namespace sec2qlm {

class ColumnLayout {
public:
    // True for a line of dashes and spaces, with at least one dash, and perhaps spaces and
    // tabs at its end.
    static bool isSeparator(std::string_view line);

    // The layout that a header and the separator under it declare, or nothing when the
    // separator is not one or the names over its runs include no Hex, Name or UWP. A name is
    // the header's characters from a run's first to its last position, trimmed.
    static std::optional<ColumnLayout> fromHeader(std::string_view header,
                                                  std::string_view separator);

    // The world of one row: the characters under each run; the last run reaches on to the
    // end of the line, and a line that ends early gives empty or short values.
    WorldFields readRow(std::string_view row) const;

    // Which fields the header names: a world of a layout without Remarks, PBG or Stellar has
    // them blank.
    bool hasField(Field f) const { return places_[f].has_value(); }

private:
    FieldPlaces<Column> places_;
};

} // namespace sec2qlm
