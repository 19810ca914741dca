// "gadr gatherers": the module's gatherers as its exports name them.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/commands/HostCommands.h"
#include "tools/gadr/module/HostSession.h"
#include "tools/gadr/module/Snapshot.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/StandardOutput.h"
#include "tools/gadr/output/TextEscape.h"
#include "tools/gadr/output/TextTable.h"

namespace gadr::tool {

namespace {

// Declared ahead because kGatherersCommand takes its address, while the definition stays below
// beside its helpers.
int runGatherers(const CommandLine& line);

}  // namespace

// Commands.h declares this extern; without that declaration in view a const at namespace scope
// would be local to this file, and the command table could not link to it. kNoOperands makes
// runCommand refuse an operand with status 2 before runGatherers is reached.
const Command kGatherersCommand = {
    "gatherers",
    "index, name and packet identifier of every gatherer",
    {"[--json] [--module PATH]"},
    "Lists the module's gatherers: index, name and packet identifier, as\n"
    "GADR_NumGatherers, GADR_Name and GADR_GetUniquePacketID give them.\n",
    kNoOperands,
    {kJsonOption, kModuleOption},
    runGatherers,
};

namespace {

struct Gatherer {
    uint32_t index;
    std::string name;
    uint32_t packetId;
};

// Reads everything before any output starts, so both report forms work from the same rows. Indexes
// run from 0 to the count less one; a count of 0 gives an empty list.
std::vector<Gatherer> listGatherers(const HostSession& session) {
    std::vector<Gatherer> gatherers;
    for (uint32_t i = 0; i < session.gathererCount(); ++i) {
        gatherers.push_back({i, gathererName(session.api, i), session.api.GetUniquePacketID(i)});
    }
    return gatherers;
}

// Names pass through printableText only here; writeGatherers hands them to the JSON writer
// unchanged. An empty list still gets its heading row.
void printGatherers(const std::vector<Gatherer>& gatherers) {
    TextTable table;
    table.addRow({"index", "name", "packetId"});
    for (const Gatherer& g : gatherers)
        table.addRow({std::to_string(g.index), printableText(g.name), hex32(g.packetId)});
    table.print(stdout, "");
}

void writeGatherers(JsonWriter& json, const std::string& module, const std::vector<Gatherer>& gatherers) {
    json.beginObject();
    json.key("module");
    json.value(module);
    json.key("gatherers");
    json.beginArray();
    // With no gatherers the loop adds nothing and the key still holds an array, an empty one.
    for (const Gatherer& g : gatherers) {
        json.beginObject();
        json.key("index");
        json.value(static_cast<uint64_t>(g.index));
        json.key("name");
        json.value(g.name);
        json.key("packetId");
        json.value(static_cast<uint64_t>(g.packetId));
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

// Expects a line that runCommand has already parsed and checked; --help never gets this far.
int runGatherers(const CommandLine& line) {
    HostSession session;
    if (!openModule(line, session)) return kExitUsage;
    std::vector<Gatherer> gatherers = listGatherers(session);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        writeGatherers(json, session.modulePath(), gatherers);
        json.print(stdout);
    } else {
        printGatherers(gatherers);
    }
    endReport();
    // An empty list is a success too: this command has no finding to report, so kExitFinding is
    // never returned.
    return kExitSuccess;
}

}  // namespace

}  // namespace gadr::tool
