// "gadr --version [--module PATH]": the tool's version, and the module's as
// its file says it, read without loading the module (module/ModuleVersion.h).
#include <cstdio>
#include <string>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/commands/HostCommands.h"
#include "tools/gadr/module/ModuleVersion.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/StandardOutput.h"

namespace gadr::tool {

namespace {

// runVersion() gets the path from modulePath(), which looks the option up under kModuleOption's
// name, so the name given here has to stay equal to that one.
constexpr OptionSpec kVersionModuleOption = {"--module", "PATH",
                                             "the module (default: the one built beside gadr); a name\n"
                                             "without a directory is one in the current directory"};

// Declared ahead because the command's description below holds its address.
int runVersion(const CommandLine& line);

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
    {kJsonOption, kVersionModuleOption},
    runVersion,
    {},
    "-V",
};

namespace {

// The key is written either way, with null for a missing value, so the document has the same
// members on every system and a script needn't test for them.
void optionalText(JsonWriter& json, const char* name, bool present, const std::string& text) {
    json.key(name);
    if (present) {
        json.value(text);
    } else {
        json.null();
    }
}

// Without a version resource the file version and the description are null, while the product
// version is written from either source. "resource" tells a reader which of the two it was.
void writeVersions(JsonWriter& json, const char* tool, const std::string& path, const ModuleVersion& v) {
    json.beginObject();
    json.key("tool");
    json.value(tool);
    json.key("module");
    json.beginObject();
    json.key("path");
    json.value(path);
    json.key("resource");
    json.value(v.fromResource);
    optionalText(json, "fileVersion", v.fromResource, v.fileVersion);
    json.key("productVersion");
    json.value(v.productVersion);
    optionalText(json, "description", v.fromResource, v.description);
    json.endObject();
    json.endObject();
}

int runVersion(const CommandLine& line) {
    std::string path = modulePath(line);
    ModuleVersion version;
    std::string error;
    // The result is kept and not acted on yet, because the two output forms treat a failure
    // differently.
    bool known = readModuleVersion(path, version, error);
    if (line.has(kJsonOption.name)) {
        // In JSON a failure leaves standard output empty, so a script never gets a document with
        // half of the versions.
        if (!known) return line.failure(error);
        JsonWriter json;
        writeVersions(json, toolVersion(), path, version);
        json.print(stdout);
        endReport();
        return kExitSuccess;
    }
    std::printf("gadr %s\n", toolVersion());
    // The tool's own version is known regardless, so the text form has printed it by now and fails
    // only for the module's line.
    if (!known) return line.failure(error);
    // A version note supplies one version and no description, so its line is the shorter one.
    if (version.fromResource) {
        std::printf("module %s: file version %s, product version %s, %s\n", path.c_str(), version.fileVersion.c_str(),
                    version.productVersion.c_str(), version.description.c_str());
    } else {
        std::printf("module %s: version %s\n", path.c_str(), version.productVersion.c_str());
    }
    endReport();
    return kExitSuccess;
}

}  // namespace

}  // namespace gadr::tool
