#include "tools/gadr/commands/HostCommands.h"

#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/decoders/DmiView.h"
#include "tools/hostside/ModuleLoader.h"

namespace gadr::tool {

std::string modulePath(const CommandLine& line) {
    return line.value(kModuleOption.name, hostside::moduleBesideExecutable());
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
