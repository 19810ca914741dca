// One transaction of the bag file store: a File over the real bag file that
// holds every write and length change in memory, in the order made, while
// reads see them; flush does nothing. commit() then makes them all reach the
// bag file at once, through the journal beside it (bagfile/Journal.h):
//
//   1. the changes are coalesced into regions (overlapping writes become one,
//      with their last bytes), applied in the order of each region's first
//      change, so every byte of the bag file changes at most once;
//   2. the journal is written and flushed, and its directory flushed;
//   3. the regions are written into the bag file, its length set, and it is
//      flushed;
//   4. the journal is deleted.
//
// A crash before 2 ends leaves the bag file as it was (a torn journal is
// discarded); from then on recovery finishes the transaction. The bag file
// ends with exactly the bytes the changes, made in place one after another,
// would have left.
//
// When the journal cannot be created at all (a directory that cannot be
// written), the changes are made in place in their order, each one flushed.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Heap.h"
#include "os/Os.h"

namespace gadr {

class Transaction final : public File {
public:
    // A transaction over the file, starting empty; null when `file` is null or
    // memory runs out.
    static std::unique_ptr<Transaction> over(std::unique_ptr<File> file);

    uint32_t read(uint32_t offset, void* buf, uint32_t n) override;
    // Held; 0 when memory runs out (nothing is held then).
    uint32_t write(uint32_t offset, const void* buf, uint32_t n) override;
    bool setEnd(uint32_t size) override;
    bool size(uint64_t& size) override;
    // Inside a transaction the changes reach the disk at commit.
    bool flush() override { return true; }

    // Makes every change held reach the bag file at `bagPath` (this file) and
    // starts afresh. False when they could not: if the journal could not be
    // written, nothing was changed; if the bag file could not be written, the
    // journal stays for recovery. Either way nothing is held afterwards.
    [[nodiscard]] bool commit(const char* bagPath);

    // Bytes of changes held.
    uint64_t heldBytes() const { return logSize_; }

private:
    enum class Kind : uint32_t { Write, Zero, Cut };
    struct Change {
        Kind kind;
        uint32_t offset;  // Cut: the new length
        uint32_t size;
    };
    struct Region;

    Transaction(std::unique_ptr<File> file, uint64_t length);

    template <typename Visit>
    bool forEachChange(Visit visit) const;
    bool append(const Change& change, const void* bytes);
    void drop();
    bool commitRegions(const char* bagPath);
    bool applyInOrder();

    std::unique_ptr<File> file_;
    uint64_t startLength_;
    uint64_t length_;
    ByteBlock log_;
    uint64_t logSize_ = 0;
    uint64_t logCapacity_ = 0;
    uint32_t changes_ = 0;
};

}  // namespace gadr
