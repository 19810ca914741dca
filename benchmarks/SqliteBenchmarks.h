// The same record operations on SQLite: a table of an integer primary key and
// a blob, one transaction per operation, synchronous=FULL, in WAL mode or with
// a rollback journal.
#pragma once

#include <benchmark/benchmark.h>

#include "benchmarks/Scenario.h"

namespace gadr::bench {

void runSqliteBenchmark(benchmark::State& state, const Scenario& scenario);

}  // namespace gadr::bench
