// What the host commands (gatherers, snapshot, publish, collect) share: the
// module they load, the bag file directory they point it to, and the checks
// of what it leaves.
#pragma once

#include <string>
#include <vector>

#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/module/BagDirectory.h"
#include "tools/gadr/module/HostSession.h"
#include "tools/gadr/module/Snapshot.h"

namespace gadr::tool {

// The module that --module names (a name without a directory is the file in
// the current directory; on Windows a relative path is made absolute), or the
// one built beside the tool.
std::string modulePath(const CommandLine& line);

// Loads that module; false after reporting why it can't be used.
bool openModule(const CommandLine& line, HostSession& session);

// Makes DIR the module's bag file directory when --dir names one; false after
// reporting why it can't be.
bool pointBagDirectory(const CommandLine& line, BagDirectory& bag);

// Whether the bag file at path is one that publishing wrote: present, open for
// writing to this process as it was to the module in it, and a DMI bag file.
bool checkWritten(const std::string& path, std::string& reason);

bool allSound(const std::vector<Snapshot>& snapshots);

}  // namespace gadr::tool
