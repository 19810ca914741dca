// A second process of the running test program, for tests that need two
// processes on one file: on the Linux leg a fork that runs the entry function
// directly, on Windows this program started again with CreateProcess and the
// flag that makes its main run the same entry function, so that the two
// processes meet the file only through the system's real share modes.
#pragma once

#include <string>
#include <vector>

namespace gadr::testing {

class ChildProcess {
public:
    using Entry = int (*)(int argc, char** argv);

    // Starts the child. On Windows it is this program run with `flag` and then
    // `arguments` (main must hand those to `entry`); on the Linux leg a fork
    // that calls entry(arguments) and exits with its result.
    ChildProcess(const char* flag, Entry entry, const std::vector<std::string>& arguments);
    // Waits for the child if it was not waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    // Waits for the child to end: its exit status, or -1 when it did not start
    // or did not end normally.
    int wait();

private:
    bool started_ = false;
    bool waited_ = false;
    int status_ = -1;
#if defined(_WIN32)
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
};

}  // namespace gadr::testing
