#include "tools/gadr/decoders/StoredBag.h"

#include <memory>

#include "os/Os.h"

namespace gadr::tool {

bool readStoredBag(const char* path, baginspect::BagView& view, std::string& error) {
    OsStatus status;
    std::unique_ptr<File> file = os().openExisting(path, FileAccess::Read, FileShare::Read, status);
    if (!file) {
        error =
            std::string("cannot open ") + path + ": " + (status.notFound() ? "no such file" : "in use or not readable");
        return false;
    }
    std::string reason;
    if (!baginspect::readBag(*file, kStoreBaseOffset, view, reason)) {
        error = std::string(path) + ": not a bag file: " + reason;
        return false;
    }
    return true;
}

}  // namespace gadr::tool
