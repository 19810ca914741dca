#include "benchmarks/Summary.h"

#include <cmath>

#include "benchmarks/PublishBenchmarks.h"

namespace gadr::bench {

namespace {

constexpr double kMicrosecondsPer[] = {1e-3, 1, 1e3, 1e6};  // ns, µs, ms, s

// The goals, as ratios.
constexpr double kMostGrowth = 2.0;         // 100,000 records against 100, flushing a no-op
constexpr double kLeastLeadOnSqlite = 2.0;  // lookups at 10,000 records
constexpr double kMostAboveFloor = 1.2;     // put time against a commit's flushes
constexpr uint32_t kLookupRecords = 10000;

constexpr Operation kRecordOperations[] = {Operation::PutNew, Operation::PutReplace, Operation::Get,
                                           Operation::Exists, Operation::Remove,     Operation::Compact};

double toMicroseconds(double value, benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond:
            return value * kMicrosecondsPer[0];
        case benchmark::kMicrosecond:
            return value * kMicrosecondsPer[1];
        case benchmark::kMillisecond:
            return value * kMicrosecondsPer[2];
        case benchmark::kSecond:
            return value * kMicrosecondsPer[3];
    }
    return value;
}

class Table {
public:
    Table(std::FILE* out, const std::map<std::string, Measured>& results) : out_(out), results_(results) {}

    const Measured* find(const Scenario& s) const {
        auto found = results_.find(scenarioName(s));
        return found == results_.end() ? nullptr : &found->second;
    }
    const Measured* bag(Operation op, uint32_t records, Flushing flushing = Flushing::Real) const {
        return find({Engine::Bag, op, records, flushing});
    }

    double counter(const Measured* m, const char* name) const {
        if (m == nullptr) return NAN;
        auto found = m->counters.find(name);
        return found == m->counters.end() ? NAN : found->second;
    }
    static double time(const Measured* m) { return m == nullptr ? NAN : m->microseconds; }

    void cell(double value, const char* format = "%.1f") {
        if (std::isnan(value)) {
            std::fprintf(out_, " — |");
            return;
        }
        std::fprintf(out_, " ");
        std::fprintf(out_, format, value);
        std::fprintf(out_, " |");
    }
    void text(const char* value) { std::fprintf(out_, " %s |", value); }
    void startRow() { std::fprintf(out_, "|"); }
    void endRow() { std::fprintf(out_, "\n"); }
    void line(const char* value) { std::fprintf(out_, "%s\n", value); }

