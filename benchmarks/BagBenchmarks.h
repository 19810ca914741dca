// The bag file store's record operations, compaction and flush, on grown files
// of a given number of records in a temporary directory.
#pragma once

#include <benchmark/benchmark.h>

#include "benchmarks/Scenario.h"

namespace gadr::bench {

void runBagBenchmark(benchmark::State& state, const Scenario& scenario);

}  // namespace gadr::bench
