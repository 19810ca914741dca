// Standard output as the reports reach it. A write that fails is remembered
// with the system's reason while that is still known (later calls, the
// module's unloading among them, overwrite it), and once a command is done a
// report that did not reach its reader whole is an error, named with the
// command. A reader that closed its pipe before the end (gadr ... | head) is
// no error to report: it has what it wanted, and the status is the command's.
#pragma once

#include <string>

namespace gadr::tool {

// Flushes standard output at the end of a report and notes why, when that or
// an earlier write failed.
void endReport();

// The exit status once standard output is flushed: kExitUsage after reporting
// "PROGRAM: cannot write standard output: REASON" (PROGRAM "gadr COMMAND", or
// "gadr" for the program's own output) when a write failed, else status. A
// closed pipe leaves status as it is, unreported.
int finishOutput(const std::string& program, int status);

}  // namespace gadr::tool
