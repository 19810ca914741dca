// "gadr --version [--module PATH]": the tool's version, and the module's. On
// the Windows leg the module's comes from its version resource, read from the
// file without loading it; the Linux leg's module carries no version of its
// own, so the tool names the version it was built with, which the module of
// the same build shares.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "os/Os.h"
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/commands/HostCommands.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/StandardOutput.h"
#include "tools/hostside/ModuleLoader.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace gadr::tool {

namespace {

constexpr OptionSpec kVersionModuleOption = {"--module", "PATH", "the module (default: the one built beside gadr)"};

int runVersion(const CommandLine& line);

}  // namespace

const Command kVersionCommand = {
    "--version",
    "the tool's version and the module's",
    {"[--json] [--module PATH]"},
    "Prints the tool's version, then the module's: on Windows the file version,\n"
    "product version and description of its version resource; on Linux, where\n"
    "the module carries no version resource, the version it was built with as\n"
    "part of the same build as the tool.\n\n"
    "Exit status 2 when the module can't be read or has no version resource.\n"
    "-V is short for --version.\n",
    kNoOperands,
    {kJsonOption, kVersionModuleOption},
    runVersion,
    {},
    "-V",
};

namespace {

// What the module says of its version: from its version resource, or, without
// one, the version of the build.
struct ModuleVersion {
    bool fromResource = false;
    std::string fileVersion;
    std::string productVersion;
    std::string description;
};

#if defined(_WIN32)

std::string resourceText(const std::vector<char>& info, const char* name) {
    // The first translation the resource lists names the block of its texts.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof *translation) {
        return "";
    }
    char path[64];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
                  name);
    char* text = nullptr;
    if (!VerQueryValueA(info.data(), path, reinterpret_cast<void**>(&text), &size) || size == 0) return "";
    return std::string(text, size - 1);
}

// The version the build configured is not needed: the file says its own.
bool moduleVersion(const std::string& path, const char*, ModuleVersion& version, std::string& error) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        error = "module " + path + " has no version resource: " + hostside::describeSystemError(GetLastError());
        return false;
    }
    std::vector<char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || fixedSize < sizeof *fixed) {
        error = "module " + path + ": its version resource can't be read";
        return false;
    }
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
                  static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
    version.fromResource = true;
    version.fileVersion = numbers;
    version.productVersion = resourceText(info, "ProductVersion");
    version.description = resourceText(info, "FileDescription");
    return true;
}

#else

bool moduleVersion(const std::string& path, const char* builtVersion, ModuleVersion& version, std::string& error) {
    OsStatus status;
    if (!os().openExisting(path.c_str(), FileAccess::Read, FileShare::Read, status)) {
        error = "cannot read module " + path + ": " + (status.notFound() ? "no such file" : "in use or not readable");
        return false;
    }
    version.productVersion = builtVersion;
    return true;
}

#endif

void optionalText(JsonWriter& json, const char* name, bool present, const std::string& text) {
    json.key(name);
    if (present) {
        json.value(text);
    } else {
        json.null();
    }
}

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
    bool known = moduleVersion(path, toolVersion(), version, error);
    if (line.has(kJsonOption.name)) {
        if (!known) return line.failure(error);
        JsonWriter json;
        writeVersions(json, toolVersion(), path, version);
        json.print(stdout);
        endReport();
        return kExitSuccess;
    }
    std::printf("gadr %s\n", toolVersion());
    if (!known) return line.failure(error);
    if (version.fromResource) {
        std::printf("module %s: file version %s, product version %s, %s\n", path.c_str(), version.fileVersion.c_str(),
                    version.productVersion.c_str(), version.description.c_str());
    } else {
        std::printf("module %s: version %s (built with this tool)\n", path.c_str(), version.productVersion.c_str());
    }
    endReport();
    return kExitSuccess;
}

}  // namespace

}  // namespace gadr::tool
