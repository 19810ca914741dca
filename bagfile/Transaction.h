// One transaction of the bag file store: a File that holds the bag file's
// whole content in memory, read when the store opens the file and changed
// there by the store's operations (reads see the changes; flush does nothing),
// so that the file itself stays as it was until commit() makes it the
// content held. A commit replaces the file when a new file can be the same
// file to everyone else:
//
//   1. create a private new file beside the bag file, under a name nobody
//      can predict (the bag file's path, kTemporaryInfix and random digits),
//      exclusively, never through a link;
//   2. give it the bag file's identity: owner and group, rights, extended
//      attributes (on Windows owner, group, DACL and attributes);
//   3. write the content held to it and flush it;
//   4. put it in the bag file's place in one step (rename(2); on Windows a
//      rename by the new file's handle), and flush the directory.
//
// Whoever opens the bag file, however naive, finds the whole old file or the
// whole new one, and nothing beside it is ever read back. Where a new file
// would not be the same file (the bag file has other hard links, its
// identity cannot be given, the directory takes no new file, the name is a
// mount point, the system cannot rename an open file), the commit writes the
// changed bytes into the bag file itself instead, each change as the store's
// operations made it, in their order, each one flushed: what the store's
// record operations are defined to write. A commit whose content equals the
// file's writes nothing. A commit that fails removes what it made beside the
// file; the transaction then no longer holds the file.
#pragma once

#include <cstdint>
#include <memory>

#include "bagfile/BagStatus.h"
#include "common/Heap.h"
#include "os/Os.h"

namespace gadr {

class Transaction final : public File {
public:
    // What the names of new files beside the bag file begin with, after the
    // bag file's path; kTemporaryNameDigits random digits end them.
    static constexpr char kTemporaryInfix[] = ".new-";

    // The file's whole content, `length` bytes, read into memory. Null with
    // the reason when it cannot be read or memory runs out.
    static std::unique_ptr<Transaction> over(std::unique_ptr<File> file, uint32_t length, BagStatus& status);

    // A new bag file at `bagPath` holding `content`, made as a commit makes
    // one but never replacing a file there (then status.system().exists()),
    // with the rights any new file in its directory gets. Where the file
    // system cannot put a file in place without replacing one, the file is
    // made at its name and written there (a crash can then leave it short).
    // Its name reaches the disk with the next commit's directory flush: a
    // power loss before then takes back a file that held nothing yet. Null
    // with the reason on failure.
    static std::unique_ptr<Transaction> create(const char* bagPath, const uint8_t* content, uint32_t size,
                                               BagStatus& status);

    // What commits and creations left beside the bag file at `bagPath`,
    // removed unread: new files under the names they make, and the names
    // that earlier builds of the store used (".new", ".tmp", and the journal
    // ".jnl", which cannot be told from one that someone else put there, so
    // it is never applied). A name that cannot be removed is left; it stands
    // in nobody's way. For a writable open, which holds the file.
    static void removeLeftovers(const char* bagPath);

    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override;
    // Out of memory leaves the content as it was.
    OsStatus write(uint32_t offset, const void* buf, uint32_t n) override;
    OsStatus setEnd(uint32_t size) override;
    OsStatus size(uint64_t& size) override;
    // The content reaches the disk at commit.
    OsStatus flush() override { return OsStatus(); }
    OsStatus links(uint32_t& count) override;

    // Room for the content to grow to `length` bytes, and for a change of
    // `changeBytes` bytes, without taking memory then. False when memory
    // runs out; nothing changes.
    bool reserve(uint64_t length, uint32_t changeBytes = 0);

    // Makes the content held the file at `bagPath`, which this transaction
    // holds open: replaced, or written into (then the status says why).
    BagStatus commit(const char* bagPath);

private:
    // One change since the last commit: bytes written at an offset, or the
    // end set.
    struct Change {
        uint32_t offset;   // or the new length
        uint32_t length;   // 0 for a new end
        uint64_t bytesAt;  // where its bytes lie in changeBytes_
        bool setsEnd;
    };

    Transaction() = default;

    bool reserveChanges(uint32_t bytes);
    void noteChange(uint32_t offset, const void* bytes, uint32_t n, bool setsEnd);
    void forgetChanges();
    bool differsFromFile();
    BagStatus replace(const char* bagPath, InPlaceCause& cause, OsStatus& why);
    BagStatus writeInPlace(InPlaceCause cause, const OsStatus& why);
    BagStatus createInPlace(const char* bagPath, InPlaceCause cause, const OsStatus& why);
    std::unique_ptr<File> writeTemporary(const char* bagPath, NewFileRights rights, char* name, BagStatus& status,
                                         InPlaceCause& cause, OsStatus& why);

    std::unique_ptr<File> file_;
    ByteBlock content_;
    uint64_t capacity_ = 0;
    uint32_t length_ = 0;
    // The file's length, and the bytes the content may differ from it in.
    uint32_t fileLength_ = 0;
    uint32_t changedFrom_ = 0;
    uint32_t changedTo_ = 0;
    // The changes since the last commit, in order, for a commit that writes
    // them into the file itself.
    std::unique_ptr<Change[]> changes_;
    uint32_t changeCount_ = 0;
    uint32_t changeCapacity_ = 0;
    ByteBlock changeBytes_;
    uint64_t changeBytesUsed_ = 0;
    uint64_t changeBytesCapacity_ = 0;
};

}  // namespace gadr
