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

namespace gadr::tool {

namespace {

constexpr NumberKind kGroupId = {"a group id", "group id", 0, 0xFFFF, "0 to 65535"};
inline const OptionSpec kGroupOption = {"--group",
                                        'g',
                                        "N[,N...]",
                                        "only group N (decimal or 0x hex), or the groups listed;\n"
                                        "may be given more than once",
                                        &Options::groups,
                                        &kGroupId};
inline const OptionSpec kQuietOption = {"--quiet", 'q', nullptr,
                                        "only the rows' values, one \"name: value\" line each, texts\n"
                                        "unquoted, and the problems found: no keys, lengths, stamps\n"
                                        "or row indexes (the text report only)",
                                        &Options::quiet};

struct DmiReport {
    DmiBagView view;
    bool quiet = false;
};

void printView(std::FILE* out, const DmiReport& r) {
    if (r.quiet) {
        printDmiBagQuiet(out, r.view);
    } else {
        printDmiBag(out, r.view);
    }
}

void writeView(JsonWriter& json, const DmiReport& r) { writeDmiBag(json, r.view); }

Result runBagDmi(const Call& call) {
    const Options& o = call.options;
    if (o.quiet && o.json) return Result::usage("--quiet is for the text report, not --json");
    DmiReport r;
    std::string reason;
    if (!readDmiBag(o.operands[0], r.view, reason)) return Result::failure(reason);
    keepGroups(r.view, std::vector<uint16_t>(o.groups.begin(), o.groups.end()));
    r.quiet = o.quiet;
    int status = r.view.sound() ? kExitSuccess : kExitFinding;
    return Result::reported(makeReport(std::move(r), printView, writeView), status);
}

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
    {&kJsonOption, &kGroupOption, &kQuietOption},
    runBagDmi,
};

}  // namespace gadr::tool
