// A fault injector for the file calls of the seam, in the manner of SQLite's
// test VFS: it wraps every file opened through it, counts the operations on
// them (reads, writes, flushes, setting the end), with the flushes of
// directories and the changes of names (creating a file, putting one in place,
// removing one), and makes the k-th counted one fail, come up short or be
// skipped, once or from then on. A sweep arms k = 1, 2, … over an operation
// until it runs without the fault firing, so that every I/O point of it is
// shown to fail soundly. Wrap any file system: the platform's, or a
// MemoryFileSystem. The benchmarks count I/O per kind through it, and skip
// every flush to see the CPU cost alone.
#pragma once

#include <cstdint>
#include <memory>

#include "tests/support/ForwardingFileSystem.h"

namespace gadr::testing {

enum IoOperation : unsigned {
    kIoRead = 1,
    kIoWrite = 2,
    kIoFlush = 4,
    kIoSetEnd = 8,
    kIoName = 16,  // createNew, createTemporary, giveIdentity, putInPlace, removeName
    kAnyIo = kIoRead | kIoWrite | kIoFlush | kIoSetEnd | kIoName,
};

enum class FaultKind {
    Fail,   // nothing done, an I/O error reported
    Short,  // reads and writes do the first half and report an error; the others fail
    Skip,   // writes and flushes: nothing done, success reported (a lost write, a flush that never reached
            // the disk); the others fail
};

enum class FaultSpan { Once, FromThenOn };

class FaultInjectingFileSystem : public ForwardingFileSystem {
public:
    explicit FaultInjectingFileSystem(FileSystem& target = platformFileSystem());

    std::unique_ptr<File> createNew(const char* path, OsStatus& status) override;
    std::unique_ptr<File> createTemporary(const char* prefix, NewFileRights rights, char* name, uint32_t nameSize,
                                          OsStatus& status) override;
    OsStatus giveIdentity(File& built, File& held) override;
    std::unique_ptr<File> putInPlace(std::unique_ptr<File> built, const char* temporary, std::unique_ptr<File>& held,
                                     const char* path, OsStatus& status) override;
    OsStatus removeName(const char* path) override;
    // Counted as a flush.
    OsStatus flushDirectory(const char* path) override;

    // Starts counting afresh the operations in `counted` (a set of
    // IoOperation bits) and makes the k-th of them (1: the next) fail.
    void failAt(uint32_t k, FaultKind kind = FaultKind::Fail, FaultSpan span = FaultSpan::Once,
                unsigned counted = kAnyIo);
    // Starts counting afresh with no fault armed.
    void resetCount(unsigned counted = kAnyIo);
    // Operations counted since failAt or resetCount.
    uint32_t count() const;
    // Operations of one kind since failAt or resetCount, counted or not.
    uint32_t count(IoOperation operation) const;
    // Whether the armed fault has been injected.
    bool fired() const;
    // The kind of operation it was injected into (the first, when it went on).
    IoOperation firedOperation() const;

    struct State;

protected:
    std::unique_ptr<File> wrap(std::unique_ptr<File> file) override;

private:
    std::shared_ptr<State> state_;
};

}  // namespace gadr::testing
