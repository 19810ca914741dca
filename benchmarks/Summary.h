// The tables a run ends with: the publishing calls, the record operations of
// the bag file with their I/O beside SQLite's, gadr bag run's scripts, the
// flushes checked against what a commit may make, and the goals with the
// ratios measured in this run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchmarks/Scenario.h"

namespace gadr::bench {

struct Measured {
    double microseconds = 0;     // real time per iteration
    double cpuMicroseconds = 0;  // the thread's CPU time per iteration, the kernel's part in it
    std::map<std::string, double> counters;
};

// Prints each run as Google Benchmark does, and keeps its result.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    const std::map<std::string, Measured>& results() const { return results_; }

private:
    std::map<std::string, Measured> results_;
};

// False when a flush count was above what a commit may make.
bool printSummary(std::FILE* out, const std::map<std::string, Measured>& results);

}  // namespace gadr::bench
