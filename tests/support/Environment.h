// Setting the test process's environment on both legs, for the stand-ins'
// settings (read when the module calls them).
#pragma once

#include <string>

namespace gadr::testing {

void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

}  // namespace gadr::testing
