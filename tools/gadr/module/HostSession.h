// The module loaded the way a host loads it, by path, with its fifteen exports
// bound by name, and the channel on which it tells what became of each
// publication.
#pragma once

#include <memory>
#include <string>

#include "tools/hostside/ModuleApi.h"
#include "tools/hostside/PublicationChannel.h"

namespace gadr::tool {

class HostSession {
public:
    // Opens the channel and loads the module at path. False, with "cannot load
    // module PATH: …", the missing export or why the channel can't be made in
    // error, when it can't be used.
    bool open(const std::string& path, std::string& error);

    const std::string& modulePath() const { return path_; }
    uint32_t gathererCount() const { return api.NumGatherers(); }

    hostside::ModuleApi api;
    hostside::PublicationChannel channel;

private:
    std::string path_;
    std::unique_ptr<hostside::LoadedModule> module_;
};

}  // namespace gadr::tool
