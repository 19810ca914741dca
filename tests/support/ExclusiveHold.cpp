/*
 * Keeps a file locked from constructor to destructor. Outside Windows a forked child takes the
 * lock, reports the outcome through one pipe and then blocks on the other; the constructor waits
 * for the report, so held() is settled when it returns.
 */
#include "tests/support/ExclusiveHold.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace gadr::testing {

#if defined(_WIN32)

ExclusiveHold::ExclusiveHold(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    held_ = h != INVALID_HANDLE_VALUE;
    if (held_) handle_ = h;
}

ExclusiveHold::~ExclusiveHold() {
    if (held_) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

ExclusiveHold::ExclusiveHold(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        close(ready[0]);
        // If the child kept this end open, its read below would never see the parent close the
        // pipe.
        close(release[1]);
        int fd = open(path.c_str(), O_RDWR);
        char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        char ignored;
        (void)!read(release[0], &ignored, 1);  // until the parent closes its end
        _exit(0);
    }
    // With this copy closed, a child that dies before reporting gives end of file, and held_ stays
    // false.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 0;
    held_ = child_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
}

ExclusiveHold::~ExclusiveHold() {
    if (release_ >= 0) close(release_);
    // Waits until the child is gone, and its lock with it.
    if (child_ > 0) waitpid(child_, nullptr, 0);
}

#endif

bool canHoldExclusively(const std::string& path) { return ExclusiveHold(path).held(); }

}  // namespace gadr::testing
