// The module's version as the file says it, read without loading the module,
// so that a file that is not the module runs no code: on the Windows leg the
// version resource of GADROSYS.DLL, on the Linux leg the version note that
// libgadrosys.so carries (host/VersionNote.h).
#pragma once

#include <string>

namespace gadr::tool {

struct ModuleVersion {
    // Whether it comes from a version resource (the Windows leg), which also
    // gives the file version and the description.
    bool fromResource = false;
    std::string fileVersion;
    std::string productVersion;
    std::string description;
};

// False, with the reason ("PATH is not the module: …", "cannot read module
// PATH: …"), when the file can't be read or is not the module.
bool readModuleVersion(const std::string& path, ModuleVersion& version, std::string& error);

}  // namespace gadr::tool
