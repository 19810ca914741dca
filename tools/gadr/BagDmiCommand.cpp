// "gadr bag dmi FILE [--json]": the DMI records of a bag file, read as it
// stands and never changed.
#include <cstdio>

#include "tools/gadr/CommandLine.h"
#include "tools/gadr/Commands.h"
#include "tools/gadr/DmiView.h"
#include "tools/gadr/JsonWriter.h"

namespace gadr::tool {

namespace {

// Shows a bag file's records decoded as DMI: runBagDmi has readDmiBag fill a DmiBagView, then
// passes it to printDmiBag for text or writeDmiBag for JSON. Decoding and layout belong to those
// helpers; the choice of output and the exit status are settled here.
constexpr OptionSpec kJsonOption = {"--json", false};

const char kHelp[] =
    "usage: gadr bag dmi FILE [--json]\n\n"
    "Decodes the records of the bag file FILE as DMI: for each group its rows by\n"
    "instance, with the expiry stamp and every attribute's id, type and value,\n"
    "and the group's row index as the chain it forms. The file is opened for\n"
    "reading, shared with other readers only, and never changed.\n\n"
    "An expiry stamp shows as \"never\", \"not stamped\" or a moment of the stamp's\n"
    "own clock, which counts every year as 360 days: YEAR day DAY hh:mm:ss, DAY\n"
    "counted from 0.\n\n"
    "Exit status 1 when a record is malformed (each one is reported), 2 when the\n"
    "file can't be read or is not a DMI bag file.\n\n"
    "  --json         one JSON document (docs/gadr-json.md)\n";

}  // namespace

int runBagDmi(int argc, char** argv) {
    CommandLine line("bag dmi", {kJsonOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) {
        std::fputs(kHelp, stdout);
        return kExitSuccess;
    }
    // Comes after the help test, so help needs no file.
    if (line.operands().size() != 1) return line.usageError("takes one bag file");
    DmiBagView view;
    std::string reason;
    // A file that can't be read as a DMI bag ends the run here, with nothing on standard output.
    if (!readDmiBag(line.operands()[0], view, reason)) return line.failure(reason);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        writeDmiBag(json, view);
        std::fputs(json.text().c_str(), stdout);
    } else {
        printDmiBag(stdout, view);
    }
    // The view is printed before it is judged, so a damaged file still shows its contents.
    return view.sound() ? kExitSuccess : kExitFinding;
}

}  // namespace gadr::tool
