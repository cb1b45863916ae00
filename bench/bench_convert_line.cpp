// Google Benchmark of the line re-layout on typical world lines, and of finding a world's
// fields in a line without a ruler.

#include "conversion/field_pattern.h"
#include "conversion/line_layout.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::vector<std::string> Lines = {
    "Veyra         0127 C867754-8    Ni Ri              520 Na F0 V ",
    "Quorin        0135 A9C6A87-D    Hi In              215 Na F9 V G9 D ",
    "Dassel        0240 E423556-6    Ag Ni              100 KW M2 III F0 V ",
    "Umbra         0215 C7B5430-7    Ag Ni              512 Rm K7 III F5 IV M2 V",
    "Kestel        0433 D610310-5    Ag Ni              700 ",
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

const std::vector<std::string> RulerlessLines = {
    "Veyra 0127 C867754-8    Ni Ri              520 Na F0 V",
    "Quorin Gate   0135 A9C6A87-D  N Hi In            A 215 Na F9 V G9 D ",
    "Dassel                    0240 E423556-6    Ag Ni                   R 100 KW M2 III F0 V",
    "Umbra         0215 C7B5430-7  S Ag Ni Ri Lt Ht     512 Rm K7 III F5 IV M2 V",
    "Kestel        0433 D610310-5    Ag Ni              700 --",
};

void MatchWorldFields(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sec2qlm::matchWorldFields(RulerlessLines[i]));
        i = (i + 1) % RulerlessLines.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MatchWorldFields);

} // namespace

BENCHMARK_MAIN();
