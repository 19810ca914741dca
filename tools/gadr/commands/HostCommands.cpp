#include "tools/gadr/commands/HostCommands.h"

#include <filesystem>
#include <system_error>

#include "tools/gadr/decoders/DmiView.h"
#include "tools/hostside/ModuleLoader.h"

namespace gadr::tool {

std::string modulePath(const Options& options) {
    if (!options.module) return hostside::moduleBesideExecutable();
    std::string path = *options.module;
    // The system's loader searches its library path for a bare name, where a
    // shell user means the file of that name here. Windows searches for any
    // relative path (beside the program first), so there it is made absolute.
#if defined(_WIN32)
    std::error_code failure;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), failure);
    if (!failure) path = absolute.string();
#else
    if (path.find('/') == std::string::npos) path = "./" + path;
#endif
    return path;
}

bool openModule(const Options& options, HostSession& session, std::string& error) {
    return session.open(modulePath(options), error);
}

bool pointBagDirectory(const Options& options, BagDirectory& bag, std::string& error) {
    return !options.dir || bag.point(*options.dir, error);
}

bool checkWritten(const std::string& path, std::string& reason, OsStatus& system) {
    std::string why;
    if (!bagFileWritable(path, why, system)) {
        reason = "bag file not written: " + why;
        return false;
    }
    return true;
}

bool allSound(const std::vector<Snapshot>& snapshots) {
    for (const Snapshot& s : snapshots) {
        if (!s.sound()) return false;
    }
    return true;
}

}  // namespace gadr::tool
