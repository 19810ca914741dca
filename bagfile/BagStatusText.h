// The store's answers in words, for whoever tells them: the module, in what it
// reports of a publication, and the tool. What failed, on which file, and the
// system's own reason where the system refused. Each text is at most size - 1
// characters and a NUL.
#pragma once

#include <cstdint>

#include "bagfile/BagStatus.h"
#include "os/OsStatus.h"

namespace gadr {

// What a file that another process holds is said to be, in place of the
// system's words ("Resource temporarily unavailable"), which say neither who
// nor what to do.
extern const char kHeldByAnother[];

// Why the system refused: its own words, but kHeldByAnother for a file that
// another open holds.
void describeSystemReason(const OsStatus& status, char* buf, uint32_t size);

// Why the store did not do what was asked of it on the bag file at `path`,
// e.g. "cannot create a new file beside x.bag: Permission denied; the file is
// as it was" (or, where there was no file before, "; no file was made").
void describeBagStatus(const BagStatus& status, const char* path, bool fileExisted, char* buf, uint32_t size);

// Why a commit that was done wrote into the bag file at `path` itself instead
// of replacing it; empty when it did not.
void describeInPlace(const BagStatus& status, const char* path, char* buf, uint32_t size);

}  // namespace gadr
