// A fresh directory for one test, removed with everything in it at scope exit.
#pragma once

#include <string>
#include <vector>

namespace gadr::testing {

class TempDir {
public:
    TempDir();
    // A fresh directory inside `parent`, an existing directory.
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory, in the form the module's own paths take on this leg.
    const std::string& path() const { return path_; }
    // A file inside it.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// The whole content of a file; empty when it can't be read.
std::string readFileBytes(const std::string& path);
// The file's lines, without their line ends ("\n" or "\r\n").
std::vector<std::string> readFileLines(const std::string& path);
bool fileExists(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

}  // namespace gadr::testing
