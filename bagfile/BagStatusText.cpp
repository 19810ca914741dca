#include "bagfile/BagStatusText.h"

#include <cstdio>

#include "bagfile/BagFile.h"

namespace gadr {

const char kHeldByAnother[] = "held by another process (a writer, or a reader); try again when it lets go";

namespace {

constexpr uint32_t kReasonSize = 512;

void systemFailure(const BagStatus& status, const char* path, bool fileExisted, char* buf, uint32_t size) {
    char why[kReasonSize];
    describeSystemReason(status.system(), why, sizeof why);
    // What a failed commit leaves: nothing changed up to the step that puts
    // the new file in place.
    const char* unchanged = fileExisted ? "; the file is as it was" : "; no file was made";
    switch (status.step()) {
        case BagStatus::Step::OpenFile:
            std::snprintf(buf, size, "cannot open %s: %s", path, why);
            return;
        case BagStatus::Step::ReadFile:
            std::snprintf(buf, size, "cannot read %s: %s", path, why);
            return;
        case BagStatus::Step::CreateFile:
            std::snprintf(buf, size, "cannot create %s: %s", path, why);
            return;
        case BagStatus::Step::CreateTemporary:
            std::snprintf(buf, size, "cannot create a new file beside %s: %s%s", path, why, unchanged);
            return;
        case BagStatus::Step::GiveIdentity:
            std::snprintf(buf, size, "cannot give the new file beside %s its owner and rights: %s%s", path, why,
                          unchanged);
            return;
        case BagStatus::Step::WriteTemporary:
            std::snprintf(buf, size, "cannot write the new file beside %s: %s%s", path, why, unchanged);
            return;
        case BagStatus::Step::FlushTemporary:
            std::snprintf(buf, size, "cannot flush the new file beside %s: %s%s", path, why, unchanged);
            return;
        case BagStatus::Step::PutInPlace:
            std::snprintf(buf, size, "cannot put the new file in the place of %s: %s%s", path, why, unchanged);
            return;
        case BagStatus::Step::FlushDirectory:
            std::snprintf(buf, size,
                          "%s holds the change, but its directory could not be flushed: %s; a power loss may bring "
                          "the old file back",
                          path, why);
            return;
        case BagStatus::Step::WriteInPlace:
            std::snprintf(buf, size, "cannot write into %s: %s; the writes before this one were made", path, why);
            return;
        case BagStatus::Step::None:
            break;
    }
    std::snprintf(buf, size, "%s: %s", path, why);
}

}  // namespace

void describeSystemReason(const OsStatus& status, char* buf, uint32_t size) {
    if (status.inUse()) {
        std::snprintf(buf, size, "%s", kHeldByAnother);
        return;
    }
    describeOsStatus(status, buf, size);
}

void describeBagStatus(const BagStatus& status, const char* path, bool fileExisted, char* buf, uint32_t size) {
    switch (status.code()) {
        case BagStatus::Code::Done:
            std::snprintf(buf, size, "done");
            return;
        case BagStatus::Code::NotOpen:
            std::snprintf(buf, size, "%s is not open", path);
            return;
        case BagStatus::Code::NotFiled:
            std::snprintf(buf, size, "no record of the key");
            return;
        case BagStatus::Code::ReservedKey:
            std::snprintf(buf, size, "key 0xFFFFFFFF is reserved by the bag file");
            return;
        case BagStatus::Code::ReadOnly:
            std::snprintf(buf, size, "%s is open for reading only", path);
            return;
        case BagStatus::Code::NoRoom:
            std::snprintf(buf, size, "no room: %s may not grow past its maximum size", path);
            return;
        case BagStatus::Code::OutOfMemory:
            std::snprintf(buf, size, "out of memory");
            return;
        case BagStatus::Code::NotABagFile:
            std::snprintf(buf, size,
                          "%s is not a bag file of this store: its header or first index block cannot be used", path);
            return;
        case BagStatus::Code::BrokenChain:
            std::snprintf(buf, size,
                          "%s's index chain ends at a link the store may not follow or a block the file lacks: what "
                          "lies beyond cannot be searched",
                          path);
            return;
        case BagStatus::Code::TooLarge:
            std::snprintf(buf, size, "%s is larger than the largest bag file the store holds, %u bytes (%u MiB)", path,
                          static_cast<unsigned>(kLargestBagFile), static_cast<unsigned>(kLargestBagFile >> 20));
            return;
        case BagStatus::Code::SystemFailed:
            systemFailure(status, path, fileExisted, buf, size);
            return;
    }
    std::snprintf(buf, size, "%s: unknown failure", path);
}

void describeInPlace(const BagStatus& status, const char* path, char* buf, uint32_t size) {
    char why[kReasonSize] = "";
    if (!status.system().ok()) {
        why[0] = ':';
        why[1] = ' ';
        describeSystemReason(status.system(), why + 2, sizeof why - 2);
    }
    const char* cause = nullptr;
    switch (status.inPlaceCause()) {
        case InPlaceCause::None:
            if (size > 0) buf[0] = '\0';
            return;
        case InPlaceCause::OtherLinks:
            cause = "it has other hard links, which would keep the old bytes";
            why[0] = '\0';
            break;
        case InPlaceCause::IdentityNotKept:
            cause = "its owner, group or rights cannot be given to a new file";
            break;
        case InPlaceCause::NoNewFile:
            cause = "its directory takes no new file";
            break;
        case InPlaceCause::MountPoint:
            cause = "it is a mount point";
            break;
        case InPlaceCause::NoReplaceByHandle:
            cause = "this system cannot rename an open file";
            why[0] = '\0';
            break;
        case InPlaceCause::NoPlacingWithoutReplacing:
            cause = "its file system cannot put a new file in place without replacing one";
            why[0] = '\0';
            break;
    }
    std::snprintf(buf, size, "%s was written in place, not replaced: %s%s", path, cause, why);
}

}  // namespace gadr
