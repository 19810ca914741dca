// One run of a program as its own process, measured from outside as a user
// waits for it: the time on the wall from the start to the end of the
// process, its CPU time as the kernel accounts it, and the bytes it handed to
// write calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gadr::processcost {

struct RunCost {
    double wallMicroseconds = 0;
    double cpuMicroseconds = 0;  // user and system
    uint64_t bytesWritten = 0;   // wchar of /proc/PID/io, read before the process is reaped
};

struct Invocation {
    std::vector<std::string> arguments;    // the program first
    std::vector<std::string> environment;  // NAME=VALUE, the whole environment
    std::string input;                     // the file on standard input; empty for /dev/null
    std::string errors;                    // the file that takes standard error
};

// Runs the program to its end, standard output to /dev/null. False, with why
// in problem, when it could not be started or did not exit with status 0.
bool runMeasured(const Invocation& run, RunCost& cost, std::string& problem);

}  // namespace gadr::processcost
