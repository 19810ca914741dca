/*
 * Collects benchmark results by name while they are printed to the console, then writes them as
 * Markdown tables with verdicts against fixed goals. ReportRuns converts times to microseconds and
 * stores them with the counters; printSummary wraps the finished map in a Table and hands that to
 * one print function per section. A result that is absent travels as NaN through the ratios, so
 * that it shows as a dash and its goal as not measured. Of the goals, just the flush bounds decide
 * printSummary's result.
 */
#include "benchmarks/Summary.h"

#include <cmath>
#include <iterator>
#include <string>

#include "tools/gadr/commands/BagScript.h"

namespace gadr::bench {

namespace {

// Factors to multiply by, in the order toMicroseconds indexes them: 1500 ns times 1e-3 is 1.5 µs.
constexpr double kMicrosecondsPer[] = {1e-3, 1, 1e3, 1e6};  // ns, µs, ms, s

// The goals, as ratios.
constexpr double kMostGrowth = 2.0;             // 100,000 records against 100, flushing a no-op
constexpr double kLeastLeadOnSqlite = 2.0;      // lookups at 10,000 records
// The table headings spell the goals out as text, here as 1.2, so a changed bound needs its
// heading changed too.
constexpr double kMostAboveCommit = 1.2;        // put time against a bare commit of the same file
constexpr double kMostScriptGetCpu = 0.5;       // a script's get against SQLite's SELECT, CPU
constexpr double kMostMixedScriptGrowth = 2.0;  // the mixed script at 100,000 records against 10,000, CPU
constexpr uint32_t kLookupRecords = 10000;
constexpr double kBytesPerKilobyte = 1000;

// Drives both the table of record operations and the flush checks: an operation added here gets a
// row per record count in each, and its flushes then count towards printSummary's result.
constexpr Operation kRecordOperations[] = {Operation::PutNew, Operation::PutReplace, Operation::Get,
                                           Operation::Exists, Operation::Remove,     Operation::Compact};
constexpr Operation kPublishingCalls[] = {Operation::PublishWin32Data, Operation::PublishSecurityInfo,
                                          Operation::PublishWin32DataChanging, Operation::PublishSecurityInfoChanging};
constexpr Engine kSqliteEngines[] = {Engine::SqliteWal, Engine::SqliteRollback};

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
    // Reached just for a value outside the enumerators; the number is then passed on unscaled.
    return value;
}

const char* callName(Operation op) {
    switch (op) {
        case Operation::PublishWin32Data:
            return "GADR_FillDMIInfo index 0, the file left as it was";
        case Operation::PublishSecurityInfo:
            return "GADR_FillDMIInfo index 3, the file left as it was";
        case Operation::PublishWin32DataChanging:
            return "GADR_FillDMIInfo index 0, a row of it removed before";
        case Operation::PublishSecurityInfoChanging:
            return "GADR_FillDMIInfo index 3, a row of it removed before";
        default:
            return operationName(op);
    }
}

// Looks results up and writes table rows piece by piece. startRow writes the opening bar and each
// cell or text closes itself with one, so a row needs as many of these calls as its heading has
// columns.
class Table {
public:
    Table(std::FILE* out, const std::map<std::string, Measured>& results) : out_(out), results_(results) {}

    // Finds a result just when its benchmark ran under the name scenarioName gives, since
    // ReportRuns files results by function name. Null means it did not run, failed or was filtered
    // out.
    const Measured* find(const Scenario& s) const {
        auto found = results_.find(scenarioName(s));
        return found == results_.end() ? nullptr : &found->second;
    }
    const Measured* bag(Operation op, uint32_t records, Flushing flushing = Flushing::Real) const {
        return find({Engine::Bag, op, records, flushing});
    }
    const Measured* sqlite(Engine engine, Operation op, uint32_t records) const {
        return find({engine, op, records, Flushing::Real});
    }

    // NaN for a missing result or counter, not zero: a zero would read as a measured value and
    // could meet a goal.
    static double counter(const Measured* m, const char* name) {
        if (m == nullptr) return NAN;
        auto found = m->counters.find(name);
        return found == m->counters.end() ? NAN : found->second;
    }
    static double time(const Measured* m) { return m == nullptr ? NAN : m->microseconds; }
    static double cpu(const Measured* m) { return m == nullptr ? NAN : m->cpuMicroseconds; }
    // A script's times are per run of it: per op, they are divided by its ops.
    static double timePerOp(const Measured* m) { return time(m) / counter(m, "ops"); }
    // A run of 5000 ops that takes 10,000 µs of CPU gives 2 µs per op. Without the ops counter the
    // quotient is NaN.
    static double cpuPerOp(const Measured* m) { return cpu(m) / counter(m, "ops"); }

