// "gadr bag SUBCOMMAND": bag files read, driven and compared without the
// module, one subcommand a file (BagDumpCommand.cpp, BagCheckCommand.cpp,
// BagRunCommand.cpp, BagDmiCommand.cpp, BagDiffCommand.cpp).
#include "tools/gadr/commands/Commands.h"

namespace gadr::tool {

const Command kBagCommand = {
    "bag",
    "bag files without the module",
    {"SUBCOMMAND FILE... [OPTIONS]"},
    "Reads or drives a bag file without the module:\n",
    {},
    {},
    nullptr,
    {&kBagDumpCommand, &kBagCheckCommand, &kBagRunCommand, &kBagDmiCommand, &kBagDiffCommand},
};

}  // namespace gadr::tool
