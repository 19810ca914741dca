#include "tools/gadr/output/SystemErrors.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace gadr::tool {

std::string systemText(const OsStatus& status) {
    char text[256];
    describeOsStatus(status, text, sizeof text);
    return text;
}

std::string errnoText(int error) { return std::strerror(error); }

bool isDirectory(const std::string& path) {
    std::error_code failure;
    return std::filesystem::is_directory(std::filesystem::path(path), failure);
}

bool isRegularFile(const std::string& path) {
    std::error_code failure;
    return std::filesystem::is_regular_file(std::filesystem::path(path), failure);
}

std::string openFailure(const std::string& path, const OsStatus& status) {
    if (isDirectory(path)) return path + " is a directory";
    return "cannot open " + path + ": " + systemText(status);
}

}  // namespace gadr::tool
