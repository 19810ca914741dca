// What the timed part of a benchmark asks of the system, counted in the seam:
// file reads, writes, flushes and set-end calls; and the bytes the process
// handed to write calls, and its heap allocations. The meter also decides
// whether flushes reach the disk or are skipped.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "benchmarks/Scenario.h"
#include "tests/support/FaultInjection.h"

namespace gadr::bench {

// The file system the benchmarks give the store: the platform's own, counted.
testing::FaultInjectingFileSystem& meteredFileSystem();

// Heap allocations made by the program so far.
uint64_t allocationCount();

struct IoCounts {
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t flushes = 0;
    uint64_t setEnds = 0;
    uint64_t bytesWritten = 0;
    uint64_t allocations = 0;
};

class IoMeter {
public:
    // Skips every flush from now on when flushing is NoOp, until destruction.
    explicit IoMeter(Flushing flushing);
    ~IoMeter();
    IoMeter(const IoMeter&) = delete;
    IoMeter& operator=(const IoMeter&) = delete;

    // Only what happens between start and stop is counted.
    void start();
    void stop();

    // The counts per iteration, and the floor's flushes per iteration beside
    // them, as the benchmark's counters.
    void report(benchmark::State& state, double floorFlushes) const;

private:
    IoCounts snapshot() const;

    IoCounts started_;
    IoCounts total_;
};

}  // namespace gadr::bench
