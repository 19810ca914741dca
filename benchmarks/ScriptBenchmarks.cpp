#include "benchmarks/ScriptBenchmarks.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "benchmarks/BagFixture.h"
#include "benchmarks/IoMeter.h"
#include "benchmarks/Picker.h"
#include "tests/support/GrownBag.h"
#include "tools/gadr/commands/BagScript.h"

namespace gadr::bench {

namespace {

using testing::Bytes;

// A key between the stored ones that no script puts.
constexpr uint32_t kAbsentKey = newKey(0xFFFFF);

void fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

// The answers go where gadr bag run > /dev/null sends them: formatted and
// written, then dropped.
std::FILE* nullSink() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

std::string keyText(uint32_t key) {
    char text[sizeof "0x00000000"];
    std::snprintf(text, sizeof text, "0x%08x", key);
    return text;
}

std::string hexText(const Bytes& data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

// Each put of a script writes bytes that no record held before it, so that it
// changes the file: the record's bytes with a number of its own in front.
class PutData {
public:
    PutData() : data_(testing::grownRecordData(0, kRecordSize)) {}
    std::string next() {
        ++stamp_;
        std::memcpy(data_.data(), &stamp_, sizeof stamp_);
        return hexText(data_);
    }

private:
    Bytes data_;
    uint32_t stamp_ = 0;
};

std::string getsScript(uint32_t records) {
    std::string script;
    for (uint32_t key : scriptGetKeys(records)) script += "get " + keyText(key) + "\n";
    return script;
}

enum class MixedOp { PutNew, Get, Exists, PutReplacing, ExistsAbsent, Del };

// One cycle of kMixedScript's ops, in turns that take one op of each kind with
// some left: puts of new keys first and removals last, so that each removal
// finds a key its cycle put.
std::vector<MixedOp> mixedCycle() {
    struct Kind {
        MixedOp op;
        uint32_t left;
    };
    Kind kinds[] = {{MixedOp::PutNew, kMixedScript.putsNew},
                    {MixedOp::Get, kMixedScript.gets},
                    {MixedOp::Exists, kMixedScript.exists},
                    {MixedOp::PutReplacing, kMixedScript.putsReplacing},
                    {MixedOp::ExistsAbsent, kMixedScript.existsAbsent},
                    {MixedOp::Del, kMixedScript.dels}};
    std::vector<MixedOp> cycle;
    while (cycle.size() < kMixedCycle) {
        for (Kind& kind : kinds) {
            if (kind.left == 0) continue;
            --kind.left;
            cycle.push_back(kind.op);
        }
    }
    return cycle;
}

std::string mixedScript(uint32_t records, PutData& data) {
    std::vector<MixedOp> cycle = mixedCycle();
    Picker picker(records);
    std::string script;
    uint32_t newKeys = 0;
    uint32_t removed = 0;
    for (uint32_t op = 0; op < kScriptOps; ++op) {
        switch (cycle[op % kMixedCycle]) {
            case MixedOp::PutNew:
                script += "put " + keyText(newKey(newKeys++)) + " " + data.next() + "\n";
                break;
            case MixedOp::Get:
                script += "get " + keyText(storedKey(picker.any())) + "\n";
                break;
            case MixedOp::Exists:
                script += "exists " + keyText(storedKey(picker.any())) + "\n";
                break;
            case MixedOp::PutReplacing:
                script += "put " + keyText(storedKey(picker.any())) + " " + data.next() + "\n";
                break;
            case MixedOp::ExistsAbsent:
                script += "exists " + keyText(kAbsentKey) + "\n";
                break;
            case MixedOp::Del:
                script += "del " + keyText(newKey(removed++)) + "\n";
                break;
        }
    }
    return script;
}

std::string putsScript(uint32_t records, uint32_t puts, PutData& data) {
    Picker picker(records);
    std::string script;
    for (uint32_t n = 0; n < puts; ++n) script += "put " + keyText(storedKey(picker.any())) + " " + data.next() + "\n";
    return script;
}

bool runScript(BagFixture& bag, const std::string& script, const tool::BagScriptHooks& hooks) {
    std::istringstream in(script);
    std::string error;
    unsigned failed = 0;
    return tool::runBagScript(bag.store(), in, nullSink(), error, hooks, &failed) && failed == 0;
}

// Reads only: no commit has anything to write.
void gets(benchmark::State& state, BagFixture& bag, IoMeter& meter, uint32_t records) {
    std::string script = getsScript(records);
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
        std::string script = putsScript(records, kPuts, data);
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
