// "gadr gatherers": the module's gatherers as its exports name them.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/HostCommands.h"
#include "tools/gadr/module/HostSession.h"
#include "tools/gadr/module/Snapshot.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/TextEscape.h"
#include "tools/gadr/output/TextTable.h"

namespace gadr::tool {

int runGatherers(int argc, char** argv) {
    CommandLine line("gatherers", {kModuleOption, kJsonOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) {
        printHelp(
            "usage: gadr gatherers [--json] [--module PATH]\n\n"
            "Lists the module's gatherers: index, name and packet identifier, as\n"
            "GADR_NumGatherers, GADR_Name and GADR_GetUniquePacketID give them.\n\n"
            "  --json         one JSON document (docs/gadr-json.md)\n");
        printHelp(kModuleHelp);
        return kExitSuccess;
    }
    if (!line.operands().empty()) return line.usageError("takes no operands");
    HostSession session;
    if (!session.open(line)) return kExitUsage;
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
        printJson(json);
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

}  // namespace gadr::tool
