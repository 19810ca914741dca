#include "tools/gadr/output/SystemErrors.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/gadr/output/StoreStatus.h"

namespace gadr::tool {

std::string errnoText(int error) { return std::strerror(error); }

bool isDirectory(const std::string& path) {
    std::error_code failure;
    // The error_code overload reports failure without throwing, so a path that is missing or can't
    // be examined counts as false.
    return std::filesystem::is_directory(std::filesystem::path(path), failure);
}

bool isRegularFile(const std::string& path) {
    std::error_code failure;
    return std::filesystem::is_regular_file(std::filesystem::path(path), failure);
}

bool nameTaken(const std::string& path) {
    std::error_code failure;
    return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(path), failure));
}

std::string openFailure(const std::string& path, const OsStatus& status) {
    // Checked first, so a directory is named as such whatever reason the status holds.
    if (isDirectory(path)) return path + " is a directory";
    return "cannot open " + path + ": " + systemReason(status);
}

}  // namespace gadr::tool
