// The bag file's whole content in memory while a store holds the file: read
// once when the file is opened, changed there by the store's operations, and
// made the file's by a commit. The file itself stays as it was until then.
//
// The image keeps, beside its bytes, every change since the last commit, in
// the order the operations made it, so that it can
//   - go back to a savepoint: the bytes as they stood when an operation
//     began, rebuilt from the file and the changes made before the savepoint;
//   - be committed in place: those changes written into the file one by one,
//     each flushed, as the store's record operations write them.
//
// A commit replaces the file when a new file can be the same file to everyone
// else:
//
//   1. create a private new file beside the bag file, under a name nobody
//      can predict (the bag file's path, kTemporaryInfix and random digits),
//      exclusively, never through a link;
//   2. give it the bag file's identity: owner and group, rights, extended
//      attributes (on Windows owner, group, DACL and attributes);
//   3. write the image to it and flush it;
//   4. put it in the bag file's place in one step (rename(2); on Windows a
//      rename by the new file's handle), and flush the directory.
//
// Whoever opens the bag file, however naive, finds the whole old file or the
// whole new one, and nothing beside it is ever read back. Where a new file
// would not be the same file (the bag file has other hard links, its
// identity cannot be given, the directory takes no new file, the name is a
// mount point, the system cannot rename an open file), the commit writes the
// changes into the bag file itself instead. A commit whose bytes equal the
// file's writes nothing. A commit that fails removes what it made beside the
// file; the image then no longer holds the file.
#pragma once

#include <cstdint>
#include <memory>

#include "bagfile/BagStatus.h"
#include "common/Heap.h"
#include "os/FileSystem.h"

namespace gadr {

class BagImage {
public:
    // What the names of new files beside the bag file begin with, after the
    // bag file's path; kTemporaryNameDigits random digits end them.
    static constexpr char kTemporaryInfix[] = ".new-";

    // The file's whole content, `length` bytes, read into memory. Null with
    // the reason when it cannot be read or memory runs out.
    // Its commits go through `fileSystem`, which opened the file.
    static std::unique_ptr<BagImage> read(FileSystem& fileSystem, std::unique_ptr<File> file, uint32_t length,
                                          BagStatus& status);

    // A new bag file at `bagPath` holding `content`, made as a commit makes
    // one but never replacing a file there (then status.system().exists()),
    // with the rights any new file in its directory gets. Where the file
    // system cannot put a file in place without replacing one, the file is
    // made at its name and written there (a crash can then leave it short;
    // the status says so). Its name reaches the disk with the next commit's
    // directory flush: a power loss before then takes back a file that held
    // nothing yet. Null with the reason on failure.
    static std::unique_ptr<BagImage> create(FileSystem& fileSystem, const char* bagPath, const uint8_t* content,
                                            uint32_t size, BagStatus& status);

    // What commits and creations left beside the bag file at `bagPath`,
    // removed unread: new files under the names they make, and the names
    // that earlier builds of the store used (".new", ".tmp", and the journal
    // ".jnl", which cannot be told from one that someone else put there, so
    // it is never applied). A name that cannot be removed is left; it stands
    // in nobody's way. For a writable open, which holds the file.
    static void removeLeftovers(FileSystem& fileSystem, const char* bagPath);

    ~BagImage();
    BagImage(const BagImage&) = delete;
    BagImage& operator=(const BagImage&) = delete;

    const uint8_t* bytes() const { return content_.get(); }
    uint32_t length() const { return length_; }

    // Writes n bytes at offset, the image growing (zero-filled up to offset)
    // as needed. False when memory runs out or the image would pass 4 GiB;
    // nothing changes then.
    [[nodiscard]] bool write(uint32_t offset, const void* bytes, uint32_t n);
    // Makes the image `length` bytes long (zero-filled when it grows). False
    // when memory runs out; nothing changes then.
    [[nodiscard]] bool setLength(uint32_t length);

    // Marks the image as it stands: rollBack() returns to it.
    void savepoint();
    // Whether it changed since the savepoint.
    bool changedSinceSavepoint() const { return changeCount_ != mark_.changes; }
    // Whether it held changes not yet committed at the savepoint.
    bool changedBeforeSavepoint() const { return mark_.changes != 0; }
    // Returns the image to the last savepoint. Fails, with the system's
    // reason, when the file, from which that state is rebuilt, cannot be
    // read: the image no longer holds the file then.
    OsStatus rollBack();

    // Whether the image still holds the file.
    bool holdsFile() const { return file_ != nullptr; }

    // Makes the image the file at `bagPath`, which it holds open: replaced, or
    // written into (then the status says why). On failure the image no
    // longer holds the file, unless the status says the file changed.
    BagStatus commit(const char* bagPath);

private:
    // One change since the last commit: bytes written at an offset, or the
    // length set.
    struct Change {
        uint32_t offset;   // or the new length
        uint32_t length;   // 0 for a new length
        uint64_t bytesAt;  // where its bytes lie in changeBytes_
        bool setsLength;
    };
    // What a savepoint marks.
    struct Mark {
        uint32_t changes = 0;
        uint64_t changeBytes = 0;
        uint32_t length = 0;
        uint32_t changedFrom = 0;
        uint32_t changedTo = 0;
    };

    explicit BagImage(FileSystem& fileSystem) : fs_(fileSystem) {}

    bool reserveContent(uint64_t length);
    bool reserveChange(uint32_t bytes);
    bool reserveChanges(uint32_t count, uint64_t bytes);
    void noteChange(uint32_t offset, const void* bytes, uint32_t n, bool setsLength);
    void apply(const Change& change);
    void forgetChanges();
    bool differsFromFile();
    BagStatus replace(const char* bagPath, InPlaceCause& cause, OsStatus& why);
    BagStatus writeInPlace(InPlaceCause cause, const OsStatus& why);
    BagStatus createInPlace(const char* bagPath, InPlaceCause cause, const OsStatus& why);
    std::unique_ptr<File> writeTemporary(const char* bagPath, NewFileRights rights, char* name, BagStatus& status,
                                         InPlaceCause& cause, OsStatus& why);

    FileSystem& fs_;
    std::unique_ptr<File> file_;
    ByteBlock content_;
    uint64_t capacity_ = 0;
    uint32_t length_ = 0;
    // The file's length, and the bytes the image may differ from it in.
    uint32_t fileLength_ = 0;
    uint32_t changedFrom_ = 0;
    uint32_t changedTo_ = 0;
    std::unique_ptr<Change[]> changes_;
    uint32_t changeCount_ = 0;
    uint32_t changeCapacity_ = 0;
    ByteBlock changeBytes_;
    uint64_t changeBytesUsed_ = 0;
    uint64_t changeBytesCapacity_ = 0;
    Mark mark_;
};

}  // namespace gadr
