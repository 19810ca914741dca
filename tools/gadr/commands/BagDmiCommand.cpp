// "gadr bag dmi FILE [--json] [--group N,...] [--quiet]": the DMI records of a bag
// file, read as it stands and never changed.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/decoders/DmiView.h"
#include "tools/gadr/output/DmiViewReport.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/StandardOutput.h"

namespace gadr::tool {

namespace {

// Each use may carry a list and the option may be repeated; parseGroups joins them all.
constexpr OptionSpec kGroupOption = {"--group", "N[,N...]",
                                     "only group N (decimal or 0x hex), or the groups listed;\n"
                                     "may be given more than once",
                                     "-g", true};
constexpr OptionSpec kQuietOption = {"--quiet", nullptr,
                                     "only the rows' values, one \"name: value\" line each, texts\n"
                                     "unquoted, and the problems found: no keys, lengths, stamps\n"
                                     "or row indexes (the text report only)",
                                     "-q"};
// The upper limit is what lets parseGroups store the ids as uint16_t.
constexpr NumberKind kGroupId = {"a group id", "group id", 0xFFFF, "0 to 65535"};

// Declared ahead because the command table below points to it, while its definition follows
// further down.
int runBagDmi(const CommandLine& line);

}  // namespace

const Command kBagDmiCommand = {
    "dmi",
    "the DMI groups, rows and row indexes of a bag file",
    {"FILE [--json] [--group N[,N...]]... [--quiet]"},
    "Decodes the records of the bag file FILE as DMI: for each group its rows by\n"
    "instance, with the expiry stamp and every attribute's id, name (where the\n"
    "system knows it: the operating system group 3), type and value, and the\n"
    "group's row index as the chain it forms. The file is opened for reading,\n"
    "shared with other readers only, and never changed.\n\n"
    "An expiry stamp shows as \"never\", \"not stamped\" or a moment of the stamp's\n"
    "own clock, which counts every year as 360 days: YEAR day DAY hh:mm:ss, DAY\n"
    "counted from 0.\n\n"
    "Exit status 1 when a record is malformed (each one is reported), 2 when the\n"
    "file can't be read or is not a DMI bag file.\n",
    kOneBagFile,
    {kJsonOption, kGroupOption, kQuietOption},
    runBagDmi,
};

namespace {

// Collects the ids of every --group in the order given, repeated ones included; without the option
// the list stays empty. "3,0x10" gives 3 and 16. The first piece that is no group id ends the
// parsing, and the caller exits with kExitUsage.
bool parseGroups(const CommandLine& line, std::vector<uint16_t>& groupIds) {
    for (const std::string& list : line.values(kGroupOption.name)) {
        for (size_t start = 0;;) {
            size_t comma = list.find(',', start);
            // After a trailing comma start equals the list's size, which substr allows. The empty
            // piece goes to parseNumberOperand like any other.
            std::string text = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            uint32_t id = 0;
            if (!parseNumberOperand(line, text, kGroupId, id)) return false;
            groupIds.push_back(static_cast<uint16_t>(id));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return true;
}

int runBagDmi(const CommandLine& line) {
    std::vector<uint16_t> groupIds;
    if (!parseGroups(line, groupIds)) return kExitUsage;
    bool quiet = line.has(kQuietOption.name);
    // Options are checked before the file is opened, so a usage error is reported even when the
    // file can't be read.
    if (quiet && line.has(kJsonOption.name)) return line.usageError("--quiet is for the text report, not --json");
    DmiBagView view;
    std::string reason;
    if (!readDmiBag(line.operands()[0], view, reason)) return line.failure(reason);
    // Narrows the view before any output, so the JSON, quiet and full reports all show the same
    // groups. The exit status below is also taken from the view as it stands after this call.
    keepGroups(view, groupIds);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        writeDmiBag(json, view);
        json.print(stdout);
    } else if (quiet) {
        printDmiBagQuiet(stdout, view);
    } else {
        printDmiBag(stdout, view);
    }
    endReport();
    // Damage does not hold back the report: it is printed first, and only the exit status then
    // tells a sound file from one with findings.
    return view.sound() ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
