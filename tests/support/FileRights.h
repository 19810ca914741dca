// A file's rights as the Windows leg's tests read them.
#pragma once

#if defined(_WIN32)

#include <string>

namespace gadr::testing {

// The file's DACL as SDDL text, or why it could not be read. Reading a file's
// security needs no access its sharing could refuse.
std::string daclOf(const std::string& path);

}  // namespace gadr::testing

#endif
