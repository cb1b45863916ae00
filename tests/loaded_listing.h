// A listing read whole into memory at once, as the tests look at what a reading gave.
#pragma once

#include "conversion/listing_source.h"

#include <string>
#include <string_view>

namespace sec2qlm {

// The converted lines joined by CR LF, with no line end after the last one.
struct LoadOutcome {
    std::string text;
    ListingReport report;
};

// Reads the whole listing at `path`; every failure ends the reading, and the outcome holds what
// was reached.
inline LoadOutcome convertListing(const std::string& path) {
    LoadOutcome outcome;
    outcome.report =
        readListing(path, [&outcome](std::string_view text) { outcome.text.append(text); });
    return outcome;
}

} // namespace sec2qlm
