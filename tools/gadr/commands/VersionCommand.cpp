// "gadr --version [--module PATH]": the tool's version, and the module's as
// its file says it, read without loading the module (module/ModuleVersion.h).
#include <cstdio>
#include <string>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/commands/HostCommands.h"
#include "tools/gadr/module/ModuleVersion.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

namespace {

inline const OptionSpec kVersionModuleOption = {"--module", 0, "PATH",
                                                "the module (default: the one built beside gadr); a name\n"
                                                "without a directory is one in the current directory",
                                                &Options::module};

struct Versions {
    std::string path;
    ModuleVersion module;
};

void writeVersions(JsonWriter& json, const Versions& v) {
    const ModuleVersion& m = v.module;
    json.beginObject();
    json.member("tool", toolVersion());
    json.key("module");
    json.beginObject();
    json.member("path", v.path);
    json.member("resource", m.fromResource);
    json.memberOrNull("fileVersion", m.fromResource, m.fileVersion);
    json.member("productVersion", m.productVersion);
    json.memberOrNull("description", m.fromResource, m.description);
    json.endObject();
    json.endObject();
}

void printVersions(std::FILE* out, const Versions& v) {
    const ModuleVersion& m = v.module;
    std::fprintf(out, "gadr %s\n", toolVersion());
    if (m.fromResource) {
        std::fprintf(out, "module %s: file version %s, product version %s, %s\n", v.path.c_str(), m.fileVersion.c_str(),
                     m.productVersion.c_str(), m.description.c_str());
    } else {
        std::fprintf(out, "module %s: version %s\n", v.path.c_str(), m.productVersion.c_str());
    }
}

Result runVersion(const Call& call) {
    Versions v{modulePath(call.options), {}};
    std::string error;
    if (!readModuleVersion(v.path, v.module, error)) return Result::failure(error);
    return Result::reported(makeReport(std::move(v), printVersions, writeVersions));
}

}  // namespace

const Command kVersionCommand = {
    "--version",
    "the tool's version and the module's",
    {"[--json] [--module PATH]"},
    "Prints the tool's version, then the module's as its file says it, read\n"
    "without loading the module: on Windows the file version, product version\n"
    "and description of its version resource, on Linux the version note the\n"
    "module carries.\n\n"
    "Exit status 2 when the module can't be read or is not the module (a file\n"
    "without the module's version resource or note).\n"
    "-V is short for --version.\n",
    kNoOperands,
    {&kJsonOption, &kVersionModuleOption},
    runVersion,
    {},
    "-V",
};

}  // namespace gadr::tool