    // The format goes to fprintf as it is, so it must hold exactly one conversion for a double.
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
        // Tested first because comparisons with NaN are false, which would show a missing
        // measurement as a goal not met.
        if (std::isnan(ratio)) return text("not measured");
        bool met = atMost ? ratio <= bound : ratio >= bound;
        text(met ? "met" : "NOT met");
    }

private:
    std::FILE* out_;
    // A reference, so the map must outlive the table.
    const std::map<std::string, Measured>& results_;
};

void printPublishing(Table& t) {
    t.line("### Publishing calls: per call");
    t.line("");
    t.line(
        "| call | file (bytes) | time (µs) | CPU (µs) | flushes | at most | goal | reads | writes | bytes written "
        "| allocations | no-op flush (µs) | CPU, no-op flush (µs) |");
    t.line("|---|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|");
    for (Operation op : kPublishingCalls) {
        // Publishing calls don't depend on a record count, so they are looked up with 0. The
        // scenario they were run under must hold the same number, or the names differ and the row
        // is all dashes.
        const Measured* real = t.find({Engine::Bag, op, 0, Flushing::Real});
        const Measured* noOp = t.find({Engine::Bag, op, 0, Flushing::NoOp});
        double flushes = Table::counter(real, "flushes");
        double bound = Table::counter(real, "floor");
        t.startRow();
        t.text(callName(op));
        t.cell(Table::counter(real, "fileBytes"), "%.0f");
        t.cell(Table::time(real));
        t.cell(Table::cpu(real));
        t.cell(flushes, "%.2f");
        t.cell(bound, "%.2f");
        // Judges the difference, not a ratio, because the bound may be 0. The counts are doubles,
        // and 1e-9 absorbs rounding: 2.00 flushes against 2 is met, 2.01 is not.
        t.verdict(flushes - bound, 1e-9, true);
        t.cell(Table::counter(real, "reads"), "%.2f");
        t.cell(Table::counter(real, "writes"), "%.2f");
        t.cell(Table::counter(real, "written"), "%.0f");
        t.cell(Table::counter(real, "allocs"), "%.0f");
        t.cell(Table::time(noOp));
        t.cell(Table::cpu(noOp));
        t.endRow();
    }
    t.line("");
}

void printRecordOperations(Table& t) {
    t.line("### Record operations: time per operation (µs) and the bag file's I/O per operation");
    t.line("");
    t.line(
        "| operation | records | bag | CPU | flushes | floor | reads | writes | bytes written | allocations "
        "| bag, no-op flush | SQLite WAL | SQLite rollback |");
    t.line("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    for (Operation op : kRecordOperations) {
        for (uint32_t records : kRecordCounts) {
            const Measured* real = t.bag(op, records);
            t.startRow();
            t.text(operationName(op));
            t.cell(records, "%.0f");
            t.cell(Table::time(real), "%.2f");
            t.cell(Table::cpu(real), "%.2f");
            t.cell(Table::counter(real, "flushes"), "%.2f");
            t.cell(Table::counter(real, "floor"), "%.2f");
            t.cell(Table::counter(real, "reads"), "%.2f");
            t.cell(Table::counter(real, "writes"), "%.2f");
            t.cell(Table::counter(real, "written"), "%.0f");
            t.cell(Table::counter(real, "allocs"), "%.2f");
            t.cell(Table::time(t.bag(op, records, Flushing::NoOp)), "%.2f");
            // The SQLite benchmark has no Compact, so these two cells are dashes in its rows.
            t.cell(Table::time(t.sqlite(Engine::SqliteWal, op, records)));
            t.cell(Table::time(t.sqlite(Engine::SqliteRollback, op, records)));
            t.endRow();
        }
    }
    t.line("");
}

