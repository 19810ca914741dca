// The bag file store: records of opaque bytes filed under 32-bit keys in one
// file (format in bagfile/BagFormat.h). The store reads the whole index chain
// into memory when it opens the file (bagfile/BagIndex.h) and finds records,
// free extents and empty slots there, as a walk along the chain would, without
// one.
//
// Every change is made through a transaction (bagfile/Transaction.h): held in
// memory, seen by the store's own reads, and committed at once, through the
// journal beside the file, when the outermost open is closed (for a store with
// open now: at destruction, so that one publishing call is one transaction),
// when commit() is called, at an error, or at the end of an operation once a
// store held open by its construction holds more than kCommitBound bytes of
// changes. A writable store that opens a file with a live journal beside it
// finishes the journal's transaction first (bagfile/Journal.h).
//
// A writable store holds its file with no sharing, from construction (with
// open now) to destruction, so no other store or process can open the file
// meanwhile, and the chain in memory stays the file's. After any I/O failure
// the file is closed; the next operation reopens it, revalidates the header
// and reads the chain from disk again.
#pragma once

#include <cstdint>
#include <memory>

#include "bagfile/BagFormat.h"
#include "bagfile/BagIndex.h"
#include "bagfile/Mutex.h"
#include "bagfile/Transaction.h"
#include "common/Heap.h"
#include "os/Os.h"

namespace gadr {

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
    // The changes a store held open by its construction holds before it
    // commits them at the end of an operation.
    static constexpr uint64_t kCommitBound = uint64_t{4} << 20;

    // Opened now, the file stays open until destruction or an error closes it.
    // The entries per block are used only to create a file.
    BagFile(const char* path, const BagFileOptions& options);
    virtual ~BagFile();
    BagFile(const BagFile&) = delete;
    BagFile& operator=(const BagFile&) = delete;

    // Opens and validates the file, or creates it, or only deepens the nesting
    // when it is open already. True when the file is open afterwards.
    [[nodiscard]] bool open();
    // Undoes one open; the last one commits the changes held and closes the
    // file. False when not open, or when the commit failed.
    [[nodiscard]] bool close();
    // Commits the changes held so far and goes on. False when they could not
    // be committed: the file is closed then. True on a closed store, whose
    // last close committed.
    [[nodiscard]] bool commit();

    // True when a record is filed under key.
    [[nodiscard]] bool exists(uint32_t key);
    // Copies the record, or as much of it as the buffer holds: size comes in as
    // the buffer's capacity and goes out as the record's full size (0 when the
    // key is not filed). A null buffer only asks for the size.
    BagRead read(uint32_t key, void* buffer, uint32_t& size);
    // Files the data as the record of key, replacing any record it had.
    [[nodiscard]] bool write(uint32_t key, const void* data, uint32_t size);
    // Frees the key's record, every one where another writer filed the key
    // more than once; true when there was one and every entry was freed.
    [[nodiscard]] bool remove(uint32_t key);
    // Sorts the index, joins touching free extents, cuts surplus index blocks
    // and gives free space at the end of the file back.
    void compact();

    bool isOpen() const { return handle_ != nullptr; }
    // A read-only store found a journal beside its file when it opened it: the
    // file may hold a transaction half written, until a writer opens it.
    bool journalPresent() const { return journalPresent_; }
    const char* path() const { return path_.get(); }
    // E of the open file, or the E the store would create a file with.
    uint32_t entriesPerBlock() const { return entriesPerBlock_; }

private:
    // Ends chain walks that the file cannot hold: a chain longer than the file
    // has room for blocks, or one that comes back to a block it visited
    // (Brent's checkpoints: one remembered offset, moved at powers of two).
    class ChainGuard {
    public:
        // Starts a walk that may follow at most `limit` links.
        void reset(uint32_t limit);
        // True when the walk may go on to the block at `next`.
        bool admit(uint32_t next);

    private:
        uint32_t limit_ = 0;
        uint32_t steps_ = 0;
        uint32_t nextCheckpointStep_ = 1;
        uint32_t checkpoint_ = bagformat::kNoOffset;
    };

    // How the chain read at opening ended: at a block that links nowhere, or at
    // a link the walk may not follow or a block it could not read. A search
    // that finds nothing before such a link ends as the walk along the chain
    // would have ended there: the file is closed.
    enum class ChainEnd { Complete, Refused, Unreadable };

    bool openFile();
    bool recover(File& file);
    bool validate();
    bool readChain(uint64_t fileSize);
    bool create();

    bool writeBlock(uint32_t block);
    bool putBlock(uint32_t offset, const uint8_t* image);
    bool changeEntry(uint32_t position, const bagformat::IndexEntry& entry);
    void closeOnError();
    void releaseFile();

    uint32_t searched(uint32_t position);
    uint32_t findRecord(uint32_t key);
    uint32_t allocate(uint32_t n);
    uint32_t addIndexBlock();
    bool failWrite();
    bool withdrawEntry(uint32_t slot, uint32_t reserved, uint32_t size);

    void compactIndex();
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
    // Open since construction with open now, and not closed by an error since.
    bool heldByConstruction_ = false;
    bool journalPresent_ = false;
};

}  // namespace gadr
