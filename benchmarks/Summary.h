// The table a run ends with: the record operations of the bag file with their
// I/O beside SQLite's, and the goals with the ratios measured in this run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchmarks/Scenario.h"

namespace gadr::bench {

struct Measured {
    double microseconds = 0;  // real time per operation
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

void printSummary(std::FILE* out, const std::map<std::string, Measured>& results);

}  // namespace gadr::bench