// Every flush count against what a commit may make: 2 for one that changes the
// file, per publishing call, per operation committed on its own, per batch of
// a script; none for one whose bytes equal the file's.
// False when a count was above it.
bool printFlushChecks(Table& t) {
    bool held = true;
    t.line("### Flushes checked: at most 2 per commit that changes the file, none for one that does not");
    t.line("");
    t.line("| what | records | flushes per call or op | at most | goal |");
    t.line("|---|---:|---:|---:|---|");
    // Prints one row and clears held when the count is above its bound. Both are divided by ops,
    // which is 1 where the counters are already per operation; a script run with a bound of 400
    // flushes and 200 ops is held to 2.000 per op.
    auto row = [&t, &held](const char* what, double records, const Measured* m, double ops) {
        double flushes = Table::counter(m, "flushes") / ops;
        double bound = Table::counter(m, "floor") / ops;
        // With a missing measurement the difference is NaN and the comparison false, so the row
        // says not measured but held stays as it was. A run of selected benchmarks therefore
        // doesn't fail for those left out.
        if (flushes - bound > 1e-9) held = false;
        t.startRow();
        t.text(what);
        t.cell(records, "%.0f");
        t.cell(flushes, "%.3f");
        t.cell(bound, "%.3f");
        t.verdict(flushes - bound, 1e-9, true);
        t.endRow();
    };
    // NaN as the record count prints a dash, as these calls have none.
    for (Operation op : kPublishingCalls) row(callName(op), NAN, t.find({Engine::Bag, op, 0, Flushing::Real}), 1);
    for (Operation op : kRecordOperations) {
        for (uint32_t records : kRecordCounts) row(operationName(op), records, t.bag(op, records), 1);
    }
    const Measured* puts = t.bag(Operation::ScriptPuts, kScriptPutRecords);
    // The divisor is read from the result itself, because this benchmark sets its own ops counter,
    // lower than kScriptOps.
    row("gadr bag run --batch 1: puts, each committed on its own", kScriptPutRecords, puts,
        Table::counter(puts, "ops"));
    const Measured* gets = t.bag(Operation::ScriptGets, kScriptGetRecords);
    // The gets report a bound of 0, so a single flush in a run is enough to fail this row.
    row("gadr bag run: gets", kScriptGetRecords, gets, Table::counter(gets, "ops"));
    for (uint32_t records : kMixedScriptRecords) {
        const Measured* mixed = t.bag(Operation::ScriptMixed, records);
        row("gadr bag run: the mixed script, in its default batches", records, mixed, Table::counter(mixed, "ops"));
    }
    t.line("");
    return held;
}

void printPutAgainstCommit(Table& t) {
    t.line("### Put against a bare commit of a file of the same size: the whole file written anew");
    t.line("");
    t.line(
        "| put | records | bytes written | time (µs) | a bare commit (µs) | ratio | goal ≤ 1.2 "
        "| no-op flush (µs) | a bare commit, no-op flush (µs) | ratio |");
    t.line("|---|---:|---:|---:|---:|---:|---|---:|---:|---:|");
    // Removals are compared too, since they also write the file anew.
    for (Operation op : {Operation::PutNew, Operation::PutReplace, Operation::Remove}) {
        for (uint32_t records : kRecordCounts) {
            const Measured* real = t.bag(op, records);
            // The bare commit is taken at the same record count and, below, with the same
            // flushing, so that the ratio leaves what the operation costs beyond writing the file.
            double commit = Table::time(t.bag(Operation::CommitBare, records));
            double noOp = Table::time(t.bag(op, records, Flushing::NoOp));
            double noOpCommit = Table::time(t.bag(Operation::CommitBare, records, Flushing::NoOp));
            t.startRow();
            t.text(operationName(op));
            t.cell(records, "%.0f");
            t.cell(Table::counter(real, "written"), "%.0f");
            t.cell(Table::time(real));
            t.cell(commit);
            t.cell(Table::time(real) / commit, "%.2f");
            // The verdict uses the unrounded ratio: 5500 µs against 5000 is 1.10 and met, while
            // 1.204 prints as 1.20 and is not met. The ratio with no-op flushes further on has no
            // goal.
            t.verdict(Table::time(real) / commit, kMostAboveCommit, true);
            t.cell(noOp);
            t.cell(noOpCommit);
            t.cell(noOp / noOpCommit, "%.2f");
            t.endRow();
        }
    }
    t.line("");
}

