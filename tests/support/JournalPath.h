// Telling a journal's path from others, for the doubles that treat the
// journal apart from the bag file.
#pragma once

#include <cstring>
#include <string>

#include "bagfile/Journal.h"

namespace gadr::testing {

inline bool isJournalPath(const std::string& path) {
    size_t suffix = std::strlen(kJournalSuffix);
    return path.size() > suffix && path.compare(path.size() - suffix, suffix, kJournalSuffix) == 0;
}

}  // namespace gadr::testing
