// The readers of "gadr bag dump" and "gadr bag check": any bytes as a bag
// file, read as it stands, checked, and printed as text and as JSON, the
// output thrown away.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/MemoryFileSystem.h"
#include "tools/baginspect/BagInspector.h"
#include "tools/gadr/output/BagDump.h"

namespace {

constexpr char kPath[] = "FUZZ.BAG";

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
    fs.setFile(kPath, gadr::testing::Bytes(data, data + size));
    gadr::OsStatus status;
    std::unique_ptr<gadr::File> file = fs.openExisting(kPath, gadr::FileAccess::Read, gadr::FileShare::Read, status);
    gadr::baginspect::BagView view;
    std::string reason;
    if (!file || !gadr::baginspect::readBag(*file, 0, view, reason)) return 0;
    gadr::baginspect::checkBag(view);
    gadr::tool::printBagText(discard(), kPath, view);
    gadr::tool::printBagJson(discard(), kPath, view);
    return 0;
}
