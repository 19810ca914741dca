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

// Records removed in one window: at most a tenth of them.
constexpr uint32_t removalWindow(uint32_t records) { return std::min<uint32_t>(kRemovalsPerStore, records / 10); }

}  // namespace gadr::bench
