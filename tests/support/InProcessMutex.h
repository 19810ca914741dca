// A mutex that stays in the process, for tests over the in-memory files: the
// platform's own is a kernel object, and under Wine each of the many nested
// locks of a store operation is a round trip to the Wine server.
#pragma once

#include <memory>

#include "os/FileSystem.h"
#include "tests/support/ForwardingFileSystem.h"

namespace gadr::testing {

// A recursive mutex of this process, not owned.
std::unique_ptr<OsMutex> makeInProcessMutex();

// Everything forwarded but the mutexes, which are in-process ones.
class InProcessMutexFileSystem : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::unique_ptr<OsMutex> createMutex() override { return makeInProcessMutex(); }
};

}  // namespace gadr::testing
