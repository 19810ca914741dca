// A mutex that stays in the process, for tests over the in-memory files: the
// platform's own is a kernel object, and under Wine each of the many nested
// locks of a store operation is a round trip to the Wine server.
#pragma once

#include <memory>

#include "os/Os.h"
#include "tests/support/ForwardingOs.h"

namespace gadr::testing {

// A recursive mutex of this process, not owned.
std::unique_ptr<OsMutex> makeInProcessMutex();

// Everything forwarded but the mutexes, which are in-process ones.
class InProcessMutexOs : public ForwardingOs {
public:
    using ForwardingOs::ForwardingOs;
    std::unique_ptr<OsMutex> createMutex() override { return makeInProcessMutex(); }
};

}  // namespace gadr::testing
