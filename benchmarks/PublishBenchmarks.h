// Publishing calls through the module's own code: GADR_FillDMIInfo for index 0
// (Win32Data) and index 3 (SecurityInfo) on a steady-state bag file, with the
// I/O of each call counted in the seam.
#pragma once

#include <benchmark/benchmark.h>

#include "benchmarks/Scenario.h"

namespace gadr::bench {

void runPublishBenchmark(benchmark::State& state, const Scenario& scenario);

// Records a call of the gatherer writes (rows and row indexes); the floor of a
// call on a steady-state file is four flushes for each (docs/performance.md).
uint32_t recordsPublished(Operation operation);

}  // namespace gadr::bench
