#include "tools/gadr/output/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/gadr/commands/CommandLine.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace gadr::tool {

namespace {

struct WriteFailure {
    bool noted = false;
    bool reported = false;
    int error = 0;
    bool toPipe = false;
};

WriteFailure failure;

bool outputIsPipe() {
#if defined(_WIN32)
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
#else
    return false;
#endif
}

void noteFailure() {
    if (failure.noted) return;
    failure.noted = true;
    failure.error = errno;
    failure.toPipe = outputIsPipe();
}

// The Windows leg's C library knows no EPIPE for the system's "the pipe is
// being closed" and says EINVAL, which a write to a pipe has no other cause for.
bool readerWentAway(const WriteFailure& f) { return f.error == EPIPE || (f.toPipe && f.error == EINVAL); }

}  // namespace

void endReport() {
    if (failure.noted) return;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) noteFailure();
}

int finishOutput(const std::string& program, int status) {
    endReport();
    // Reported once, by the innermost caller, which knows the command.
    if (!failure.noted || failure.reported || readerWentAway(failure)) return status;
    failure.reported = true;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program.c_str(),
                 failure.error != 0 ? std::strerror(failure.error) : "a write failed");
    return kExitUsage;
}

}  // namespace gadr::tool
