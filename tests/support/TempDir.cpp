/*
 * Gives a test a randomly named directory that lives as long as its TempDir object, and helpers
 * that read and write whole files. The helpers use binary mode, so bytes reach the test and the
 * disk without line-end translation.
 */
#include "tests/support/TempDir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace gadr::testing {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

// The loop ends only when a directory has been made, so the parent must exist and be writable.
TempDir::TempDir(const std::string& parent) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        fs::path candidate = fs::path(parent) / ("gadr-" + std::to_string(random() % 1000000000));
        std::error_code error;
        // create_directory returns false for a name already taken, which leads to another draw; an
        // existing directory is never adopted, and so never deleted by the destructor.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing filesystem_error out of the
    // destructor.
    fs::remove_all(path_, error);
}

std::string TempDir::file(const std::string& name) const { return (fs::path(path_) / name).string(); }

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> readFileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string line;
    // A line is added at its '\n', so "a\r\n\r\nb\n" gives "a", an empty line and "b".
    for (char c : readFileBytes(path)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    return lines;
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace gadr::testing
