// Where the module puts its bag file for this run of the tool. The module
// reads the directory from the "DMIPATH" registry value on every publishing
// call; the tool sets that value before it loads the module: on the Linux leg
// through the registry stand-in, the process's environment variable DMIPATH; on
// the Windows leg in the machine's registry, where it restores the value as it
// found it when it is done, so that a host installed on the machine keeps its
// own bag file location.
#pragma once

#include <memory>
#include <string>

namespace gadr::tool {

class BagDirectory {
public:
    BagDirectory();
    ~BagDirectory();
    BagDirectory(const BagDirectory&) = delete;
    BagDirectory& operator=(const BagDirectory&) = delete;

    // Creates the directory if it is missing and makes it the module's bag file
    // directory. False with the reason when it can't be made or set.
    bool point(const std::string& directory, std::string& error);

    // The directory as an absolute path, empty until point() succeeded.
    const std::string& directory() const { return directory_; }
    // The bag file in that directory; before point(), where the module's
    // setting puts it as the tool found the setting (the module's own rules:
    // the DMIPATH value, else its fallbacks), made absolute.
    std::string bagFilePath() const;

    // The setting as the tool found it, for putting it back.
    struct Saved;

private:
    std::string directory_;
    std::unique_ptr<Saved> saved_;
};

// The bag file's name, which the module joins to the directory.
extern const char kBagFileName[];

}  // namespace gadr::tool
