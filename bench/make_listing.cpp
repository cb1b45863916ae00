// Writes a synthetic sector listing of about the requested size to standard output, for the
// benchmarks: varied invented worlds, LF line ends. The size is that of the ruler listing;
// every layout holds the same worlds, so its file is larger or smaller.
//   make_listing MEGABYTES [ruler|column|tab|fields]

#include "conversion/listing_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Builds random worlds from small fixed tables and prints each as one text line in the layout
// asked for, after that layout's header. The generator starts from a fixed seed, and progress is
// counted in ruler-layout bytes whatever the layout, so runs of the same size hold the same worlds
// in the same order. Text gathers in a string that goes to standard output in blocks of about a
// megabyte.
const char* const Names[] = {"Veyra",   "Cold Anvil", "Quorin",     "Ironwood Point", "Morwenna",
                             "Sibilla", "Ashenfield", "Greyhollow", "Stillmere",      "Fenn"};
const char* const Remarks[] = {"Ni Ri", "Hi In", "De Ni Po", "Fl Lo Ni Wa",
                               "",      "Ag Ni", "As Lo Ni", "Ic Na Ni Va"};
const char* const Stars[] = {"F0 V",      "M4 III",           "F9 V G9 D", "K7 III F5 IV M2 V",
                             "G2 V M3 V", "A0 V K2 III M1 V", "DB M3 V",   ""};
const char Hex[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// The order must match the names in main, which casts an index into them to this type.
enum class Layout { Ruler, Column, Tab, Fields };

struct World {
    const char* name;
    unsigned column, row;
    // Nine characters and the terminating zero, which the value-initialised World supplies.
    char uwp[10];
    char base;
    const char* remarks;
    char zone;
    unsigned pbg[3];
    const char* stars;
};

// Each world takes the same number of draws, whatever the layout. Plain remainders of mt19937
// output give the same values with every standard library, which the standard distributions do not
// promise.
World randomWorld(std::mt19937& random) {
    World w{};
    w.name = Names[random() % 10];
    w.column = unsigned(random() % 32 + 1);
    w.row = unsigned(random() % 40 + 1);
    for (int i = 0; i < 9; ++i)
        w.uwp[i] = i == 7 ? '-' : Hex[random() % 16];
    // Replaces the digit the loop drew for place 0.
    w.uwp[0] = "ABCDEX"[random() % 6]; // the starport
    // Two of the four characters are blanks, so about half the worlds have no base.
    w.base = "N S "[random() % 4];
    w.remarks = Remarks[random() % 8];
    w.zone = " AR"[random() % 3];
    w.pbg[0] = unsigned(random() % 10), w.pbg[1] = unsigned(random() % 4),
    w.pbg[2] = unsigned(random() % 5);
    w.stars = Stars[random() % 8];
    return w;
}

std::string line(const World& w, Layout layout) {
    char out[256];
    switch (layout) {
    case Layout::Ruler:
    case Layout::Fields:
        // The name is padded and cut to 14 characters, so the hex starts at the 15th. Fields rows
        // are the same as these; only the header differs.
        std::snprintf(out, sizeof out, "%-14.14s%02u%02u %s  %c %-15s %c  %u%u%u Na %s \n", w.name,
                      w.column, w.row, w.uwp, w.base, w.remarks, w.zone, w.pbg[0], w.pbg[1],
                      w.pbg[2], w.stars);
        break;
    case Layout::Column:
        std::snprintf(out, sizeof out, "%02u%02u %-20s %s %c %-20s %c %u%u%u Na %-18s\n", w.column,
                      w.row, w.name, w.uwp, w.base, w.remarks, w.zone, w.pbg[0], w.pbg[1], w.pbg[2],
                      w.stars);
        break;
    case Layout::Tab:
        // Values are not padded: empty remarks leave two tabs in a row.
        std::snprintf(out, sizeof out, "Syn\tA\t%02u%02u\t%s\t%s\t%c\t%s\t%c\t%u%u%u\tNa\t%s\n",
                      w.column, w.row, w.name, w.uwp, w.base, w.remarks, w.zone, w.pbg[0], w.pbg[1],
                      w.pbg[2], w.stars);
        break;
    }
    return out;
}

std::string header(Layout layout) {
    switch (layout) {
    case Layout::Ruler:
        return "SYNTHETIC SECTOR\n\n 1-14: Name\n\n" + std::string(sec2qlm::ColumnRuler) + "\n";
    case Layout::Column:
        // The dash runs are as wide as the padded values in line(), so change both together.
        return "# SYNTHETIC SECTOR\n\n"
               "Hex  Name                 UWP       B Remarks              Z PBG A  Stellar\n"
               "---- -------------------- --------- - -------------------- - --- -- "
               "------------------\n";
    case Layout::Tab:
        return "Sector\tSS\tHex\tName\tUWP\tBases\tRemarks\tZone\tPBG\tAllegiance\tStars\n";
    case Layout::Fields:
        return "# SYNTHETIC SECTOR\n\n";
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const char* const layouts[] = {"ruler", "column", "tab", "fields"};
    Layout layout = Layout::Ruler;
    bool known = argc == 2;
    // A third argument that matches no name leaves `known` false and ends in the usage message.
    if (argc == 3)
        for (int i = 0; i < 4; ++i)
            if (std::strcmp(argv[2], layouts[i]) == 0)
                layout = static_cast<Layout>(i), known = true;
    if (!known) {
        std::fputs("usage: make_listing MEGABYTES [ruler|column|tab|fields]\n", stderr);
        return 2;
    }
    const long long target = std::atoll(argv[1]) * 1000 * 1000;
    std::mt19937 random(2026);
    std::string out = header(layout);
    long long rulerBytes = static_cast<long long>(header(Layout::Ruler).size());
    while (rulerBytes < target) {
        while (out.size() < 1 << 20 && rulerBytes < target) {
            const World w = randomWorld(random);
            // Formats the world as a ruler row only to measure it: for 1 megabyte, worlds are
            // added until the ruler rows and header would reach 1,000,000 bytes.
            rulerBytes += static_cast<long long>(line(w, Layout::Ruler).size());
            out += line(w, layout);
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
