// Host commands: the module loaded by path, its exports bound by name and
// called in the host's sequence.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/BagDirectory.h"
#include "tools/gadr/CommandLine.h"
#include "tools/gadr/Commands.h"
#include "tools/gadr/DmiView.h"
#include "tools/gadr/Format.h"
#include "tools/gadr/HostSession.h"
#include "tools/gadr/JsonWriter.h"
#include "tools/gadr/Publish.h"
#include "tools/gadr/Snapshot.h"
#include "tools/gadr/TextTable.h"

namespace gadr::tool {

namespace {

constexpr OptionSpec kJsonOption = {"--json", false};
constexpr OptionSpec kRawOption = {"--raw", false};
constexpr OptionSpec kEventOption = {"--event", true};
constexpr OptionSpec kRefreshOption = {"--refresh", false};
constexpr OptionSpec kDirOption = {"--dir", true};

const char kCollectDefaultDir[] = "./out";

const char kModuleHelp[] =
    "  --module PATH  the module to load (default: the one built beside gadr)\n";

void printHelp(const char* text) { std::fputs(text, stdout); }

void printJson(const JsonWriter& json) { std::fputs(json.text().c_str(), stdout); }

std::vector<Snapshot> takeSnapshots(const HostSession& session, const std::vector<uint32_t>& indexes) {
    std::vector<Snapshot> snapshots;
    for (uint32_t index : indexes) snapshots.push_back(takeSnapshot(session.api, index));
    return snapshots;
}

bool allSound(const std::vector<Snapshot>& snapshots) {
    for (const Snapshot& s : snapshots) {
        if (!s.sound()) return false;
    }
    return true;
}

std::vector<Publication> publishAll(const HostSession& session, const std::vector<uint32_t>& indexes,
                                    uint32_t eventCode) {
    std::vector<Publication> publications;
    for (uint32_t index : indexes) publications.push_back(publish(session.api, index, eventCode));
    return publications;
}

std::vector<uint32_t> everyGatherer(const HostSession& session) {
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i < session.gathererCount(); ++i) indexes.push_back(i);
    return indexes;
}

// Makes DIR the module's bag file directory when the option names one.
bool pointBagDirectory(const CommandLine& line, const std::string& dir, BagDirectory& bag) {
    std::string error;
    if (bag.point(dir, error)) return true;
    line.failure(error);
    return false;
}

}  // namespace

