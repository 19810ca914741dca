// The store's and the system's answers in words (bagfile/BagStatusText.h), as
// the tool's messages take them.
#pragma once

#include <string>

#include "bagfile/BagStatus.h"
#include "os/OsStatus.h"

namespace gadr::tool {

// Why the system refused: its own words for a failure ("No space left on
// device"), but for a file another process holds, kHeldByAnother.
std::string systemReason(const OsStatus& status);
// The system's own words, whatever the failure.
std::string systemWords(const OsStatus& status);

// Why the store did not do what was asked of it on the bag file at `path`,
// e.g. "cannot create a new file beside x.bag: Permission denied; the file is
// as it was" (or, where there was no file, "; no file was made").
std::string describeBagStatus(const BagStatus& status, const std::string& path, bool fileExisted = true);

// Why a commit that was done wrote into the bag file at `path` itself
// instead of replacing it; empty when it did not.
std::string describeInPlace(const BagStatus& status, const std::string& path);

}  // namespace gadr::tool
