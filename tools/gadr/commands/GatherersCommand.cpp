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
#include "tools/gadr/output/TextEscape.h"
#include "tools/gadr/output/TextTable.h"

namespace gadr::tool {

namespace {

int runGatherers(const CommandLine& line);

}  // namespace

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

int runGatherers(const CommandLine& line) {
    HostSession session;
    if (!openModule(line, session)) return kExitUsage;
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        json.beginObject();
        json.key("module");
        json.value(session.modulePath());
        json.key("gatherers");
        json.beginArray();
        for (uint32_t i = 0; i < session.gathererCount(); ++i) {
            json.beginObject();
            json.key("index");
            json.value(static_cast<uint64_t>(i));
            json.key("name");
            json.value(gathererName(session.api, i));
            json.key("packetId");
            json.value(static_cast<uint64_t>(session.api.GetUniquePacketID(i)));
            json.endObject();
        }
        json.endArray();
        json.endObject();
        json.print(stdout);
        return kExitSuccess;
    }
    TextTable table;
    table.addRow({"index", "name", "packetId"});
    for (uint32_t i = 0; i < session.gathererCount(); ++i) {
        table.addRow(
            {std::to_string(i), printableText(gathererName(session.api, i)), hex32(session.api.GetUniquePacketID(i))});
    }
    table.print(stdout, "");
    return kExitSuccess;
}

}  // namespace

}  // namespace gadr::tool
