#include "tools/gadr/module/HostSession.h"

namespace gadr::tool {

bool HostSession::open(const std::string& path, std::string& error) {
    path_ = path;
    if (!channel.open(error)) return false;
    module_ = std::make_unique<hostside::LoadedModule>(path_);
    if (!module_->loaded()) {
        // The Linux loader's words begin with the path, which the message
        // names already.
        std::string why = module_->error();
        if (why.rfind(path_ + ": ", 0) == 0) why.erase(0, path_.size() + 2);
        error = "cannot load module " + path_ + ": " + why;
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
