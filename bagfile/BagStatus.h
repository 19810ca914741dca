// What a call of the bag file store came to: done, or why not, so that a caller
// reports the reason instead of guessing it. Where the system refused, the
// status names the step it refused and carries the system's own error.
#pragma once

#include <cstdint>

#include "os/OsStatus.h"

namespace gadr {

// Why a commit wrote the changed bytes into the bag file itself, in the order
// the operations made them, instead of replacing the file with a new one: a
// new file would not be the same file to everyone else, or could not be put
// in its place.
enum class InPlaceCause : uint8_t {
    None,
    // The file has other names (hard links): they would keep the old bytes.
    OtherLinks,
    // Its owner, group, rights or attributes cannot be given to a new file.
    IdentityNotKept,
    // Its directory takes no new file.
    NoNewFile,
    // Its name is a mount point.
    MountPoint,
    // The system cannot put a file in another's place by the file's handle.
    NoReplaceByHandle,
    // A new file: the file system can put no file in place without
    // replacing what may stand there.
    NoPlacingWithoutReplacing,
};

class [[nodiscard]] BagStatus {
public:
    enum class Code : uint8_t {
        Done,
        // The file is not open: a close without an open, or an operation on a
        // store whose file could not be opened.
        NotOpen,
        // No record is filed under the key (a removal found none).
        NotFiled,
        // The key 0xFFFFFFFF marks free entries; no record can have it.
        ReservedKey,
        // The store may read its file but not change it.
        ReadOnly,
        // The file would grow past the store's maximum size.
        NoRoom,
        OutOfMemory,
        // The header does not carry the store's magic and signature, or its
        // entries per block or first block cannot be used.
        NotABagFile,
        // The index chain ends at a link the store may not follow or a block
        // the file lacks: what lies beyond cannot be searched.
        BrokenChain,
        // The file is, or would grow, larger than the largest the store holds.
        TooLarge,
        // The system refused a step (below), for the reason it gave.
        SystemFailed,
    };

    // The steps at which the system can refuse: opening and reading the file,
    // the steps of a commit that writes a new file beside the bag file and
    // puts it in the bag file's place, and a write into the file itself.
    enum class Step : uint8_t {
        None,
        OpenFile,
        ReadFile,
        // A new bag file made where it is to stay.
        CreateFile,
        CreateTemporary,
        GiveIdentity,
        WriteTemporary,
        FlushTemporary,
        PutInPlace,
        FlushDirectory,
        WriteInPlace,
    };

    BagStatus() = default;
    explicit BagStatus(Code code) : code_(code) {}
    static BagStatus systemFailed(Step step, const OsStatus& system) { return BagStatus(step, system); }
    // Done, written into the file itself for that cause; `system` the
    // system's refusal that showed it, where one did.
    static BagStatus writtenInPlace(InPlaceCause cause, const OsStatus& system) {
        BagStatus status;
        status.inPlace_ = cause;
        status.system_ = system;
        return status;
    }

    bool ok() const { return code_ == Code::Done; }
    Code code() const { return code_; }
    Step step() const { return step_; }
    const OsStatus& system() const { return system_; }
    // Why a commit that was done wrote into the file itself; None when it
    // replaced the file, or wrote nothing.
    InPlaceCause inPlaceCause() const { return inPlace_; }

    // A failed commit changed nothing before the step that puts the new file
    // in place, and that step either did it whole or not at all; only a
    // directory that could not be flushed leaves the new file in place
    // without the promise that a power loss keeps it, and a write into the
    // file itself that failed leaves the writes before it made.
    bool fileChanged() const { return step_ == Step::FlushDirectory || step_ == Step::WriteInPlace; }

private:
    BagStatus(Step step, const OsStatus& system) : code_(Code::SystemFailed), step_(step), system_(system) {}

    Code code_ = Code::Done;
    Step step_ = Step::None;
    InPlaceCause inPlace_ = InPlaceCause::None;
    OsStatus system_;
};

}  // namespace gadr
