// The bag file's lock: one unnamed platform mutex, which the owning thread may
// take again while it holds it, so that store operations can call one another.
// When the mutex cannot be made the store runs unlocked.
#pragma once

#include <memory>

#include "os/FileSystem.h"

namespace gadr {

class Mutex {
public:
    // The mutex comes from the store's file system.
    explicit Mutex(FileSystem& fileSystem);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without time limit; does nothing without a mutex.
    void lock();
    void unlock();

private:
    std::unique_ptr<OsMutex> handle_;
};

// Holds a Mutex for the length of a scope, so that every way out releases it.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace gadr
