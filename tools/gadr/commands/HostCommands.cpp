#include "tools/gadr/commands/HostCommands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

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

PublicationFindings findingsOf(const std::vector<Publication>& publications) {
    PublicationFindings found;
    for (const Publication& p : publications) {
        std::string text;
        if (!p.reported) {
            text = "bag file not written: the module did not say what became of gatherer " + std::to_string(p.index) +
                   "'s publication";
        } else if (p.outcome.said == PublicationOutcome::Said::NotWritten) {
            text = "bag file not written: " + p.outcome.why;
            if (found.notWritten.empty() && p.outcome.systemCode != 0) {
                found.system = OsStatus::fromSystem(p.outcome.systemCode);
            }
        } else {
            if (p.outcome.said == PublicationOutcome::Said::WrittenInPlace && found.inPlace.empty()) {
                found.inPlace = p.outcome.why;
            }
            continue;
        }
        if (std::find(found.notWritten.begin(), found.notWritten.end(), text) == found.notWritten.end()) {
            found.notWritten.push_back(text);
        }
    }
    return found;
}

bool allSound(const std::vector<Snapshot>& snapshots) {
    for (const Snapshot& s : snapshots) {
        if (!s.sound()) return false;
    }
    return true;
}

}  // namespace gadr::tool
