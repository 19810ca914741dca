// What one benchmark measures: one operation of one engine on a store of a
// given number of records, with flushing real or turned into a no-op.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace gadr::bench {

enum class Engine { Bag, SqliteWal, SqliteRollback };

enum class Operation {
    PutNew,                       // a key the store does not hold
    PutReplace,                   // a key the store holds, with data of the same length it never held
    Get,                          // the whole record of a key the store holds
    Exists,                       // a key the store holds
    Remove,                       // a key the store holds
    Compact,                      // after a tenth of the records (at most 99) were removed
    CommitBare,                   // a commit bare: the file written whole to a new file and flushed, put in
                                  // its place, the directory flushed
    PublishWin32Data,             // GADR_FillDMIInfo for index 0 on a steady-state bag file,
                                  // which the call leaves as it found it
    PublishSecurityInfo,          // the same for index 3
    PublishWin32DataChanging,     // GADR_FillDMIInfo for index 0 with a row of the call removed
                                  // before, which the call writes again
    PublishSecurityInfoChanging,  // the same for index 3
    ScriptGets,                   // gadr bag run's script of gets, through runBagScript; SQLite: the same
                                  // SELECTs in one read transaction
    ScriptMixed,                  // gadr bag run's script of the mix of kMixedScript, in its default batches
    ScriptPuts,                   // gadr bag run --batch 1: puts replacing records, each committed on its own
};

enum class Flushing { Real, NoOp };

struct Scenario {
    Engine engine;
    Operation operation;
    uint32_t records;  // not for the publishing calls
    Flushing flushing;
};

constexpr bool isPublishing(Operation operation) {
    return operation == Operation::PublishWin32Data || operation == Operation::PublishSecurityInfo ||
           operation == Operation::PublishWin32DataChanging || operation == Operation::PublishSecurityInfoChanging;
}

// Whether the call finds a row of its own removed, and so changes the file.
constexpr bool changesTheFile(Operation publishing) {
    return publishing == Operation::PublishWin32DataChanging || publishing == Operation::PublishSecurityInfoChanging;
}

constexpr bool isScript(Operation operation) {
    return operation == Operation::ScriptGets || operation == Operation::ScriptMixed ||
           operation == Operation::ScriptPuts;
}

const char* engineName(Engine engine);
const char* operationName(Operation operation);
std::string scenarioName(const Scenario& scenario);

constexpr uint32_t kRecordCounts[] = {100, 1000, 10000, 100000};
// About the size of a DMI group row of a few attributes.
constexpr uint32_t kRecordSize = 200;
constexpr uint32_t kEntriesPerBlock = 20;

// Keys of the stored records, ascending in chain order; new keys lie between.
constexpr uint32_t storedKey(uint32_t i) { return 0x00010000u + 2 * i; }
constexpr uint32_t newKey(uint32_t j) { return 0x00010001u + 2 * j; }

// Puts of new keys before the file is set back: a tenth of the records, in
// whole index blocks, so that the store stays near its size.
constexpr uint32_t putNewWindow(uint32_t records) {
    uint32_t window = std::clamp<uint32_t>(records / 10, kEntriesPerBlock, 10000);
    return window - window % kEntriesPerBlock;
}

// Removals through one store before it is opened afresh: fewer than the
// hundred that start a compaction. A put that replaces a record is a removal
// too.
constexpr uint32_t kRemovalsPerStore = 99;

// The commit of an operation that changes the file, committed on its own, and
// of a publishing call or a batch of gadr bag run that does: the new file and
// its directory flushed (docs/performance.md). One whose bytes equal the file's
// flushes nothing.
constexpr double kCommitFlushes = 2;

// Ops of one script run, and of the records stored, those the scripts run at.
constexpr uint32_t kScriptOps = 5000;
constexpr uint32_t kScriptGetRecords = 10000;
constexpr uint32_t kMixedScriptRecords[] = {10000, 100000};
constexpr uint32_t kScriptPutRecords = 1000;

// The mix of a mixed script, in ops out of every kMixedCycle: gets and exists
// of stored keys, exists of a key never stored, puts replacing stored records
// (same length, new bytes), puts of new keys, and removals of keys the script
// put before, so that the file stays near its size.
struct ScriptMix {
    uint32_t gets;
    uint32_t exists;
    uint32_t existsAbsent;
    uint32_t putsReplacing;
    uint32_t putsNew;
    uint32_t dels;
};
constexpr ScriptMix kMixedScript = {8, 3, 1, 4, 2, 2};
constexpr uint32_t kMixedCycle = kMixedScript.gets + kMixedScript.exists + kMixedScript.existsAbsent +
                                 kMixedScript.putsReplacing + kMixedScript.putsNew + kMixedScript.dels;

// Records removed in one window: at most a tenth of them.
constexpr uint32_t removalWindow(uint32_t records) { return std::min<uint32_t>(kRemovalsPerStore, records / 10); }

}  // namespace gadr::bench
