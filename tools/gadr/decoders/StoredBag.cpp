#include "tools/gadr/decoders/StoredBag.h"

#include <memory>

#include "bagfile/Journal.h"
#include "os/Os.h"

namespace gadr::tool {

bool readStoredBag(const char* path, baginspect::BagView& view, std::string& error) {
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<File> file = os().openExisting(path, FileAccess::Read, FileShare::Read, status);
    if (!file) {
        error = std::string("cannot open ") + path + ": " +
                (status == OpenStatus::NotFound ? "no such file" : "in use or not readable");
        return false;
    }
    std::string reason;
    if (!baginspect::readBag(*file, kStoreBaseOffset, view, reason)) {
        error = std::string(path) + ": not a bag file: " + reason;
        return false;
    }
    return true;
}

std::string journalFinding(const char* path) {
    if (!journalPresent(path)) return "";
    return std::string("a journal lies beside the file (") + path +
           ".jnl): a transaction may be half written in it; the next writable open finishes or discards it";
}

}  // namespace gadr::tool
