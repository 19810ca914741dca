// gadr: drives the module the way a host does and shows what it reports.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "gatherers/Win32Data.h"
#include "tools/hostside/ModuleApi.h"

using gadr::hostside::LoadedModule;
using gadr::hostside::ModuleApi;

namespace {

void printWin32Data(const std::vector<uint8_t>& b) {
    using namespace gadr::win32data;
    if (b.size() < kEmptyBufferSize) return;
    const uint8_t* p = b.data();
    std::printf("  version          %u.%u build %u, platform %u\n", gadr::getU32(p + kMajorVersionOffset),
                gadr::getU32(p + kMinorVersionOffset), gadr::getU32(p + kBuildNumberOffset),
                gadr::getU32(p + kPlatformIdOffset));
    std::printf("  page file        %u of %u bytes available\n", gadr::getU32(p + kAvailablePageFileOffset),
                gadr::getU32(p + kTotalPageFileOffset));
    std::printf("  screen           %u x %u\n", gadr::getU32(p + kScreenWidthOffset),
                gadr::getU32(p + kScreenHeightOffset));
    const char* texts = reinterpret_cast<const char*>(p + kTextsOffset);
    std::printf("  system dir       %s\n", texts);
    std::printf("  windows dir      %s\n", texts + gadr::getU16(p + kWindowsDirectoryStartOffset));
    std::printf("  service pack     %s\n", texts + gadr::getU16(p + kServicePackStartOffset));
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = gadr::hostside::moduleBesideExecutable();
    for (int i = 1; i + 1 < argc; ++i) {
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
        if (api.GetUniquePacketID(i) == gadr::win32data::kPacketId) printWin32Data(buffer);
    }
    return 0;
}
