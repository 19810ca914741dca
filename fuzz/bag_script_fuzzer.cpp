// The op script reader of "gadr bag run": any bytes as a script, run through a
// store on the in-memory file double (two entries per block, so that scripts
// soon reach a chain of blocks), the output thrown away.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "bagfile/BagFile.h"
#include "tests/support/MemoryFileSystem.h"
#include "tools/gadr/commands/BagScript.h"

namespace {

constexpr char kPath[] = "FUZZ.BAG";
constexpr uint32_t kEntriesPerBlock = 2;

std::FILE* discard() {
#if defined(_WIN32)
    static std::FILE* sink = std::fopen("NUL", "w");
#else
    static std::FILE* sink = std::fopen("/dev/null", "w");
#endif
    return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gadr::testing::MemoryFileSystem fs;
    gadr::BagFileOptions options;
    options.fileSystem = &fs;
    options.entriesPerBlock = kEntriesPerBlock;
    gadr::BagFile store(kPath, options);
    std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    gadr::tool::runBagScript(store, script, discard(), error);
    return 0;
}
