// Points the module's bag file at a directory for the length of a scope, the
// way an operator would: through the "DMIPATH" registry value (on the Linux leg
// its stand-in, the environment variable DMIPATH). Restores the absence of the
// value afterwards.
#pragma once

#include <string>

namespace gadr::testing {

class DmiPathSetting {
public:
    explicit DmiPathSetting(const std::string& directory);
    ~DmiPathSetting();
    DmiPathSetting(const DmiPathSetting&) = delete;
    DmiPathSetting& operator=(const DmiPathSetting&) = delete;
};

}  // namespace gadr::testing
