// The bag file store: records of opaque bytes filed under 32-bit keys in one
// file (format in bagfile/BagFormat.h). Opened, the store holds the file's
// whole content in memory (bagfile/BagImage.h), reads its index chain there
// once (bagfile/BagIndex.h), works on that image, and commits it: writes it
// to the file as a whole, or where a new file could not be the same file, the
// changes into the file itself.
//
// States:
//
//   Closed  no file held.
//   Open    the file held, its image in memory; openCount() nested opens.
//   Failed  the file let go after an error while opens were outstanding; the
//           next operation opens it again, from disk.
//
//   Closed --open--> Open (1 open); Open --open--> Open (one more);
//   Open --the last close--> Closed (the image committed);
//   Open --a failed commit, or a failed operation that could not be rolled
//   back--> Failed; Failed --open--> Open (1 open, afresh);
//   Failed --the last close--> Closed.
//
// Invariants, which the tests cite by number:
//
//   1. Open, the image holds the file, and the index is exactly the chain of
//      the image's bytes: every search answers what a walk along the chain
//      in the image would.
//   2. The image is the file's bytes at the last commit with the changes
//      made since, in the order the operations made them.
//   3. Every public operation takes the lock once, on entry, and works
//      against the image from a savepoint: when it fails, the image, the
//      index and the removal count are as they were when it began. Nothing
//      of a failed operation is ever committed.
//   4. Only a commit changes the file: the last close (for a store opened at
//      construction: its destruction, so that one publishing call is one
//      commit), and commit(). A commit that fails leaves the file as it was,
//      or as the changes written into it before the failure left it, and
//      says so; changes that were lost with a file the store let go are
//      reported by the next commit.
//   5. No two extents the store uses (the header, the chain's blocks, the
//      records, the free extents it hands out) share a byte, and no record
//      reaches past the end of a file the store may write: a writable open
//      removes records whose bytes the file lacks. Space is handed out only
//      from free extents that overlap nothing and lie within the file, or
//      at its end.
//   6. A key the store files is filed once.
//   7. No file larger than kLargestBagFile is read, nor grows past it or the
//      store's maximum size.
//
// A writable store holds its file with no sharing from its open to its last
// close, so no other store or process can open the file meanwhile, and the
// image stays the file's.
#pragma once

#include <cstdint>
#include <memory>

#include "bagfile/BagFormat.h"
#include "bagfile/BagImage.h"
#include "bagfile/BagIndex.h"
#include "bagfile/BagStatus.h"
#include "bagfile/Mutex.h"
#include "common/Heap.h"
#include "os/FileSystem.h"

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
// creates, the size the file may not grow past, its access and its opening,
// and the file system it asks for its files and its lock. The defaults are
// those of the module's own DMI store, on the platform's file system.
struct BagFileOptions {
    uint32_t baseOffset = 0;
    uint32_t magic = bagformat::kDmiMagic;
    uint32_t entriesPerBlock = bagformat::kDefaultEntriesPerBlock;
    uint32_t maxSize = bagformat::kUnlimitedSize;
    BagAccess access = BagAccess::ReadWrite;
    BagOpening opening = BagOpening::Now;
    FileSystem* fileSystem = &platformFileSystem();
};

// What a read found. Absent: no record is filed under the key. Damaged: the
// record's entry names bytes the file lacks (a read-only store on a file cut
// short); the fault is the record's, not the file's. Failed: the file could
// not be opened, or the chain searched; a record may lie behind the failure.
enum class [[nodiscard]] BagRead{Done, Absent, Damaged, Failed};

class BagFile {
public:
    enum class State { Closed, Open, Failed };

    // Opened now, the file stays open until destruction or an error lets it
    // go. The entries per block are used only to create a file.
    BagFile(const char* path, const BagFileOptions& options);
    // A store opened at construction commits here; nobody is left to be
    // told whether the commit could be made.
    virtual ~BagFile();
    BagFile(const BagFile&) = delete;
    BagFile& operator=(const BagFile&) = delete;

    // Opens and validates the file, or creates it, or only deepens the nesting
    // when it is open already. Done when the file is open afterwards.
    BagStatus open();
    // Undoes one open; the last one commits and lets the file go. NotOpen
    // when not open; the commit's status (which says when it wrote into the
    // file itself, and why).
    BagStatus close();
    // Commits and goes on. On failure the file is let go (Failed), and the
    // next operation opens it again. Done on a closed store.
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
    // open or (for the outermost operation) its commit. A write that fails
    // leaves the key's old record.
    BagStatus write(uint32_t key, const void* data, uint32_t size);
    // Frees the key's record, every one where another writer filed the key
    // more than once: Done when there was one, NotFiled when the key had none.
    BagStatus remove(uint32_t key);
    // Sorts the index, joins touching free extents, cuts surplus index blocks
    // and gives free space at the end of the file back. Done, or why not; the
    // module's own callers take no result from it.
    BagStatus compact();

    // The first failure, since construction, of the open at construction,
    // of a write or a removal, or of a read that could not tell whether a
    // record is there: what a caller that takes no result from them (a
    // publishing call) learns its changes by. Done when there was none.
    const BagStatus& firstFailure() const { return firstFailure_; }
    // Whether the last open found no file and could make none: what failed
    // since left no file, rather than the file as it was.
    bool noFileMade() const { return noFileMade_; }

    State state() const { return state_; }
    bool isOpen() const { return state_ == State::Open; }
    uint32_t openCount() const { return openCount_; }
    const char* path() const { return path_.get(); }
    // E of the open file, or the E the store would create a file with.
    uint32_t entriesPerBlock() const { return entriesPerBlock_; }

private:
    class Operation;

    BagStatus openLocked();
    BagStatus closeLocked();
    BagStatus readOrCreate();
    BagStatus validate();
    BagStatus create();
    BagStatus removeRecordsPastTheEnd();
    void letGo(State state);
    void noteFailure(const BagStatus& status);

    BagStatus found(uint32_t position) const;
    BagStatus writeOperation(uint32_t key, const void* data, uint32_t size);
    BagStatus removeOperation(uint32_t key);
    BagStatus writeRecord(uint32_t key, const void* data, uint32_t size);
    BagStatus removeRecord(uint32_t key);
    BagStatus compactLocked();
    BagStatus allocate(uint32_t n, uint32_t& at);
    BagStatus addIndexBlock(uint32_t& slot);

    uint32_t baseOffset_;
    uint32_t magic_;
    uint32_t configuredEntriesPerBlock_;
    uint32_t maxSize_;
    bool readOnly_;
    FileSystem& fs_;
    TextBlock path_;
    Mutex mutex_;

    State state_ = State::Closed;
    uint32_t openCount_ = 0;
    std::unique_ptr<BagImage> image_;
    BagIndex index_;
    uint32_t entriesPerBlock_;
    uint32_t firstBlockOffset_ = bagformat::kNoOffset;
    uint32_t removalCount_ = 0;
    // Why changes not yet committed were lost with the file the store let go,
    // for the next commit to say.
    BagStatus lost_;
    BagStatus firstFailure_;
    bool noFileMade_ = false;
};

}  // namespace gadr
