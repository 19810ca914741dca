// The benchmark program: the publishing calls, the bag file store against
// SQLite, flushing real and as a no-op, and gadr bag run's scripts, with the
// I/O of every operation counted in the seam. Prints Google Benchmark's table
// as it goes and the summary with the goals at the end (scripts/bench.sh
// builds and runs it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "benchmarks/BagBenchmarks.h"
#include "benchmarks/IoMeter.h"
#include "benchmarks/PublishBenchmarks.h"
#include "benchmarks/ScriptBenchmarks.h"
#include "benchmarks/SqliteBenchmarks.h"
#include "benchmarks/Summary.h"

namespace gadr::bench {
namespace {

// Long enough for steady numbers, short enough for the run to take minutes.
constexpr double kMinSeconds = 0.3;
// Whatever flushes, and the scripts, are run a few times and the median kept:
// on a shared disk and shared CPUs single runs stray. The bare commit that
// puts are set against, more often.
constexpr int kRepetitions = 3;
constexpr int kCommitRepetitions = 5;

constexpr Operation kRecordOperations[] = {Operation::PutNew, Operation::PutReplace, Operation::Get, Operation::Exists,
                                           Operation::Remove};

std::vector<Scenario> allScenarios() {
    std::vector<Scenario> scenarios;
    for (Operation publishing : {Operation::PublishWin32Data, Operation::PublishSecurityInfo,
                                 Operation::PublishWin32DataChanging, Operation::PublishSecurityInfoChanging}) {
        for (Flushing flushing : {Flushing::Real, Flushing::NoOp})
            scenarios.push_back({Engine::Bag, publishing, 0, flushing});
    }
    for (uint32_t records : kRecordCounts) {
        for (Flushing flushing : {Flushing::Real, Flushing::NoOp}) {
            scenarios.push_back({Engine::Bag, Operation::CommitBare, records, flushing});
            for (Operation operation : kRecordOperations)
                scenarios.push_back({Engine::Bag, operation, records, flushing});
            scenarios.push_back({Engine::Bag, Operation::Compact, records, flushing});
        }
        for (Engine engine : {Engine::SqliteWal, Engine::SqliteRollback}) {
            for (Operation operation : kRecordOperations)
                scenarios.push_back({engine, operation, records, Flushing::Real});
        }
    }
    scenarios.push_back({Engine::Bag, Operation::ScriptGets, kScriptGetRecords, Flushing::Real});
    for (Engine engine : {Engine::SqliteWal, Engine::SqliteRollback})
        scenarios.push_back({engine, Operation::ScriptGets, kScriptGetRecords, Flushing::Real});
    for (uint32_t records : kMixedScriptRecords)
        scenarios.push_back({Engine::Bag, Operation::ScriptMixed, records, Flushing::Real});
    scenarios.push_back({Engine::Bag, Operation::ScriptPuts, kScriptPutRecords, Flushing::Real});
    return scenarios;
}

void registerScenario(const Scenario& scenario) {
    auto run = [scenario](benchmark::State& state) {
        if (isPublishing(scenario.operation)) {
            runPublishBenchmark(state, scenario);
        } else if (isScript(scenario.operation) && scenario.engine == Engine::Bag) {
            runScriptBenchmark(state, scenario);
        } else if (scenario.engine == Engine::Bag) {
            runBagBenchmark(state, scenario);
        } else {
            runSqliteBenchmark(state, scenario);
        }
    };
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(scenarioName(scenario).c_str(), run)
                                            ->Unit(benchmark::kMicrosecond)
                                            ->UseRealTime()
                                            ->MinTime(kMinSeconds);
    bool commit = scenario.operation == Operation::CommitBare;
    if (scenario.flushing == Flushing::Real) {
        b->Repetitions(commit ? kCommitRepetitions : kRepetitions)->ReportAggregatesOnly(true);
    }
}

}  // namespace
}  // namespace gadr::bench

int main(int argc, char** argv) {
    using namespace gadr::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    for (const Scenario& scenario : allScenarios()) registerScenario(scenario);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool flushesHeld = printSummary(stdout, reporter.results());
    benchmark::Shutdown();
    if (!flushesHeld) {
        std::fprintf(stderr,
                     "gadr_benchmarks: a flush count is above what a commit may make (the summary's flushes)\n");
        return 1;
    }
    return 0;
}
