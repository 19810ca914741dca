// What a call of the bag file store came to: done, or why not, so that a caller
// reports the reason instead of guessing it. Where the system refused, the
// status names the step it refused and carries the system's own error.
#pragma once

#include <cstdint>

#include "os/Os.h"

namespace gadr {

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
        // The system refused a step (below), for the reason it gave.
        SystemFailed,
    };

    // The steps at which the system can refuse: opening and reading the file,
    // and the steps of a commit, which writes a new file beside the bag file
    // and puts it in the bag file's place.
    enum class Step : uint8_t {
        None,
        OpenFile,
        ReadFile,
        RemoveTemporary,
        CreateTemporary,
        WriteTemporary,
        FlushTemporary,
        PutInPlace,
        FlushDirectory,
    };

    BagStatus() = default;
    explicit BagStatus(Code code) : code_(code) {}
    static BagStatus systemFailed(Step step, const OsStatus& system) { return BagStatus(step, system); }

    bool ok() const { return code_ == Code::Done; }
    Code code() const { return code_; }
    Step step() const { return step_; }
    const OsStatus& system() const { return system_; }

    // A failed commit changed nothing before the step that puts the new file
    // in place, and that step either did it whole or not at all; only a
    // directory that could not be flushed leaves the new file in place
    // without the promise that a power loss keeps it.
    bool fileReplaced() const { return step_ == Step::FlushDirectory; }

private:
    BagStatus(Step step, const OsStatus& system) : code_(Code::SystemFailed), step_(step), system_(system) {}

    Code code_ = Code::Done;
    Step step_ = Step::None;
    OsStatus system_;
};

}  // namespace gadr
