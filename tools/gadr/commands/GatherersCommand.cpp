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

struct Gatherer {
    uint32_t index;
    std::string name;
    uint32_t packetId;
};

struct Listing {
    std::string module;
    std::vector<Gatherer> gatherers;
};

Listing listGatherers(const HostSession& session) {
    Listing listing{session.modulePath(), {}};
    for (uint32_t i = 0; i < session.gathererCount(); ++i) {
        listing.gatherers.push_back({i, gathererName(session.api, i), session.api.GetUniquePacketID(i)});
    }
    return listing;
}

void printGatherers(std::FILE* out, const Listing& listing) {
    TextTable table;
    table.addRow({"index", "name", "packetId"});
    for (const Gatherer& g : listing.gatherers)
        table.addRow({std::to_string(g.index), printableText(g.name), hex32(g.packetId)});
    table.print(out, "");
}

void writeGatherers(JsonWriter& json, const Listing& listing) {
    json.beginObject();
    json.member("module", listing.module);
    json.key("gatherers");
    json.beginArray();
    for (const Gatherer& g : listing.gatherers) {
        json.beginObject();
        json.member("index", g.index);
        json.member("name", g.name);
        json.member("packetId", g.packetId);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

Result runGatherers(const Call& call) {
    HostSession session;
    std::string error;
    if (!openModule(call.options, session, error)) return Result::failure(error);
    return Result::reported(makeReport(listGatherers(session), printGatherers, writeGatherers));
}

}  // namespace

const Command kGatherersCommand = {
    "gatherers",
    "index, name and packet identifier of every gatherer",
    {"[--json] [--module PATH]"},
    "Lists the module's gatherers: index, name and packet identifier, as\n"
    "GADR_NumGatherers, GADR_Name and GADR_GetUniquePacketID give them.\n",
    kNoOperands,
    {&kJsonOption, &kModuleOption},
    runGatherers,
};

}  // namespace gadr::tool
