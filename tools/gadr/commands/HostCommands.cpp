#include "tools/gadr/commands/HostCommands.h"

#include "tools/gadr/decoders/DmiView.h"

namespace gadr::tool {

const char kModuleHelp[] = "  --module PATH  the module to load (default: the one built beside gadr)\n";

const char kDirHelp[] =
    "  --dir DIR      put the bag file TRDXDMI.BAG in DIR (made absolute, created\n"
    "                 if missing) by setting the module's DMIPATH setting to DIR\n"
    "                 for this run; without it the bag file goes where the\n"
    "                 setting already puts it (on Linux the environment variable\n"
    "                 DMIPATH, on Windows the registry value under\n"
    "                 HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvath\\Ombrisk\\Parameters, and\n"
    "                 the module's fallbacks when it is not set), which the report\n"
    "                 names\n";

void printHelp(const char* text) { std::fputs(text, stdout); }

void printJson(const JsonWriter& json) { std::fputs(json.text().c_str(), stdout); }

bool allSound(const std::vector<Snapshot>& snapshots) {
    for (const Snapshot& s : snapshots) {
        if (!s.sound()) return false;
    }
    return true;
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

}  // namespace gadr::tool
