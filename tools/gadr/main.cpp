// gadr: drives the module the way a host does and reads what it published.
#include <csignal>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/output/StandardOutput.h"

int main(int argc, char** argv) {
#if defined(SIGPIPE)
    // A reader that closes the pipe early (gadr ... | head) has what it
    // wanted: the tool's writes fail, and its exit status is the command's
    // own, not that of a signal (which `set -o pipefail` would take for a
    // failure).
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // A report that did not reach its reader whole (a full disk) is no
    // success; a command's own output is judged, and named, as it ends.
    return gadr::tool::finishOutput("gadr", gadr::tool::runProgram(argc, argv));
}