int runGatherers(int argc, char** argv) {
    CommandLine line("gatherers", {kModuleOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) {
        printHelp("usage: gadr gatherers [--module PATH]\n\n"
                  "Lists the module's gatherers: index, name and packet identifier.\n\n");
        printHelp(kModuleHelp);
        return kExitSuccess;
    }
    if (!line.operands().empty()) return line.usageError("takes no operands");
    HostSession session;
    if (!session.open(line)) return kExitUsage;
    TextTable table;
    table.addRow({"index", "name", "packetId"});
    for (uint32_t i = 0; i < session.gathererCount(); ++i) {
        table.addRow({std::to_string(i), gathererName(session.api, i), hex32(session.api.GetUniquePacketID(i))});
    }
    table.print(stdout, "");
    return kExitSuccess;
}

int runSnapshot(int argc, char** argv) {
    CommandLine line("snapshot", {kModuleOption, kJsonOption, kRawOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) {
        printHelp("usage: gadr snapshot [INDEX...|all] [--json] [--raw] [--module PATH]\n\n"
                  "Takes each gatherer's snapshot as a host does (GADR_Init, GADR_Update,\n"
                  "GADR_GetDataBufLen, GADR_FillDataBuf) and decodes its data buffer.\n"
                  "Exit status 1 when a buffer is not sound.\n\n"
                  "  INDEX...       gatherers by index (default: all)\n"
                  "  --json         one JSON document (docs/gadr-json.md)\n"
                  "  --raw          add each buffer's bytes in hex\n");
        printHelp(kModuleHelp);
        return kExitSuccess;
    }
    GathererSelection selection;
    if (!parseGathererSelection(line, selection)) return kExitUsage;
    HostSession session;
    if (!session.open(line)) return kExitUsage;
    std::vector<uint32_t> indexes;
    if (!selectGatherers(line, selection, session.gathererCount(), indexes)) return kExitUsage;
    std::vector<Snapshot> snapshots = takeSnapshots(session, indexes);
    bool raw = line.has(kRawOption.name);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        json.beginObject();
        json.key("module");
        json.value(session.modulePath());
        json.key("snapshots");
        json.beginArray();
        for (const Snapshot& s : snapshots) writeSnapshot(json, s, raw);
        json.endArray();
        json.endObject();
        printJson(json);
    } else {
        for (const Snapshot& s : snapshots) printSnapshot(stdout, s, raw);
    }
    return allSound(snapshots) ? kExitSuccess : kExitFinding;
}

int runPublish(int argc, char** argv) {
    CommandLine line("publish", {kModuleOption, kEventOption, kRefreshOption, kDirOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) {
        printHelp("usage: gadr publish [INDEX...|all] [--event CODE] [--refresh] [--dir DIR] [--module PATH]\n\n"
                  "Has each gatherer publish its DMI data as a host does: GADR_FlagDMIInits and\n"
                  "GADR_DMIInit, GADR_FlagDMIUpdates and GADR_DMIUpdate, then GADR_FillDMIInfo,\n"
                  "and prints each call's result and the DMI request words.\n\n"
                  "  INDEX...       gatherers by index (default: all)\n"
                  "  --event CODE   the DMI event code, decimal or 0x hex (default: 1)\n"
                  "  --refresh      call GADR_FlagDMIRefresh first\n"
                  "  --dir DIR      put the bag file TRDXDMI.BAG in DIR (created if missing)\n"
                  "                 instead of where the DMIPATH setting puts it\n");
        printHelp(kModuleHelp);
        return kExitSuccess;
    }
    GathererSelection selection;
    if (!parseGathererSelection(line, selection)) return kExitUsage;
    uint32_t eventCode = kDefaultEventCode;
    if (line.has(kEventOption.name) && !parseNumber(line.value(kEventOption.name, ""), eventCode)) {
        return line.usageError("'" + line.value(kEventOption.name, "") + "' is not an event code");
    }
    BagDirectory bag;
    if (line.has(kDirOption.name) && !pointBagDirectory(line, line.value(kDirOption.name, ""), bag)) {
        return kExitUsage;
    }
    HostSession session;
    if (!session.open(line)) return kExitUsage;
    std::vector<uint32_t> indexes;
    if (!selectGatherers(line, selection, session.gathererCount(), indexes)) return kExitUsage;
    bool refresh = line.has(kRefreshOption.name);
    if (refresh) session.api.FlagDMIRefresh(0);
    std::printf("event %u, DMI refresh %s, bag file %s\n\n", eventCode, refresh ? "flagged" : "not flagged",
                line.has(kDirOption.name) ? bag.bagFilePath().c_str() : "where the DMIPATH setting puts it");
    printPublications(stdout, publishAll(session, indexes, eventCode));
    return kExitSuccess;
}

int runCollect(int argc, char** argv) {
    CommandLine line("collect", {kModuleOption, kDirOption, kJsonOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) {
        printHelp("usage: gadr collect [--dir DIR] [--json] [--module PATH]\n\n"
                  "The whole job: every gatherer's snapshot, then every gatherer's DMI\n"
                  "publication (event 1) into DIR, then the DMI view of the bag file\n"
                  "(as 'gadr bag dmi' shows it).\n"
                  "Exit status 1 when a data buffer, the bag file or a DMI record in it is\n"
                  "not sound.\n\n"
                  "  --dir DIR      where the bag file TRDXDMI.BAG goes (default: ./out,\n"
                  "                 created if missing)\n"
                  "  --json         one JSON document (docs/gadr-json.md)\n");
        printHelp(kModuleHelp);
        return kExitSuccess;
    }
    if (!line.operands().empty()) return line.usageError("takes no operands");
    BagDirectory bag;
    if (!pointBagDirectory(line, line.value(kDirOption.name, kCollectDefaultDir), bag)) return kExitUsage;
    HostSession session;
    if (!session.open(line)) return kExitUsage;
    std::vector<uint32_t> indexes = everyGatherer(session);
    std::vector<Snapshot> snapshots = takeSnapshots(session, indexes);
    std::vector<Publication> publications = publishAll(session, indexes, kDefaultEventCode);
    DmiBagView view;
    std::string reason;
    // A bag file that is not there holds no rows; one that can't be read is a finding.
    if (!readDmiBag(bag.bagFilePath(), view, reason) && view.present) view.problems.push_back(reason);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        json.beginObject();
        json.key("module");
        json.value(session.modulePath());
        json.key("snapshots");
        json.beginArray();
        for (const Snapshot& s : snapshots) writeSnapshot(json, s, false);
        json.endArray();
        json.key("publishing");
        json.beginObject();
        json.key("eventCode");
        json.value(static_cast<uint64_t>(kDefaultEventCode));
        json.key("gatherers");
        json.beginArray();
        for (const Publication& p : publications) writePublication(json, p);
        json.endArray();
        json.endObject();
        json.key("bagFile");
        writeDmiBag(json, view);
        json.endObject();
        printJson(json);
    } else {
        std::printf("== snapshots\n");
        for (const Snapshot& s : snapshots) printSnapshot(stdout, s, false);
        std::printf("\n== publishing, event %u\n", kDefaultEventCode);
        printPublications(stdout, publications);
        std::printf("\n== DMI view of the bag file\n");
        printDmiBag(stdout, view);
    }
    return allSound(snapshots) && view.sound() ? kExitSuccess : kExitFinding;
}

}  // namespace gadr::tool
