// "gadr bag SUBCOMMAND": bag files read, driven and compared without the
// module, one subcommand a file (BagDumpCommand.cpp, BagCheckCommand.cpp,
// BagRunCommand.cpp, BagDmiCommand.cpp, BagDiffCommand.cpp).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/commands/Commands.h"

namespace gadr::tool {

namespace {

const char kBagHelp[] =
    "usage: gadr bag SUBCOMMAND FILE... [OPTIONS]\n\n"
    "Reads or drives a bag file without the module:\n\n"
    "  dump FILE [--json]        the header, the index chain and the records of a bag file\n"
    "  check FILE [--json]       the bag file format's invariants\n"
    "  run FILE [--entries N] [--max-size N]\n"
    "                            an op script through the store\n"
    "  dmi FILE [--json] [--group N]... [--quiet]\n"
    "                            the DMI groups, rows and row indexes of a bag file\n"
    "  diff A B [--json]         what differs between two DMI bag files\n\n"
    "'gadr bag SUBCOMMAND --help' describes one.\n";

struct Subcommand {
    const char* name;
    int (*run)(int, char**);
};

const Subcommand kSubcommands[] = {
    {"dump", runBagDump}, {"check", runBagCheck}, {"run", runBagRun}, {"dmi", runBagDmi}, {"diff", runBagDiff},
};

// Whether --help or -h comes among the arguments, before any "--".
bool helpAmong(int argc, char** argv) {
    for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

}  // namespace

int runBag(int argc, char** argv) {
    CommandLine line("bag", {});
    if (argc >= 1) {
        for (const Subcommand& s : kSubcommands) {
            if (std::strcmp(argv[0], s.name) == 0) return s.run(argc - 1, argv + 1);
        }
    }
    // Help asked for wins over a subcommand that is missing or unknown.
    if (helpAmong(argc, argv)) {
        std::fputs(kBagHelp, stdout);
        return kExitSuccess;
    }
    if (argc < 1) return line.usageError("needs a subcommand: dump, check, run, dmi or diff");
    return line.usageError(std::string("unknown subcommand '") + argv[0] + "'");
}

}  // namespace gadr::tool
