#include "bagfile/Mutex.h"

namespace gadr {

Mutex::Mutex(FileSystem& fileSystem) : handle_(fileSystem.createMutex()) {}

Mutex::~Mutex() = default;

void Mutex::lock() {
    if (handle_) handle_->lock();
}

void Mutex::unlock() {
    if (handle_) handle_->unlock();
}

}  // namespace gadr
