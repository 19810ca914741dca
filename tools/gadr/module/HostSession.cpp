#include "tools/gadr/module/HostSession.h"

namespace gadr::tool {

bool HostSession::open(const CommandLine& line) {
    path_ = line.value(kModuleOption.name, hostside::moduleBesideExecutable());
    module_ = std::make_unique<hostside::LoadedModule>(path_);
    if (!module_->loaded()) {
        line.failure("cannot load module " + path_ + ": " + module_->error());
        return false;
    }
    std::string missing;
    if (!api.bind(*module_, missing)) {
        line.failure("module " + path_ + " lacks the export " + missing);
        return false;
    }
    return true;
}

}  // namespace gadr::tool
