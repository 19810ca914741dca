// Host commands: the module loaded by path, its exports bound by name and
// called in the host's sequence.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "gatherers/Win32Data.h"
#include "tools/gadr/Commands.h"
#include "tools/hostside/ModuleApi.h"

namespace gadr::tool {

namespace {

using hostside::LoadedModule;
using hostside::ModuleApi;

void printWin32Data(const std::vector<uint8_t>& b) {
    using namespace win32data;
    if (b.size() < kEmptyBufferSize) return;
    const uint8_t* p = b.data();
    std::printf("  version          %u.%u build %u, platform %u\n", getU32(p + kMajorVersionOffset),
                getU32(p + kMinorVersionOffset), getU32(p + kBuildNumberOffset), getU32(p + kPlatformIdOffset));
    std::printf("  page file        %u of %u bytes available\n", getU32(p + kAvailablePageFileOffset),
                getU32(p + kTotalPageFileOffset));
    std::printf("  screen           %u x %u\n", getU32(p + kScreenWidthOffset), getU32(p + kScreenHeightOffset));
    const char* texts = reinterpret_cast<const char*>(p + kTextsOffset);
    std::printf("  system dir       %s\n", texts);
    std::printf("  windows dir      %s\n", texts + getU16(p + kWindowsDirectoryStartOffset));
    std::printf("  service pack     %s\n", texts + getU16(p + kServicePackStartOffset));
}

int listAndSnapshot(int argc, char** argv) {
    std::string path = hostside::moduleBesideExecutable();
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--module") == 0) path = argv[i + 1];
    }
    LoadedModule module(path);
    if (!module.loaded()) {
        std::fprintf(stderr, "cannot load module %s: %s\n", path.c_str(), module.error().c_str());
        return 2;
    }
    ModuleApi api;
    std::string missing;
    if (!api.bind(module, missing)) {
        std::fprintf(stderr, "module %s lacks export %s\n", path.c_str(), missing.c_str());
        return 2;
    }
    unsigned count = api.NumGatherers();
    for (unsigned i = 0; i < count; ++i) {
        api.Init(i);
        api.Update(i, 0, 0);
        uint32_t length = api.GetDataBufLen(i, 0, 0);
        std::vector<uint8_t> buffer(length);
        if (length != 0) api.FillDataBuf(i, buffer.data(), 0, 0);
        std::printf("%u  %-20s packet 0x%08X  %u bytes\n", i, api.Name(i), api.GetUniquePacketID(i), length);
        if (api.GetUniquePacketID(i) == win32data::kPacketId) printWin32Data(buffer);
    }
    return 0;
}

}  // namespace

int runGatherers(int argc, char** argv) { return listAndSnapshot(argc, argv); }
int runSnapshot(int argc, char** argv) { return listAndSnapshot(argc, argv); }
int runCollect(int argc, char** argv) { return listAndSnapshot(argc, argv); }

int runPublish(int, char**) {
    std::fprintf(stderr, "gadr publish: not available yet\n");
    return 2;
}

}  // namespace gadr::tool
