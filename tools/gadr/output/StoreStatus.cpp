#include "tools/gadr/output/StoreStatus.h"

#include "bagfile/BagStatusText.h"

namespace gadr::tool {

namespace {

// Room for the longest path the tool is given, and the reason after it.
constexpr uint32_t kTextSize = 8192;

}  // namespace

std::string systemReason(const OsStatus& status) {
    char text[kTextSize];
    describeSystemReason(status, text, sizeof text);
    return text;
}

std::string systemWords(const OsStatus& status) {
    char text[kTextSize];
    describeOsStatus(status, text, sizeof text);
    return text;
}

std::string describeBagStatus(const BagStatus& status, const std::string& path, bool fileExisted) {
    char text[kTextSize];
    gadr::describeBagStatus(status, path.c_str(), fileExisted, text, sizeof text);
    return text;
}

std::string describeInPlace(const BagStatus& status, const std::string& path) {
    char text[kTextSize];
    gadr::describeInPlace(status, path.c_str(), text, sizeof text);
    return text;
}

}  // namespace gadr::tool
