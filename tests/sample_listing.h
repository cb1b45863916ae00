// Two invented worlds in a listing with a ruler: the small sample that the program tests
// convert, load and save.
#pragma once

#include "conversion/listing_source.h"

#include <string>

namespace sec2qlm::testing {

inline const std::string Ruler(ColumnRuler);
inline const std::string WorldA = "Veyra         0127 C867754-8    Ni Ri              520 Na F0 V ";
inline const std::string WorldB =
    "Cold Anvil    0130 B5A3421-9  N Ni                 323 Na M4 III ";
inline const std::string Listing = "SAMPLE\n\n" + Ruler + "\n" + WorldA + "\n" + WorldB + "\n";

} // namespace sec2qlm::testing