    // Met when the ratio is on the goal's side of the bound.
    void verdict(double ratio, double bound, bool atMost) {
        if (std::isnan(ratio)) return text("not measured");
        bool met = atMost ? ratio <= bound : ratio >= bound;
        text(met ? "met" : "NOT met");
    }

private:
    std::FILE* out_;
    const std::map<std::string, Measured>& results_;
};

// A publishing call reads the header, the chain once, and two pieces of each
// record it loads (its head, then the whole record).
constexpr double kHeaderReads = 1;
constexpr double kReadsPerRecordLoaded = 2;

void printPublishing(Table& t, double commit) {
    t.line("### Publishing calls on a steady-state bag file: per call");
    t.line("");
    t.line(
        "| call | time (µs) | flushes | floor | goal | reads | index block reads | chain blocks | goal | writes "
        "| set-ends | allocations | time / a commit's flushes | no-op flush (µs) |");
    t.line("|---|---:|---:|---:|---|---:|---:|---:|---|---:|---:|---:|---:|---:|");
    for (Operation op : {Operation::PublishWin32Data, Operation::PublishSecurityInfo}) {
        const Measured* real = t.find({Engine::Bag, op, 0, Flushing::Real});
        double flushes = t.counter(real, "flushes");
        double floor = t.counter(real, "floor");
        double reads = t.counter(real, "reads");
        double blocks = t.counter(real, "chainBlocks");
        // The commit reads the old bytes of each run it writes, for the
        // journal's checksums: each record's extent and the chain's block.
        double commitReads = recordsPublished(op) + blocks;
        double blockReads = reads - kHeaderReads - kReadsPerRecordLoaded * recordsPublished(op) - commitReads;
        t.startRow();
        t.text(op == Operation::PublishWin32Data ? "GADR_FillDMIInfo index 0" : "GADR_FillDMIInfo index 3");
        t.cell(Table::time(real));
        t.cell(flushes, "%.2f");
        t.cell(floor, "%.2f");
        t.verdict(std::fabs(flushes - floor), 1e-9, true);
        t.cell(reads, "%.2f");
        t.cell(blockReads, "%.2f");
        t.cell(blocks, "%.0f");
        t.verdict(blockReads - blocks, 1e-9, true);
        t.cell(t.counter(real, "writes"), "%.2f");
        t.cell(t.counter(real, "setEnds"), "%.2f");
        t.cell(t.counter(real, "allocs"), "%.0f");
        t.cell(Table::time(real) / commit, "%.2f");
        t.cell(Table::time(t.find({Engine::Bag, op, 0, Flushing::NoOp})));
        t.endRow();
    }
    t.line("");
}

void printRecordOperations(Table& t) {
    t.line("### Record operations: time per operation (µs) and the bag file's I/O per operation");
    t.line("");
    t.line(
        "| operation | records | bag | flushes | floor | reads | writes | set-ends | allocations | bag, no-op flush "
        "| SQLite WAL | SQLite rollback |");
    t.line("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    for (Operation op : kRecordOperations) {
        for (uint32_t records : kRecordCounts) {
            const Measured* real = t.bag(op, records);
            t.startRow();
            t.text(operationName(op));
            t.cell(records, "%.0f");
            t.cell(Table::time(real));
            t.cell(t.counter(real, "flushes"), "%.2f");
            t.cell(t.counter(real, "floor"), "%.2f");
            t.cell(t.counter(real, "reads"), "%.2f");
            t.cell(t.counter(real, "writes"), "%.2f");
            t.cell(t.counter(real, "setEnds"), "%.2f");
            t.cell(t.counter(real, "allocs"), "%.2f");
            t.cell(Table::time(t.bag(op, records, Flushing::NoOp)));
            t.cell(Table::time(t.find({Engine::SqliteWal, op, records, Flushing::Real})));
            t.cell(Table::time(t.find({Engine::SqliteRollback, op, records, Flushing::Real})));
            t.endRow();
        }
    }
    t.line("");
}

void printFloor(Table& t) {
    t.line("### On the floor: flushes per operation against the floor, flushing real");
    t.line("");
    t.line("| operation | records | flushes | floor | goal |");
    t.line("|---|---:|---:|---:|---|");
    for (Operation op : kRecordOperations) {
        for (uint32_t records : kRecordCounts) {
            const Measured* real = t.bag(op, records);
            double flushes = t.counter(real, "flushes");
            double floor = t.counter(real, "floor");
            t.startRow();
            t.text(operationName(op));
            t.cell(records, "%.0f");
            t.cell(flushes, "%.2f");
            t.cell(floor, "%.2f");
            t.verdict(std::fabs(flushes - floor), 1e-9, true);
            t.endRow();
        }
    }
    t.line("");
    t.line("### Put against a commit's three flushes measured bare on a file of the same size");
    t.line("");
    t.line("| put | records | time (µs) | one flush in place (µs) | a commit's flushes (µs) | ratio | goal ≤ 1.2 |");
    t.line("|---|---:|---:|---:|---:|---:|---|");
    for (Operation op : {Operation::PutNew, Operation::PutReplace}) {
        for (uint32_t records : kRecordCounts) {
            const Measured* real = t.bag(op, records);
            double floorTime = Table::time(t.bag(Operation::FlushCommit, records));
            double ratio = Table::time(real) / floorTime;
            t.startRow();
            t.text(operationName(op));
            t.cell(records, "%.0f");
            t.cell(Table::time(real));
            t.cell(Table::time(t.bag(Operation::Flush, records)));
            t.cell(floorTime);
            t.cell(ratio, "%.2f");
            t.verdict(ratio, kMostAboveFloor, true);
            t.endRow();
        }
    }
    t.line("");
}

void printGrowth(Table& t) {
    uint32_t small = kRecordCounts[0];
    uint32_t large = kRecordCounts[std::size(kRecordCounts) - 1];
    t.line("### Size: 100,000 records against 100, flushing a no-op");
    t.line("");
    t.line("| operation | at 100 (µs) | at 100,000 (µs) | ratio | goal ≤ 2 |");
    t.line("|---|---:|---:|---:|---|");
    for (Operation op :
         {Operation::Get, Operation::Exists, Operation::PutNew, Operation::PutReplace, Operation::Remove}) {
        double atSmall = Table::time(t.bag(op, small, Flushing::NoOp));
        double atLarge = Table::time(t.bag(op, large, Flushing::NoOp));
        t.startRow();
        t.text(operationName(op));
        t.cell(atSmall, "%.2f");
        t.cell(atLarge, "%.2f");
        t.cell(atLarge / atSmall, "%.2f");
        t.verdict(atLarge / atSmall, kMostGrowth, true);
        t.endRow();
    }
    t.line("");
}

void printLookups(Table& t) {
    t.line("### Lookups at 10,000 records against SQLite's primary key");
    t.line("");
    t.line("| operation | bag (µs) | SQLite WAL (µs) | ratio | SQLite rollback (µs) | ratio | goal ≥ 2 |");
    t.line("|---|---:|---:|---:|---:|---:|---|");
    for (Operation op : {Operation::Get, Operation::Exists}) {
        double bag = Table::time(t.bag(op, kLookupRecords));
        double wal = Table::time(t.find({Engine::SqliteWal, op, kLookupRecords, Flushing::Real}));
        double rollback = Table::time(t.find({Engine::SqliteRollback, op, kLookupRecords, Flushing::Real}));
        t.startRow();
        t.text(operationName(op));
        t.cell(bag, "%.2f");
        t.cell(wal, "%.2f");
        t.cell(wal / bag, "%.2f");
        t.cell(rollback, "%.2f");
        t.cell(rollback / bag, "%.2f");
        t.verdict(std::fmin(wal, rollback) / bag, kLeastLeadOnSqlite, false);
        t.endRow();
    }
    t.line("");
}

void printCompaction(Table& t) {
    t.line("### Compaction after a tenth of the records (at most 99) were removed, flushing a no-op");
    t.line("");
    t.line("| records | time (µs) | per entry (ns) | growth against the size before | n log n growth | allocations |");
    t.line("|---:|---:|---:|---:|---:|---:|");
    double previous = NAN;
    uint32_t previousRecords = 0;
    for (uint32_t records : kRecordCounts) {
        const Measured* m = t.bag(Operation::Compact, records, Flushing::NoOp);
        double time = Table::time(m);
        t.startRow();
        t.cell(records, "%.0f");
        t.cell(time);
        t.cell(time * 1000 / records, "%.1f");
        t.cell(time / previous, "%.1f");
        t.cell(previousRecords == 0 ? NAN
                                    : records * std::log2(static_cast<double>(records)) /
                                          (previousRecords * std::log2(static_cast<double>(previousRecords))),
               "%.1f");
        t.cell(t.counter(m, "allocs"), "%.0f");
        t.endRow();
        previous = time;
        previousRecords = records;
    }
    t.line("");
}

}  // namespace

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // Of repeated runs, the median stands for them.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
        Measured& m = results_[run.run_name.function_name];
        m.microseconds = toMicroseconds(run.GetAdjustedRealTime(), run.time_unit);
        for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
    }
}

void printSummary(std::FILE* out, const std::map<std::string, Measured>& results) {
    Table t(out, results);
    // The publishing calls' file is small: a commit on the smallest grown file.
    double commit = Table::time(t.bag(Operation::FlushCommit, kRecordCounts[0]));
    t.line("");
    t.line("## Summary");
    t.line("");
    printPublishing(t, commit);
    printRecordOperations(t);
    printFloor(t);
    printGrowth(t);
    printLookups(t);
    printCompaction(t);
}

}  // namespace gadr::bench
