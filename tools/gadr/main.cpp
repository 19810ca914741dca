// gadr: drives the module the way a host does and reads what it published.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/commands/Commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int, char**);
};

const Command kCommands[] = {
    {"gatherers", gadr::tool::runGatherers}, {"snapshot", gadr::tool::runSnapshot}, {"publish", gadr::tool::runPublish},
    {"collect", gadr::tool::runCollect},     {"bag", gadr::tool::runBag},
};

// The overview. Its "commands:" list is also what the manual page is made
// from: each entry's name, then two spaces.
const char kHelp[] =
    "usage: gadr COMMAND [ARGS...]\n"
    "       gadr --version [--json] [--module PATH]\n"
    "       gadr --help\n\n"
    "Loads the gatherer module GADROSYS the way its host does, by path, binds its\n"
    "fifteen exports by name and calls them in the host's order: to take snapshots\n"
    "and decode the data buffers, to publish DMI data into the bag file\n"
    "TRDXDMI.BAG, and to read, check, drive and compare bag files.\n\n"
    "commands:\n"
    "  gatherers  index, name and packet identifier of every gatherer\n"
    "  snapshot   take snapshots and decode the data buffers, save or decode one\n"
    "  publish    publish DMI data into the bag file\n"
    "  collect    the whole job: every snapshot, publishing, the DMI view\n"
    "  bag dump   the header, the index chain and the records of a bag file\n"
    "  bag check  the bag file format's invariants\n"
    "  bag run    an op script through the store\n"
    "  bag dmi    the DMI groups, rows and row indexes of a bag file\n"
    "  bag diff   what differs between two DMI bag files\n\n"
    "Options of every command:\n"
    "  --help, -h     describe the command; nothing else is done\n"
    "  --NAME=VALUE   the same as --NAME VALUE\n"
    "  --             ends the options: every later argument is an operand\n"
    "  --module PATH  (host commands and --version) the module to load; default:\n"
    "                 the one built beside gadr\n\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a finding: a data buffer, bag file or DMI record that is not sound, a\n"
    "     bag file that publishing did not write, a put the store refused, two bag\n"
    "     files that differ; the report says what\n"
    "  2  bad usage, a module that can't be loaded or lacks an export, a directory\n"
    "     that can't be made, an input that can't be read, output that can't be\n"
    "     written\n"
    "Errors are one line on standard error: \"gadr COMMAND: what is wrong\".\n\n"
    "'gadr COMMAND --help' describes one command.\n";

bool isHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "gadr: needs a command (see 'gadr --help')\n");
        return gadr::tool::kExitUsage;
    }
    if (isHelp(argv[1])) {
        std::fputs(kHelp, stdout);
        return gadr::tool::kExitSuccess;
    }
    if (std::strcmp(argv[1], "--version") == 0) return gadr::tool::runVersion(argc - 2, argv + 2, GADR_VERSION);
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "gadr: unknown command '%s' (see 'gadr --help')\n", argv[1]);
    return gadr::tool::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    int status = dispatch(argc, argv);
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
