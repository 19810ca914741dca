// The bag file store: records of opaque bytes filed under 32-bit keys in one
// file (format in bagfile/BagFormat.h). The store reads the whole index chain
// into memory when it opens the file (bagfile/BagIndex.h) and finds records,
// free extents and empty slots there, as a walk along the chain would, without
// one.
//
// Every change is made in a transaction (bagfile/Transaction.h): the file's
// content held in memory, seen by the store's own reads, and committed by
// writing it whole to a new file that replaces the bag file in one step, when
// the outermost open is closed (for a store with open now: at destruction, so
// that one publishing call is one commit), when commit() is called, or at an
// error. A reader of the file never finds a change half made, and the store
// reads nothing back but the bag file itself.
//
// A writable store holds its file with no sharing, from construction (with
// open now) to destruction, so no other store or process can open the file
// meanwhile, and the content in memory stays the file's. After a failure the
// file is closed; the next operation reopens it, revalidates the header and
// reads it from disk again.
#pragma once

#include <cstdint>
#include <memory>

#include "bagfile/BagFormat.h"
#include "bagfile/BagIndex.h"
#include "bagfile/BagStatus.h"
#include "bagfile/Mutex.h"
#include "bagfile/Transaction.h"
#include "common/Heap.h"
#include "os/Os.h"

namespace gadr {

// The largest bag file the store holds: the whole file is held in memory,
// which a 32-bit host process has room for with this to spare. A larger file
// is refused when it is opened, before any of it is read, and no file grows
// past it.
constexpr uint32_t kLargestBagFile = 64u << 20;

// Whether a store may change its file. A read-only store shares the file with
// other readers; a writable one holds it with no sharing.
enum class BagAccess { ReadWrite, ReadOnly };

// Whether construction opens the file (creating and formatting it when
// missing) and, for a writable store, compacts it; else the first operation
// opens it.
enum class BagOpening { Now, Deferred };

// How a store is constructed, in the order the store keeps these: where its
// header lies, the magic it must carry, the entries per block of a file it
// creates, the size the file may not grow past, its access and its opening.
// The defaults are those of the module's own DMI store.
struct BagFileOptions {
    uint32_t baseOffset = 0;
    uint32_t magic = bagformat::kDmiMagic;
    uint32_t entriesPerBlock = bagformat::kDefaultEntriesPerBlock;
    uint32_t maxSize = bagformat::kUnlimitedSize;
    BagAccess access = BagAccess::ReadWrite;
    BagOpening opening = BagOpening::Now;
};

// What a read found. Absent: no record is filed under the key. Damaged: the
// record's entry names bytes the file lacks; the fault is the record's, not the
// file's, and its owner may write it anew. Failed: the file could not be
// opened, searched or read, and is closed; a record may lie behind the failure.
enum class [[nodiscard]] BagRead{Done, Absent, Damaged, Failed};

class BagFile {
public:
    // Opened now, the file stays open until destruction or an error closes it.
    // The entries per block are used only to create a file.
    BagFile(const char* path, const BagFileOptions& options);
    virtual ~BagFile();
    BagFile(const BagFile&) = delete;
    BagFile& operator=(const BagFile&) = delete;

    // Opens and validates the file, or creates it, or only deepens the nesting
    // when it is open already. Done when the file is open afterwards.
    BagStatus open();
    // Undoes one open; the last one commits the changes held and closes the
    // file. NotOpen when not open; a failed commit's reason (the file is
    // closed and as it was).
    BagStatus close();
    // Commits the changes held so far and goes on. On failure the changes are
    // dropped, the file is as it was and closed; the next operation opens it
    // again. Done on a closed store, whose last close committed.
    BagStatus commit();

    // True when a record is filed under key.
    [[nodiscard]] bool exists(uint32_t key);
    // Copies the record, or as much of it as the buffer holds: size comes in as
    // the buffer's capacity and goes out as the record's full size (0 when the
    // key is not filed). A null buffer only asks for the size.
    BagRead read(uint32_t key, void* buffer, uint32_t& size);
    // Files the data as the record of key, replacing any record it had.
    // Done, or why not: a reserved key, a read-only store, no room under the
    // maximum size, memory, a chain that cannot be searched, or the file's
    // open or (for the outermost operation) its commit.
    BagStatus write(uint32_t key, const void* data, uint32_t size);
    // Frees the key's record, every one where another writer filed the key
    // more than once: Done when there was one and every entry was freed,
    // NotFiled when the key had none.
    BagStatus remove(uint32_t key);
    // Sorts the index, joins touching free extents, cuts surplus index blocks
    // and gives free space at the end of the file back. Done, or why not; the
    // module's own callers take no result from it.
    BagStatus compact();

    bool isOpen() const { return handle_ != nullptr; }
    const char* path() const { return path_.get(); }
    // E of the open file, or the E the store would create a file with.
    uint32_t entriesPerBlock() const { return entriesPerBlock_; }

private:
    // How the chain read at opening ended: at a block that links nowhere, or at
    // a link the walk may not follow or a block it could not read. A search
    // that finds nothing before such a link ends as the walk along the chain
    // would have ended there: the file is closed.
    enum class ChainEnd { Complete, Refused, Unreadable };

    BagStatus openFile();
    BagStatus readOrCreate();
    BagStatus validate();
    BagStatus readChain(uint64_t fileSize);
    BagStatus create();

    BagStatus commitHeld();
    BagStatus takeDroppedCommit(const BagStatus& status);
    bool writeBlock(uint32_t block);
    bool putBlock(uint32_t offset, const uint8_t* image);
    bool changeEntry(uint32_t position, const bagformat::IndexEntry& entry);
    void closeOnError();
    void releaseFile();

    uint32_t searched(uint32_t position);
    uint32_t findRecord(uint32_t key);
    uint32_t allocate(uint32_t n);
    uint32_t addIndexBlock();
    void noteFailure(const BagStatus& status);
    BagStatus failure() const;
    BagStatus failWrite();
    BagStatus withdrawEntry(uint32_t slot, uint32_t reserved, uint32_t size);

    BagStatus compactIndex();
    bool writeBack(const uint8_t* copies, uint32_t kept);
    void restoreBlocks(const uint8_t* copies, uint32_t count);

    uint32_t baseOffset_;
    uint32_t firstBlockOffset_ = bagformat::kNoOffset;
    TextBlock path_;
    std::unique_ptr<Transaction> handle_;
    Mutex mutex_;
    uint32_t openCount_ = 0;
    uint32_t entriesPerBlock_;
    uint32_t maxSize_;
    BagIndex index_;
    ChainEnd chainEnd_ = ChainEnd::Complete;
    uint32_t blockSize_ = 0;
    uint32_t magic_;
    uint32_t configuredEntriesPerBlock_;
    bool readOnly_;
    uint32_t removalCount_ = 0;
    // Why the operation under way failed, as first noted.
    BagStatus failure_;
    // Why a commit on the way out of a failed operation failed, until the
    // next commit answers it.
    BagStatus droppedCommit_;
};

}  // namespace gadr
