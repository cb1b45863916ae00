// Google Benchmark of the line re-layout on typical world lines.

#include "conversion/line_layout.h"

#include <benchmark/benchmark.h>

#include <string>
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

void AppendConvertedLine(benchmark::State& state) {
    std::string out;
    out.reserve(256);
    std::size_t i = 0;
    for (auto _ : state) {
        out.clear();
        sec2qlm::appendConvertedLine(out, Lines[i]);
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % Lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AppendConvertedLine);

} // namespace

BENCHMARK_MAIN();
