#include "benchmarks/ScriptBenchmarks.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "benchmarks/BagFixture.h"
#include "benchmarks/IoMeter.h"
#include "benchmarks/OpScripts.h"
#include "benchmarks/Picker.h"
#include "tools/gadr/commands/BagScript.h"

namespace gadr::bench {

namespace {

void fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

// The answers go where gadr bag run > /dev/null sends them: formatted and
// written, then dropped.
std::FILE* nullSink() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

std::vector<uint32_t> storedKeys(uint32_t records) {
    std::vector<uint32_t> keys(records);
    for (uint32_t i = 0; i < records; ++i) keys[i] = storedKey(i);
    return keys;
}

bool runScript(BagFixture& bag, const std::string& script, const tool::BagScriptHooks& hooks) {
    std::istringstream in(script);
    std::string error;
    unsigned failed = 0;
    return tool::runBagScript(bag.store(), in, nullSink(), error, hooks, &failed) && failed == 0;
}

// Reads only: no commit has anything to write.
void gets(benchmark::State& state, BagFixture& bag, IoMeter& meter, uint32_t records) {
    std::string script = getsScript(scriptGetKeys(records));
    tool::BagScriptHooks hooks;
    meter.start();
    for (auto _ : state) {
        if (!runScript(bag, script, hooks)) return fail(state, "a get failed");
    }
    meter.stop();
    meter.report(state, 0);
}

// Every run starts from the grown file; each of its batches changes the file
// and commits once.
void mixed(benchmark::State& state, BagFixture& bag, IoMeter& meter, uint32_t records) {
    PutData data;
    std::string script = mixedScript(records, data);
    tool::BagScriptHooks hooks;
    double batches = (kScriptOps + hooks.batchOps - 1) / hooks.batchOps;
    for (auto _ : state) {
        state.PauseTiming();
        bag.writeImage();
        bag.reopen();
        meter.start();
        state.ResumeTiming();
        bool ran = runScript(bag, script, hooks);
        state.PauseTiming();
        meter.stop();
        if (!ran) return fail(state, "an op of the mixed script failed");
        state.ResumeTiming();
    }
    meter.report(state, static_cast<double>(state.iterations()) * batches * kCommitFlushes);
}

// Puts committed one by one (--batch 1), each with bytes of its own: every
// one changes the file.
void putsOneByOne(benchmark::State& state, BagFixture& bag, IoMeter& meter, uint32_t records) {
    constexpr uint32_t kPuts = 200;
    PutData data;
    tool::BagScriptHooks hooks;
    hooks.batchOps = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::string script = putsScript(storedKeys(records), kPuts, data);
        meter.start();
        state.ResumeTiming();
        bool ran = runScript(bag, script, hooks);
        state.PauseTiming();
        meter.stop();
        if (!ran) return fail(state, "a put failed");
        state.ResumeTiming();
    }
    meter.report(state, static_cast<double>(state.iterations()) * kPuts * kCommitFlushes);
    state.counters["ops"] = kPuts;
}

}  // namespace

std::vector<uint32_t> scriptGetKeys(uint32_t records) {
    Picker picker(records);
    std::vector<uint32_t> keys(kScriptOps);
    for (uint32_t& key : keys) key = storedKey(picker.any());
    return keys;
}

void runScriptBenchmark(benchmark::State& state, const Scenario& scenario) {
    BagFixture bag(scenario.records, scenario.flushing);
    if (!bag.isOpen()) return fail(state, "cannot open the grown file");
    IoMeter meter(scenario.flushing);
    state.counters["ops"] = kScriptOps;
    switch (scenario.operation) {
        case Operation::ScriptGets:
            return gets(state, bag, meter, scenario.records);
        case Operation::ScriptMixed:
            return mixed(state, bag, meter, scenario.records);
        case Operation::ScriptPuts:
            return putsOneByOne(state, bag, meter, scenario.records);
        default:
            break;
    }
    fail(state, "no such script");
}

}  // namespace gadr::bench
