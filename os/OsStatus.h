// What a call into the system came to: the one status type of the seam to the
// operating system (os/FileSystem.h, os/System.h), with the conditions the
// module and the test doubles report in the system's own terms.
#pragma once

#include <cstdint>

namespace gadr {

// What a call into the system came to: done, or the system's own error code
// for why not (errno on the Linux leg, GetLastError's value on the Windows
// leg), which describeOsStatus puts in the system's own words.
class [[nodiscard]] OsStatus {
public:
    // Done.
    OsStatus() = default;
    // The system's code; one of 0 still counts as a failure (each leg's
    // generic I/O error), since a caller that got here was refused.
    static OsStatus fromSystem(uint32_t code);

    bool ok() const { return code_ == 0; }
    uint32_t code() const { return code_; }
    // There is no file (or directory on the way) of that name.
    bool notFound() const;
    // Something stands at the name already.
    bool exists() const;
    // The directory takes no new file: no right to make one there, or a name
    // too long for it.
    bool refusesNewFile() const;
    // The disk (or the writer's quota) has no room left.
    bool noSpace() const;
    // The name is a mount point: no file can be put in its place.
    bool mountPoint() const;
    // This system or file system cannot do the step asked for at all.
    bool unsupported() const;
    // Another open of the file holds it in a way this one may not share.
    bool inUse() const;

private:
    explicit OsStatus(uint32_t code) : code_(code) {}
    uint32_t code_ = 0;
};

// Failures that the module's own code and the test doubles report in the
// system's terms; each leg has its own code for each.
enum class OsCondition {
    NotFound,
    Exists,
    InUse,
    AccessDenied,
    NoSpace,
    OutOfMemory,
    IoError,
    NotPermitted,
    MountPoint,
    Unsupported
};

// The leg's own code for a condition.
OsStatus osStatusOf(OsCondition condition);

// The system's own words for a status ("No space left on device"), at most
// size - 1 characters and a NUL, with no line break or final period.
void describeOsStatus(const OsStatus& status, char* buf, uint32_t size);

}  // namespace gadr
