// Google Benchmark of the line re-layout on typical world lines.

#include "conversion/line_layout.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::vector<std::string> Lines = {
    "Tanis         0127 EA89655-7    Ni Ri              520 Na F0 V ",
    "Harper        0135 E647ABC-9    Hi In              215 Na F9 V G9 D ",
    "Himrai        0240 D6666A9-9    Ag Ni              100 KW M2 III F0 V ",
    "Nagar         0215 D245522-2    Ag Ni              512 Rm K7 III F5 IV M2 V",
    "Dumnar        0433 C554510-7    Ag Ni              700 ",
};

void ConvertLine(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sec2qlm::convertLine(Lines[i]));
        i = (i + 1) % Lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConvertLine);

// The way a listing is read: each line converted where it lies in its block, the rest of the
// block readable behind it.
void WriteConvertedLineInBlock(benchmark::State& state) {
    std::string block;
    std::vector<std::pair<std::size_t, std::size_t>> lines; // start and length in the block
    for (int repeat = 0; repeat < 20; ++repeat)
        for (const std::string& line : Lines) {
            lines.emplace_back(block.size(), line.size());
            block += line + "\n";
        }
    std::array<char, sec2qlm::ConvertedLineRoom> out;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [start, length] = lines[i];
        const std::string_view readable = std::string_view(block).substr(start);
        benchmark::DoNotOptimize(
            sec2qlm::writeConvertedLine(out, readable.substr(0, length), readable));
        benchmark::ClobberMemory();
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WriteConvertedLineInBlock);

} // namespace

BENCHMARK_MAIN();
