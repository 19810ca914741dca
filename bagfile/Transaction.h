// One transaction of the bag file store: a File that holds the bag file's
// whole content in memory, read when the store opens the file and changed
// there by the store's operations (reads see the changes; flush does nothing),
// so that the file itself stays as it was until commit() replaces it whole:
//
//   1. write the content held to a new file beside the bag file (its name
//      with ".new" appended), created exclusively once whatever stood at that
//      name is removed, never through a link;
//   2. flush that file;
//   3. put it in the bag file's place in one step (rename(2); on Windows a
//      rename by the new file's handle), the old file's access rights kept;
//   4. flush the directory.
//
// Whoever opens the bag file, however naive, finds the whole old file or the
// whole new one, and nothing beside it is ever read back. A commit whose
// content equals the file's writes nothing. A commit that fails removes what
// it made beside the file and leaves the file as it was; the transaction then
// no longer holds the file.
#pragma once

#include <cstdint>
#include <memory>

#include "bagfile/BagStatus.h"
#include "common/Heap.h"
#include "os/Os.h"

namespace gadr {

class Transaction final : public File {
public:
    // The names new files are written under, beside the bag file: the bag
    // file's path with these appended. A commit holds the bag file while it
    // uses its name, so no other writer touches it meanwhile; a creation holds
    // nothing yet, and another creation may remove its name at any moment
    // (it puts its file in place by the file it holds, not by that name), so
    // the two never share one.
    static constexpr char kTemporarySuffix[] = ".new";
    static constexpr char kCreationSuffix[] = ".tmp";

    // The file's whole content, `length` bytes, read into memory. Null with
    // the reason when it cannot be read or memory runs out.
    static std::unique_ptr<Transaction> over(std::unique_ptr<File> file, uint32_t length, BagStatus& status);

    // A new bag file at `bagPath` holding `content`, made as a commit makes
    // one but never replacing a file there (then status.system().exists()).
    // Its name reaches the disk with the next commit's directory flush: a
    // power loss before then takes back a file that held nothing yet. Null
    // with the reason on failure.
    static std::unique_ptr<Transaction> create(const char* bagPath, const uint8_t* content, uint32_t size,
                                               BagStatus& status);

    // What a commit, a creation or an earlier build left beside the bag file
    // at `bagPath`, removed unread: new files that were never put in place
    // (a creation still under way puts its own in place all the same), and
    // the journal
    // that an earlier build of the store kept (it cannot be told from one that
    // someone else put there, so it is never applied). For a writable open,
    // which holds the file: no commit is under way.
    static void removeLeftovers(const char* bagPath);

    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override;
    // Out of memory leaves the content as it was.
    OsStatus write(uint32_t offset, const void* buf, uint32_t n) override;
    OsStatus setEnd(uint32_t size) override;
    OsStatus size(uint64_t& size) override;
    // The content reaches the disk at commit.
    OsStatus flush() override { return OsStatus(); }

    // Room for the content to grow to `length` bytes without taking memory
    // then. False when memory runs out; nothing changes.
    bool reserve(uint64_t length);

    // Makes the content held the file at `bagPath`, which this transaction
    // holds open, in the steps above.
    BagStatus commit(const char* bagPath);

private:
    Transaction() = default;

    void noteChanged(uint32_t from, uint32_t to);
    bool differsFromFile();
    std::unique_ptr<File> writeNewFile(const char* temporary, BagStatus& status) const;
    std::unique_ptr<File> putNewFile(const char* bagPath, const char* suffix, std::unique_ptr<File> held,
                                     BagStatus& status) const;

    std::unique_ptr<File> file_;
    ByteBlock content_;
    uint64_t capacity_ = 0;
    uint32_t length_ = 0;
    // The file's length, and the bytes the content may differ from it in.
    uint32_t fileLength_ = 0;
    uint32_t changedFrom_ = 0;
    uint32_t changedTo_ = 0;
};

}  // namespace gadr
