#include "tools/gadr/decoders/StandardInput.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "tools/gadr/output/SystemErrors.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace gadr::tool {

const char kStandardInput[] = "-";

namespace {

constexpr size_t kChunk = 64 * 1024;

}  // namespace

bool readWhole(const std::string& path) {
    if (path == kStandardInput) return true;
    std::error_code failure;
    std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path), failure);
    return !failure && (std::filesystem::is_fifo(status) || std::filesystem::is_character_file(status));
}

std::string inputName(const std::string& path) { return path == kStandardInput ? "standard input" : path; }

bool readAll(const std::string& path, uint64_t largest, std::vector<uint8_t>& bytes, std::string& error) {
    bool standard = path == kStandardInput;
    std::FILE* in = standard ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot open " + path + ": " + errnoText(errno);
        return false;
    }
#if defined(_WIN32)
    // The bytes as they are, not text with its line ends translated.
    if (standard) _setmode(_fileno(stdin), _O_BINARY);
#endif
    bytes.clear();
    bool tooLong = false;
    try {
        for (;;) {
            size_t had = bytes.size();
            bytes.resize(had + kChunk);
            size_t got = std::fread(bytes.data() + had, 1, kChunk, in);
            bytes.resize(had + got);
            if (got < kChunk) break;
            if (bytes.size() > largest) {
                tooLong = true;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory reading " + inputName(path);
        if (!standard) std::fclose(in);
        return false;
    }
    int readError = std::ferror(in) ? errno : 0;
    if (!standard) std::fclose(in);
    if (readError != 0) {
        error = "cannot read " + inputName(path) + ": " + errnoText(readError);
        return false;
    }
    if (tooLong || bytes.size() > largest) {
        error = inputName(path) + " holds more than " + std::to_string(largest) + " bytes";
        return false;
    }
    return true;
}

}  // namespace gadr::tool
