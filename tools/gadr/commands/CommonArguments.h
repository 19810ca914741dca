// What several commands take, options and operand rules, each described once.
#pragma once

#include "tools/gadr/commands/Command.h"
#include "tools/gadr/commands/CommandLine.h"

namespace gadr::tool {

inline const OptionSpec kJsonOption = {"--json", 0, nullptr, "one JSON document (docs/gadr-json.md)", &Options::json};

// The text report's environment list whole.
inline const OptionSpec kAllOption = {"--all", 0, nullptr,
                                      "show every string of the environment list (the text report\n"
                                      "shows the first 4 and how many more; --json holds them all)",
                                      &Options::all};

// The module the host commands load.
inline const OptionSpec kModuleOption = {"--module", 0, "PATH",
                                         "the module to load (default: the one built beside gadr);\n"
                                         "a name without a directory is one in the current directory",
                                         &Options::module};

// Where the host commands that publish have the module put its bag file.
inline const OptionSpec kDirOption = {"--dir", 0, "DIR",
                                      "put the bag file TRDXDMI.BAG in DIR (made absolute, created\n"
                                      "if missing) by setting the module's DMIPATH setting to DIR\n"
                                      "for this run; without it the bag file goes where the\n"
                                      "setting already puts it (on Linux the environment variable\n"
                                      "DMIPATH, on Windows the registry value under\n"
                                      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvath\\Ombrisk\\Parameters, and\n"
                                      "the module's fallbacks when it is not set), which the report\n"
                                      "names",
                                      &Options::dir};

// Which store a bag file is read for: the DMI store's, unless one of these
// names another (decimal or 0x hex) or any.
constexpr NumberKind kMagicKind = {"a magic number", "magic", 0, 0xFFFFFFFF, "0 to 4294967295"};
inline const OptionSpec kMagicOption = {"--magic",
                                        0,
                                        "N",
                                        "FILE is the bag file of another store, whose magic is N\n"
                                        "(decimal or 0x hex): its records are not judged as DMI ones",
                                        &Options::magic,
                                        &kMagicKind};
inline const OptionSpec kAnyMagicOption = {"--any-magic", 0, nullptr,
                                           "FILE is the bag file of any store, whatever its magic: its\n"
                                           "records are not judged as DMI ones",
                                           &Options::anyMagic};

// The operand rules that several commands share.
constexpr Operands kNoOperands = {0, 0, "takes no operands"};
constexpr Operands kOneBagFile = {1, 1, "takes one bag file", "FILE", "the bag file; - reads it from standard input"};
// Gatherers by index, or "all"; parseGathererSelection checks them.
constexpr Operands kGathererIndexes = {0, kAnyNumber, nullptr, "INDEX...", "gatherers by index (default: all)"};

}  // namespace gadr::tool
