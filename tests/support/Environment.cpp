/*
 * Sets and removes variables of the running process through the C runtime of each platform.
 */
#include "tests/support/Environment.h"

#include <cstdlib>

namespace gadr::testing {

void setEnv(const std::string& name, const std::string& value) {
#if defined(_WIN32)
    _putenv((name + "=" + value).c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unsetEnv(const std::string& name) {
#if defined(_WIN32)
    // With nothing after the equals sign, _putenv removes the variable.
    _putenv((name + "=").c_str());
#else
    unsetenv(name.c_str());
#endif
}

}  // namespace gadr::testing
