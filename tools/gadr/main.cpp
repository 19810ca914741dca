// gadr: drives the module the way a host does and reads what it published.
#include <cstdio>
#include <cstring>

#include "tools/gadr/Commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* summary;
};

const Command kCommands[] = {
    {"gatherers", gadr::tool::runGatherers, "list the module's gatherers"},
    {"snapshot", gadr::tool::runSnapshot, "take snapshots and decode the data buffers"},
    {"publish", gadr::tool::runPublish, "publish DMI data into the bag file"},
    {"collect", gadr::tool::runCollect, "the whole job: every snapshot, publishing, the DMI view"},
    {"bag", gadr::tool::runBag, "inspect or drive a bag file (dump, check, run, dmi)"},
};

void usage(std::FILE* out) {
    std::fprintf(out, "usage: gadr COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'gadr COMMAND --help' describes one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(stdout);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "gadr: unknown command '%s' (see 'gadr --help')\n", argv[1]);
    return 2;
}
