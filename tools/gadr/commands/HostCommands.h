// What the host commands (gatherers, snapshot, publish, collect) share: the
// module they load, the bag file directory they point it to, and the checks
// of what it leaves.
#pragma once

#include <string>
#include <vector>

#include "os/OsStatus.h"
#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/module/BagDirectory.h"
#include "tools/gadr/module/HostSession.h"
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

// Whether the bag file at path is one that publishing wrote: present, open for
// writing to this process as it was to the module in it, and a DMI bag file.
// False, with "bag file not written: …", when not; system then holds the
// system's refusal where that is why (else it stays ok).
bool checkWritten(const std::string& path, std::string& reason, OsStatus& system);

bool allSound(const std::vector<Snapshot>& snapshots);

}  // namespace gadr::tool
