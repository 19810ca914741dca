// Publishing calls through the module's own code: GADR_FillDMIInfo for index 0
// (Win32Data) and index 3 (SecurityInfo) on a steady-state bag file, which the
// call leaves as it found it, and on one where a row of the call was removed
// before it, which the call writes again; the I/O of each call counted in the
// seam.
#pragma once

#include <benchmark/benchmark.h>

#include "benchmarks/Scenario.h"

namespace gadr::bench {

void runPublishBenchmark(benchmark::State& state, const Scenario& scenario);

}  // namespace gadr::bench