// Get and exists write nothing; puts and removals write the whole file, 24 MB
// at 100,000 records, so that their growth is the file's (the bytes written).
void printGrowth(Table& t) {
    // The sizes come from the ends of kRecordCounts, which must stay ascending. The headings name
    // 100 and 100,000 as text and don't follow a change of the list.
    uint32_t small = kRecordCounts[0];
    uint32_t large = kRecordCounts[std::size(kRecordCounts) - 1];
    t.line("### Size: 100,000 records against 100, flushing a no-op");
    t.line("");
    t.line(
        "| operation | at 100 (µs) | at 100,000 (µs) | ratio | goal ≤ 2 | written at 100 (KB) | at 100,000 (KB) "
        "| ratio |");
    t.line("|---|---:|---:|---:|---|---:|---:|---:|");
    for (Operation op :
         {Operation::Get, Operation::Exists, Operation::PutNew, Operation::PutReplace, Operation::Remove}) {
        const Measured* atSmall = t.bag(op, small, Flushing::NoOp);
        const Measured* atLarge = t.bag(op, large, Flushing::NoOp);
        double smallTime = Table::time(atSmall);
        double largeTime = Table::time(atLarge);
        double smallWritten = Table::counter(atSmall, "written");
        double largeWritten = Table::counter(atLarge, "written");
        t.startRow();
        t.text(operationName(op));
        t.cell(smallTime, "%.2f");
        t.cell(largeTime, "%.2f");
        t.cell(largeTime / smallTime, "%.2f");
        // Judged for puts and removals as well, although the file they write grows with the
        // records; the columns of bytes written show how much of the ratio that explains.
        t.verdict(largeTime / smallTime, kMostGrowth, true);
        t.cell(smallWritten / kBytesPerKilobyte, "%.1f");
        t.cell(largeWritten / kBytesPerKilobyte, "%.1f");
        // Lookups write nothing, so there is no growth to divide and the cell is a dash. For a
        // put, 24,000,000 bytes against 24,000 would print 1000.
        t.cell(smallWritten > 0 ? largeWritten / smallWritten : NAN, "%.0f");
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
        double wal = Table::time(t.sqlite(Engine::SqliteWal, op, kLookupRecords));
        double rollback = Table::time(t.sqlite(Engine::SqliteRollback, op, kLookupRecords));
        t.startRow();
        t.text(operationName(op));
        t.cell(bag, "%.2f");
        t.cell(wal, "%.2f");
        // SQLite's time over the bag's, so a larger ratio favours the bag; printScriptGets divides
        // the other way round.
        t.cell(wal / bag, "%.2f");
        t.cell(rollback, "%.2f");
        t.cell(rollback / bag, "%.2f");
        // The faster SQLite mode decides: at 3 µs and 5 µs against 1.25 µs for the bag, the ratio
        // is 3 / 1.25 = 2.4 and met. fmin passes over a NaN, so if one mode was not measured the
        // other decides alone.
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
    // NaN and 0 stand for no smaller size yet, which leaves both growth cells of the first row as
    // dashes.
    double previous = NAN;
    uint32_t previousRecords = 0;
    for (uint32_t records : kRecordCounts) {
        const Measured* m = t.bag(Operation::Compact, records, Flushing::NoOp);
        double time = Table::time(m);
        t.startRow();
        t.cell(records, "%.0f");
        t.cell(time);
        // Microseconds times 1000 are nanoseconds, spread over the records stored before the
        // removals: 50 µs at 1000 records is 50 ns.
        t.cell(time * 1000 / records, "%.1f");
        t.cell(time / previous, "%.1f");
        // The growth that sorting would show, to hold the measured one against. From 100 to 1000
        // records it is 1000 × 9.97 / (100 × 6.64), about 15.0, where linear growth would be 10.
        t.cell(previousRecords == 0 ? NAN
                                    : records * std::log2(static_cast<double>(records)) /
                                          (previousRecords * std::log2(static_cast<double>(previousRecords))),
               "%.1f");
        t.cell(Table::counter(m, "allocs"), "%.0f");
        t.endRow();
        // Carried over even when it is NaN, so a size that was not measured also leaves the next
        // row without its growth.
        previous = time;
        previousRecords = records;
    }
    t.line("");
}

// The script's gets against SQLite's SELECTs made each in a transaction of its
// own (as a script of statements runs them) and all in one read transaction.
void printScriptGets(Table& t) {
    t.line("### gadr bag run: a script of gets at 10,000 records against SQLite's SELECT by primary key, CPU per get");
    t.line("");
    t.line("| SQLite | SQLite (µs) | bag run (µs) | bag run, time (µs) | ratio | goal ≤ 0.5 |");
    t.line("|---|---:|---:|---:|---:|---|");
    // The bag is measured once and its figures are repeated in the four rows; only the SQLite side
    // changes.
    const Measured* bag = t.bag(Operation::ScriptGets, kScriptGetRecords);
    for (Operation op : {Operation::Get, Operation::ScriptGets}) {
        for (Engine engine : kSqliteEngines) {
            // A Get benchmark's iteration is one SELECT, so its CPU time is already per get. A
            // ScriptGets iteration is the whole script and has to be divided by its ops.
            double sqlite = op == Operation::Get ? Table::cpu(t.sqlite(engine, op, kScriptGetRecords))
                                                 : Table::cpuPerOp(t.sqlite(engine, op, kScriptGetRecords));
            std::string what = std::string(engine == Engine::SqliteWal ? "WAL" : "rollback journal") +
                               (op == Operation::Get ? ", a transaction per SELECT" : ", one read transaction");
            // The bag's CPU over SQLite's, so smaller is better: 0.9 µs against 2.0 µs is 0.45 and
            // meets the goal of 0.5.
            double ratio = Table::cpuPerOp(bag) / sqlite;
            t.startRow();
            t.text(what.c_str());
            t.cell(sqlite, "%.2f");
            t.cell(Table::cpuPerOp(bag), "%.2f");
            t.cell(Table::timePerOp(bag), "%.2f");
            t.cell(ratio, "%.2f");
            t.verdict(ratio, kMostScriptGetCpu, true);
            t.endRow();
        }
    }
    t.line("");
}

void printMixedScript(Table& t) {
    uint32_t small = kMixedScriptRecords[0];
    uint32_t large = kMixedScriptRecords[std::size(kMixedScriptRecords) - 1];
    const Measured* atSmall = t.bag(Operation::ScriptMixed, small);
    const Measured* atLarge = t.bag(Operation::ScriptMixed, large);
    t.line("### gadr bag run: the mixed script at 100,000 records against 10,000, CPU per op");
    t.line("");
    const ScriptMix& of = kMixedScript;
    // Built from the constants the script is generated from, so the text follows a change of the
    // mix: 8 + 3 + 1 + 4 + 2 + 2 makes cycles of 20 ops. The batch size is read from default
    // hooks, as the mixed benchmark uses them.
    std::string mix = "Of every " + std::to_string(kMixedCycle) + " ops: " + std::to_string(of.gets) + " gets, " +
                      std::to_string(of.exists) + " exists of stored keys and " + std::to_string(of.existsAbsent) +
                      " of a key never stored, " + std::to_string(of.putsReplacing) +
                      " puts replacing stored records (same length, new bytes), " + std::to_string(of.putsNew) +
                      " puts of new keys and " + std::to_string(of.dels) + " dels of those; " +
                      std::to_string(kScriptOps) + " ops a run, committed in gadr bag run's batches of " +
                      std::to_string(tool::BagScriptHooks().batchOps) + ".";
    t.line(mix.c_str());
    t.line("");
    t.line(
        "| at 10,000 (µs) | time (µs) | bytes written | at 100,000 (µs) | time (µs) | bytes written | CPU ratio "
        "| goal ≤ 2 |");
    t.line("|---:|---:|---:|---:|---:|---:|---:|---|");
    // CPU per op at both sizes; the times are printed beside it but have no goal.
    double ratio = Table::cpuPerOp(atLarge) / Table::cpuPerOp(atSmall);
    t.startRow();
    for (const Measured* m : {atSmall, atLarge}) {
        t.cell(Table::cpuPerOp(m), "%.2f");
        t.cell(Table::timePerOp(m), "%.2f");
        // The counter is per run, so it is divided by the ops to give bytes per op, lookups
        // included.
        t.cell(Table::counter(m, "written") / Table::counter(m, "ops"), "%.0f");
    }
    t.cell(ratio, "%.2f");
    t.verdict(ratio, kMostMixedScriptGrowth, true);
    t.endRow();
    t.line("");
}

}  // namespace

