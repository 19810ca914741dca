/*
 * Loads the module at a path and then binds its exports into api, stopping at the first step that
 * fails with the reason in error.
 */
#include "tools/gadr/module/HostSession.h"

namespace gadr::tool {

bool HostSession::open(const std::string& path, std::string& error) {
    path_ = path;
    module_ = std::make_unique<hostside::LoadedModule>(path_);
    if (!module_->loaded()) {
        error = "cannot load module " + path_ + ": " + module_->error();
        return false;
    }
    std::string missing;
    if (!api.bind(*module_, missing)) {
        error = "module " + path_ + " lacks the export " + missing;
        return false;
    }
    return true;
}

}  // namespace gadr::tool
