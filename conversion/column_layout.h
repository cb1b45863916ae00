// The column layout: a header line of column names, a separator line of dash runs under them,
// then one world per line with each value under its run.
#pragma once

#include "conversion/world_fields.h"

#include <optional>
#include <string_view>
#include <vector>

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
    //
    // A value wider than its run pushes the values after it to the right. Where the row still
    // shows where each value stands (one value runs on to a blank, every later value is moved
    // on by as much, and a Hex and UWP that moved or ran on still look like a hex and a UWP)
    // the values are read where they stand; otherwise the row is read under the runs as they
    // are, and `placed` is false.
    WorldFields readRow(std::string_view row, bool& placed) const;

    // Which fields the header names: a world of a layout without Remarks, PBG or Stellar has
    // them blank.
    bool hasField(Field f) const { return fieldRuns_[f].has_value(); }

private:
    // The first run whose value runs on past its end by `shift` characters over the shift
    // that the runs before it have, or nothing when every later gap is blank.
    std::optional<std::size_t> firstOverrun(std::string_view row, std::size_t from,
                                            std::size_t shift) const;
    // The values when the value of run `overrun` is `extra` characters longer than its run
    // and every later value stands that much further on.
    WorldFields valuesOf(std::string_view row, std::size_t overrun, std::size_t extra) const;

    std::vector<Column> runs_;           // every run, in order; the last one's length is npos
    std::vector<std::size_t> gaps_;      // where each run but the last ends
    FieldPlaces<std::size_t> fieldRuns_; // the run that holds each field
    FieldPlaces<Column> fieldColumns_;   // and its columns
};

} // namespace sec2qlm
