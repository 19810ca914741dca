// gadr: drives the module the way a host does and reads what it published.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/gadr/commands/Commands.h"

int main(int argc, char** argv) {
    int status = gadr::tool::runProgram(argc, argv);
    // A report that did not reach its reader whole (a full disk, a closed
    // pipe) is no success.
    bool flushed = std::fflush(stdout) == 0;
    int error = errno;
    if (!flushed || std::ferror(stdout)) {
        std::fprintf(stderr, "gadr: cannot write standard output: %s\n",
                     flushed ? "an earlier write failed" : std::strerror(error));
        return gadr::tool::kExitUsage;
    }
    return status;
}
