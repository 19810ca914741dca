// The module loaded the way a host loads it, by path, with its fifteen exports
// bound by name.
#pragma once

#include <memory>
#include <string>

#include "tools/hostside/ModuleApi.h"

namespace gadr::tool {

class HostSession {
public:
    // Loads the module at path. False, with "cannot load module PATH: …" or
    // the missing export in error, when it can't be used.
    bool open(const std::string& path, std::string& error);

    const std::string& modulePath() const { return path_; }
    uint32_t gathererCount() const { return api.NumGatherers(); }

    hostside::ModuleApi api;

private:
    std::string path_;
    std::unique_ptr<hostside::LoadedModule> module_;
};

}  // namespace gadr::tool
