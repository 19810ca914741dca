/*
 * Implements OsMutex with a std::recursive_mutex, so a thread may lock again what it holds, given
 * one unlock per lock.
 */
#include "tests/support/InProcessMutex.h"

#include <mutex>

namespace gadr::testing {

namespace {

class InProcessMutex final : public OsMutex {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace

std::unique_ptr<OsMutex> makeInProcessMutex() { return std::make_unique<InProcessMutex>(); }

}  // namespace gadr::testing
