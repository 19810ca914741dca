// gadr: drives the module the way a host does and reads what it published.
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/output/StandardOutput.h"

int main(int argc, char** argv) {
    // A report that did not reach its reader whole (a full disk) is no
    // success; a command's own output is judged, and named, as it ends.
    return gadr::tool::finishOutput("gadr", gadr::tool::runProgram(argc, argv));
}
