#include "benchmarks/IoMeter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace gadr::bench {

namespace {

// Room for the whole of /proc/self/io, a few lines of counts.
constexpr size_t kProcIoSize = 512;

// The bytes the process handed to write calls so far (the kernel's count,
// whatever the writes were made through). Read without the heap, so that the
// meter's allocation count holds the benchmark's alone.
uint64_t bytesWrittenSoFar() {
    char text[kProcIoSize + 1];
    int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t got = ::read(fd, text, kProcIoSize);
    ::close(fd);
    if (got <= 0) return 0;
    // The buffer has one byte more than is read, so the terminator fits even when all 512 bytes
    // came.
    text[got] = '\0';
    const char* at = std::strstr(text, "wchar:");
    return at == nullptr ? 0 : std::strtoull(at + std::strlen("wchar:"), nullptr, 10);
}

}  // namespace

using testing::FaultInjectingFileSystem;
using testing::FaultKind;
using testing::FaultSpan;

FaultInjectingFileSystem& meteredFileSystem() {
    static FaultInjectingFileSystem counted;
    return counted;
}

IoMeter::IoMeter(Flushing flushing) {
    if (flushing == Flushing::NoOp) {
        meteredFileSystem().failAt(1, FaultKind::Skip, FaultSpan::FromThenOn, testing::kIoFlush);
    } else {
        meteredFileSystem().resetCount();
    }
}

IoMeter::~IoMeter() { meteredFileSystem().resetCount(); }

IoCounts IoMeter::snapshot() const {
    FaultInjectingFileSystem& counted = meteredFileSystem();
    IoCounts c;
    c.reads = counted.count(testing::kIoRead);
    c.writes = counted.count(testing::kIoWrite);
    c.flushes = counted.count(testing::kIoFlush);
    c.setEnds = counted.count(testing::kIoSetEnd);
    c.bytesWritten = bytesWrittenSoFar();
    c.allocations = allocationCount();
    return c;
}

void IoMeter::start() { started_ = snapshot(); }

void IoMeter::stop() {
    // Writes at 10 on start and 13 on stop, then 20 and 24, total 7. Each stop needs its own
    // start: started_ stays, and a second stop would add the span again.
    IoCounts now = snapshot();
    total_.reads += now.reads - started_.reads;
    total_.writes += now.writes - started_.writes;
    total_.flushes += now.flushes - started_.flushes;
    total_.setEnds += now.setEnds - started_.setEnds;
    total_.bytesWritten += now.bytesWritten - started_.bytesWritten;
    total_.allocations += now.allocations - started_.allocations;
}

void IoMeter::report(benchmark::State& state, double floorFlushes) const {
    using benchmark::Counter;
    state.counters["reads"] = Counter(static_cast<double>(total_.reads), Counter::kAvgIterations);
    state.counters["writes"] = Counter(static_cast<double>(total_.writes), Counter::kAvgIterations);
    state.counters["flushes"] = Counter(static_cast<double>(total_.flushes), Counter::kAvgIterations);
    state.counters["floor"] = Counter(floorFlushes, Counter::kAvgIterations);
    state.counters["setEnds"] = Counter(static_cast<double>(total_.setEnds), Counter::kAvgIterations);
    state.counters["written"] = Counter(static_cast<double>(total_.bytesWritten), Counter::kAvgIterations);
    state.counters["allocs"] = Counter(static_cast<double>(total_.allocations), Counter::kAvgIterations);
}

}  // namespace gadr::bench
