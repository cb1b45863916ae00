// The field pattern as a backtracking regular expression engine runs it: the reference that
// the linear-time matcher is held to, on lines short enough for the engine.
#pragma once

#include "conversion/world_fields.h"

#include <optional>
#include <regex>
#include <string>

namespace sec2qlm::testing {

// The pattern without named groups, which std::regex lacks. Groups: 1 name, 2 hex, 3 uwp,
// 4 base, 5 remarks, 6 zone group, 7 zone, 8 pbg, 9 allegiance, 10 stellar.
// The second form, remarks of any length, is tried where the first finds nothing.
inline const std::regex& referencePattern(bool anyRemarks) {
    const auto pattern = [](const char* remarks) {
        return std::regex(
            std::string(R"(^(.*)[ \t]*([0-9]{4})[ \t]{1,2})") +
            R"(([ABCDEXabcdex?][0-9A-Za-z?]{6}-[0-9A-Za-z?])[ \t]{1,2})" +
            R"(([A-Zr1-9* -])[ \t]{1,2}()" + remarks + R"()([ \t]+([GARBFU -]))?[ \t]{1,2})" +
            R"(([0-9X?][0-9A-FX?][0-9A-FX?])[ \t]{1,2}([A-Za-z0-9][A-Za-z0-9?-]{1,3}|--))" +
            R"([ \t]*(.*?)[ \t]*$)");
    };
    static const std::regex tenOrMore = pattern(".{10,}?");
    static const std::regex any = pattern(".*?");
    return anyRemarks ? any : tenOrMore;
}

// What the engine captures, in the matcher's terms; stellar data as captured, without the
// blanks around it that the matcher leaves for the QLM line to trim.
inline std::optional<WorldFields> referenceMatch(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, referencePattern(false)) &&
        !std::regex_search(line, m, referencePattern(true)))
        return std::nullopt;
    const auto group = [&line, &m](int g) {
        return std::string_view(line).substr(static_cast<std::size_t>(m.position(g)),
                                             static_cast<std::size_t>(m.length(g)));
    };
    WorldFields world;
    world[Field::Name] = group(1);
    world[Field::Hex] = group(2);
    world[Field::Uwp] = group(3);
    world[Field::Remarks] = group(5);
    world[Field::Pbg] = group(8);
    world[Field::Stellar] = group(10);
    return world;
}

} // namespace sec2qlm::testing
