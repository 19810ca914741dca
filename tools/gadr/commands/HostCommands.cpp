#include "tools/gadr/commands/HostCommands.h"

#include <filesystem>
#include <system_error>

#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/decoders/DmiView.h"
#include "tools/hostside/ModuleLoader.h"

namespace gadr::tool {

std::string modulePath(const CommandLine& line) {
    if (!line.has(kModuleOption.name)) return hostside::moduleBesideExecutable();
    std::string path = line.value(kModuleOption.name, "");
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

bool openModule(const CommandLine& line, HostSession& session) {
    std::string error;
    if (session.open(modulePath(line), error)) return true;
    line.failure(error);
    return false;
}

bool pointBagDirectory(const CommandLine& line, BagDirectory& bag) {
    if (!line.has(kDirOption.name)) return true;
    std::string error;
    if (bag.point(line.value(kDirOption.name, ""), error)) return true;
    line.failure(error);
    return false;
}

bool checkWritten(const std::string& path, std::string& reason) {
    std::string why;
    if (!bagFileWritable(path, why)) {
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
