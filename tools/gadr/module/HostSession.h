// The module loaded the way a host loads it, by path, with its fifteen exports
// bound by name.
#pragma once

#include <memory>
#include <string>

#include "tools/gadr/commands/CommandLine.h"
#include "tools/hostside/ModuleApi.h"

namespace gadr::tool {

// The --module option every host command takes.
constexpr OptionSpec kModuleOption = {"--module", true};

class HostSession {
public:
    // Loads the module that --module names, or the one built beside the tool.
    // False after reporting "cannot load module PATH: …" or a missing export.
    bool open(const CommandLine& line);

    const std::string& modulePath() const { return path_; }
    uint32_t gathererCount() const { return api.NumGatherers(); }

    hostside::ModuleApi api;

private:
    std::string path_;
    std::unique_ptr<hostside::LoadedModule> module_;
};

}  // namespace gadr::tool