// Prints to the console through the base class first, then keeps what the summary needs. It may be
// called many times, and results_ gathers across the calls.
void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // A failed run leaves no entry, so its cells become dashes instead of times from a broken
        // run.
        if (run.error_occurred) continue;
        // Of repeated runs, the median stands for them.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
        // A later run of the same name overwrites an earlier one. Repetitions are stored one after
        // another, and the median, which the library reports after them, replaces their values.
        Measured& m = results_[run.run_name.function_name];
        // The adjusted times are per iteration and in the unit the benchmark chose, so they are
        // brought to microseconds before results are compared.
        m.microseconds = toMicroseconds(run.GetAdjustedRealTime(), run.time_unit);
        m.cpuMicroseconds = toMicroseconds(run.GetAdjustedCPUTime(), run.time_unit);
        for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
    }
}

// Returns false when a flush count was above its bound. A missed time, CPU or growth goal appears
// in the tables but doesn't change the result.
bool printSummary(std::FILE* out, const std::map<std::string, Measured>& results) {
    Table t(out, results);
    t.line("");
    t.line("## Summary");
    t.line("");
    printPublishing(t);
    printRecordOperations(t);
    // Kept until the end, so that the remaining tables are printed even when a count was too high.
    bool flushesHeld = printFlushChecks(t);
    printPutAgainstCommit(t);
    printGrowth(t);
    printLookups(t);
    printCompaction(t);
    printScriptGets(t);
    printMixedScript(t);
    return flushesHeld;
}

}  // namespace gadr::bench
