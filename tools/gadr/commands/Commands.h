// The commands of the gadr tool. Each takes the arguments after its own name
// and returns the process's exit status: 0 success, 1 a finding (e.g. a bag
// file that is not sound), 2 bad usage or an input that can't be read.
#pragma once

namespace gadr::tool {

// Host commands: load the module like a host and call its exports.
int runGatherers(int argc, char** argv);
int runSnapshot(int argc, char** argv);
int runPublish(int argc, char** argv);
int runCollect(int argc, char** argv);

// "--version": the tool's version and the module's, in
// tools/gadr/commands/VersionCommand.cpp; toolVersion is the one the build configured.
int runVersion(int argc, char** argv, const char* toolVersion);

// Bag file commands: "bag dump|check|run|dmi|diff", one a file.
int runBag(int argc, char** argv);
int runBagDump(int argc, char** argv);
int runBagCheck(int argc, char** argv);
// "bag run": an op script through the store, in tools/gadr/commands/BagRunCommand.cpp.
int runBagRun(int argc, char** argv);
// "bag dmi": the DMI view of a bag file, in tools/gadr/commands/BagDmiCommand.cpp.
int runBagDmi(int argc, char** argv);
// "bag diff": two DMI bag files compared, in tools/gadr/commands/BagDiffCommand.cpp.
int runBagDiff(int argc, char** argv);

}  // namespace gadr::tool
