#include "benchmarks/OpScripts.h"

#include <cstdio>
#include <cstring>

#include "benchmarks/Picker.h"
#include "benchmarks/Scenario.h"
#include "tests/support/GrownBag.h"

namespace gadr::bench {

namespace {

// A key between the stored ones that no script puts.
constexpr uint32_t kAbsentKey = newKey(0xFFFFF);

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

}  // namespace

std::string keyText(uint32_t key) {
    char text[sizeof "0x00000000"];
    std::snprintf(text, sizeof text, "0x%08x", key);
    return text;
}

std::string hexText(const testing::Bytes& data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

PutData::PutData() : data_(testing::grownRecordData(0, kRecordSize)) {}

std::string PutData::next() {
    ++stamp_;
    std::memcpy(data_.data(), &stamp_, sizeof stamp_);
    return hexText(data_);
}

std::string getsScript(const std::vector<uint32_t>& keys) {
    std::string script;
    for (uint32_t key : keys) script += "get " + keyText(key) + "\n";
    return script;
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

std::string putsScript(const std::vector<uint32_t>& keys, uint32_t puts, PutData& data) {
    Picker picker(static_cast<uint32_t>(keys.size()));
    std::string script;
    for (uint32_t n = 0; n < puts; ++n) script += "put " + keyText(keys[picker.any()]) + " " + data.next() + "\n";
    return script;
}

}  // namespace gadr::bench
