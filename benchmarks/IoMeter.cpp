#include "benchmarks/IoMeter.h"

namespace gadr::bench {

using testing::FaultInjectingOs;
using testing::FaultKind;
using testing::FaultSpan;

FaultInjectingOs& meteredOs() {
    static FaultInjectingOs counted;
    return counted;
}

IoMeter::IoMeter(Flushing flushing) {
    if (flushing == Flushing::NoOp) {
        meteredOs().failAt(1, FaultKind::Skip, FaultSpan::FromThenOn, testing::kIoFlush);
    } else {
        meteredOs().resetCount();
    }
}

IoMeter::~IoMeter() { meteredOs().resetCount(); }

IoCounts IoMeter::snapshot() const {
    FaultInjectingOs& os = meteredOs();
    IoCounts c;
    c.reads = os.count(testing::kIoRead);
    c.writes = os.count(testing::kIoWrite);
    c.flushes = os.count(testing::kIoFlush);
    c.setEnds = os.count(testing::kIoSetEnd);
    c.allocations = allocationCount();
    return c;
}

void IoMeter::start() { started_ = snapshot(); }

void IoMeter::stop() {
    IoCounts now = snapshot();
    total_.reads += now.reads - started_.reads;
    total_.writes += now.writes - started_.writes;
    total_.flushes += now.flushes - started_.flushes;
    total_.setEnds += now.setEnds - started_.setEnds;
    total_.allocations += now.allocations - started_.allocations;
}

void IoMeter::report(benchmark::State& state, double floorFlushes) const {
    using benchmark::Counter;
    state.counters["reads"] = Counter(static_cast<double>(total_.reads), Counter::kAvgIterations);
    state.counters["writes"] = Counter(static_cast<double>(total_.writes), Counter::kAvgIterations);
    state.counters["flushes"] = Counter(static_cast<double>(total_.flushes), Counter::kAvgIterations);
    state.counters["floor"] = Counter(floorFlushes, Counter::kAvgIterations);
    state.counters["setEnds"] = Counter(static_cast<double>(total_.setEnds), Counter::kAvgIterations);
    state.counters["allocs"] = Counter(static_cast<double>(total_.allocations), Counter::kAvgIterations);
}

}  // namespace gadr::bench
