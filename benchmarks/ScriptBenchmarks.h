// gadr bag run's op scripts, run in-process through runBagScript as the
// command runs them: one writable store held open for the whole run, the ops
// committed in the command's batches, the answers to a null sink. What a user
// waits for is the CPU time per op, which the summary takes from them.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "benchmarks/Scenario.h"

namespace gadr::bench {

void runScriptBenchmark(benchmark::State& state, const Scenario& scenario);

// The keys a script of gets asks for, the same for SQLite's SELECTs.
std::vector<uint32_t> scriptGetKeys(uint32_t records);

}  // namespace gadr::bench
