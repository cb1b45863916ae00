// Writes a synthetic SEC listing of about the requested size to standard output, for the
// benchmarks: a header, the column ruler and varied world lines, LF line ends.
//   make_listing MEGABYTES

#include "conversion/listing_reader.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

const char* const Names[] = {"Veyra",   "Cold Anvil", "Quorin",     "Ironwood Point", "Morwenna",
                             "Sibilla", "Ashenfield", "Greyhollow", "Stillmere",      "Fenn"};
const char* const Remarks[] = {"Ni Ri", "Hi In", "De Ni Po", "Fl Lo Ni Wa",
                               "",      "Ag Ni", "As Lo Ni", "Ic Na Ni Va"};
const char* const Stars[] = {"F0 V",      "M4 III",           "F9 V G9 D", "K7 III F5 IV M2 V",
                             "G2 V M3 V", "A0 V K2 III M1 V", "DB M3 V",   ""};
const char Hex[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

std::string worldLine(std::mt19937& random) {
    char uwp[10];
    for (int i = 0; i < 9; ++i)
        uwp[i] = i == 7 ? '-' : Hex[random() % 16];
    uwp[9] = '\0';
    char line[128];
    std::snprintf(line, sizeof line, "%-14.14s%02u%02u %s  %c %-15s %c  %u%u%u Na %s \n",
                  Names[random() % 10], unsigned(random() % 32 + 1), unsigned(random() % 40 + 1),
                  uwp, "N S "[random() % 4], Remarks[random() % 8], " AR"[random() % 3],
                  unsigned(random() % 10), unsigned(random() % 4), unsigned(random() % 5),
                  Stars[random() % 8]);
    return line;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_listing MEGABYTES\n", stderr);
        return 2;
    }
    const long long target = std::atoll(argv[1]) * 1000 * 1000;
    std::mt19937 random(2026);
    std::string out = "SYNTHETIC SECTOR\n\n 1-14: Name\n\n";
    out.append(sec2qlm::ColumnRuler).append("\n");
    long long written = 0;
    while (written < target) {
        while (out.size() < 1 << 20)
            out += worldLine(random);
        std::fwrite(out.data(), 1, out.size(), stdout);
        written += static_cast<long long>(out.size());
        out.clear();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
