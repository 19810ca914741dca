// What the host commands (gatherers, snapshot, publish, collect) share: their
// common options and help, and the checks of what they leave.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/module/BagDirectory.h"
#include "tools/gadr/module/Snapshot.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

constexpr OptionSpec kJsonOption = {"--json", false};
constexpr OptionSpec kDirOption = {"--dir", true};

extern const char kModuleHelp[];
extern const char kDirHelp[];

void printHelp(const char* text);
void printJson(const JsonWriter& json);

bool allSound(const std::vector<Snapshot>& snapshots);

// Makes DIR the module's bag file directory when the option names one.
bool pointBagDirectory(const CommandLine& line, BagDirectory& bag);

// Whether the bag file at path is one that publishing wrote: present, open for
// writing to this process as it was to the module in it, and a DMI bag file.
bool checkWritten(const std::string& path, std::string& reason);

}  // namespace gadr::tool
