// What the host commands (gatherers, snapshot, publish, collect) share: the
// module they load, the bag file directory they point it to, and what the
// module says of its publications.
#pragma once

#include <string>
#include <vector>

#include "os/OsStatus.h"
#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/module/BagDirectory.h"
#include "tools/gadr/module/HostSession.h"
#include "tools/gadr/module/Publish.h"
#include "tools/gadr/module/Snapshot.h"

namespace gadr::tool {

// The module that --module names (a name without a directory is the file in
// the current directory; on Windows a relative path is made absolute), or the
// one built beside the tool.
std::string modulePath(const Options& options);

// Loads that module; false, with why it can't be used, when it can't.
bool openModule(const Options& options, HostSession& session, std::string& error);

// Makes DIR the module's bag file directory when --dir names one; false, with
// why, when it can't be.
bool pointBagDirectory(const Options& options, BagDirectory& bag, std::string& error);

// What the module said became of the publications, in words of the tool's.
struct PublicationFindings {
    // "bag file not written: …" for each publication that did not reach the
    // bag file, once for each text, in order; a publication the module said
    // nothing of is one.
    std::vector<std::string> notWritten;
    // Why the first publication that was written into the file itself, not
    // replacing it, was; empty when none was.
    std::string inPlace;
    // The system's refusal behind the first publication not written, where
    // there was one; else ok.
    OsStatus system;

    // The line for standard error: the first failure, else why in place.
    std::string finding() const { return !notWritten.empty() ? notWritten.front() : inPlace; }
};

PublicationFindings findingsOf(const std::vector<Publication>& publications);

bool allSound(const std::vector<Snapshot>& snapshots);

}  // namespace gadr::tool
