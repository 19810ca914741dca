// "gadr bag SUBCOMMAND": bag files read, driven, compared and recovered
// without the module, one subcommand a file (BagDumpCommand.cpp, BagCheckCommand.cpp,
// BagRunCommand.cpp, BagDmiCommand.cpp, BagDiffCommand.cpp,
// BagRecoverCommand.cpp).
#include "tools/gadr/commands/Commands.h"

namespace gadr::tool {

const Command kBagCommand = {
    "bag",
    "bag files without the module",
    {"SUBCOMMAND FILE... [OPTIONS]"},
    "Reads, drives, compares or recovers bag files without the module:\n",
    {},
    {},
    nullptr,
    {&kBagDumpCommand, &kBagCheckCommand, &kBagRunCommand, &kBagDmiCommand, &kBagDiffCommand, &kBagRecoverCommand},
};

}  // namespace gadr::tool
