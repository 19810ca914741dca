#include "tools/gadr/output/StoreStatus.h"

#include "bagfile/BagFile.h"

namespace gadr::tool {

const char kHeldByAnother[] = "held by another process (a writer, or a reader); try again when it lets go";

namespace {

constexpr uint32_t kReasonSize = 512;

std::string systemFailure(const BagStatus& status, const std::string& path, bool fileExisted) {
    std::string why = systemReason(status.system());
    // What a failed commit leaves: nothing changed up to the step that puts
    // the new file in place.
    const std::string unchanged = fileExisted ? "; the file is as it was" : "; no file was made";
    switch (status.step()) {
        case BagStatus::Step::OpenFile:
            return "cannot open " + path + ": " + why;
        case BagStatus::Step::ReadFile:
            return "cannot read " + path + ": " + why;
        case BagStatus::Step::CreateFile:
            return "cannot create " + path + ": " + why;
        case BagStatus::Step::GiveIdentity:
            return "cannot give the new file beside " + path + " its owner and rights: " + why + unchanged;
        case BagStatus::Step::CreateTemporary:
            return "cannot create a new file beside " + path + ": " + why + unchanged;
        case BagStatus::Step::WriteTemporary:
            return "cannot write the new file beside " + path + ": " + why + unchanged;
        case BagStatus::Step::FlushTemporary:
            return "cannot flush the new file beside " + path + ": " + why + unchanged;
        case BagStatus::Step::PutInPlace:
            return "cannot put the new file in the place of " + path + ": " + why + unchanged;
        case BagStatus::Step::FlushDirectory:
            return path + " holds the change, but its directory could not be flushed: " + why +
                   "; a power loss may bring the old file back";
        case BagStatus::Step::WriteInPlace:
            return "cannot write into " + path + ": " + why + "; the writes before this one were made";
        case BagStatus::Step::None:
            break;
    }
    return path + ": " + why;
}

}  // namespace

std::string systemReason(const OsStatus& status) {
    // The system's words for a file another open holds ("Resource temporarily
    // unavailable", "The process cannot access the file …") say neither who
    // nor what to do.
    if (status.inUse()) return kHeldByAnother;
    return systemWords(status);
}

std::string systemWords(const OsStatus& status) {
    char text[kReasonSize];
    describeOsStatus(status, text, sizeof text);
    return text;
}

std::string describeBagStatus(const BagStatus& status, const std::string& path, bool fileExisted) {
    switch (status.code()) {
        case BagStatus::Code::Done:
            return "done";
        case BagStatus::Code::NotOpen:
            return path + " is not open";
        case BagStatus::Code::NotFiled:
            return "no record of the key";
        case BagStatus::Code::ReservedKey:
            return "key 0xFFFFFFFF is reserved by the bag file";
        case BagStatus::Code::ReadOnly:
            return path + " is open for reading only";
        case BagStatus::Code::NoRoom:
            return "no room: " + path + " may not grow past its maximum size";
        case BagStatus::Code::OutOfMemory:
            return "out of memory";
        case BagStatus::Code::NotABagFile:
            return path + " is not a bag file of this store: its header or first index block cannot be used";
        case BagStatus::Code::BrokenChain:
            return path +
                   "'s index chain ends at a link the store may not follow or a block the file lacks: "
                   "what lies beyond cannot be searched";
        case BagStatus::Code::TooLarge:
            return path + " is larger than the largest bag file the store holds, " + std::to_string(kLargestBagFile) +
                   " bytes (" + std::to_string(kLargestBagFile >> 20) + " MiB)";
        case BagStatus::Code::SystemFailed:
            return systemFailure(status, path, fileExisted);
    }
    return path + ": unknown failure";
}

std::string describeInPlace(const BagStatus& status, const std::string& path) {
    std::string why = status.system().ok() ? "" : ": " + systemReason(status.system());
    std::string said = path + " was written in place, not replaced: ";
    switch (status.inPlaceCause()) {
        case InPlaceCause::None:
            return "";
        case InPlaceCause::OtherLinks:
            return said + "it has other hard links, which would keep the old bytes";
        case InPlaceCause::IdentityNotKept:
            return said + "its owner, group or rights cannot be given to a new file" + why;
        case InPlaceCause::NoNewFile:
            return said + "its directory takes no new file" + why;
        case InPlaceCause::MountPoint:
            return said + "it is a mount point" + why;
        case InPlaceCause::NoReplaceByHandle:
            return said + "this system cannot rename an open file";
        case InPlaceCause::NoPlacingWithoutReplacing:
            return said + "its file system cannot put a new file in place without replacing one";
    }
    return "";
}

}  // namespace gadr::tool
