// "gadr collect": the whole job, every snapshot, every publication and the DMI
// view of the bag file they leave.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/commands/HostCommands.h"
#include "tools/gadr/decoders/DmiView.h"
#include "tools/gadr/module/BagDirectory.h"
#include "tools/gadr/module/HostSession.h"
#include "tools/gadr/module/Publish.h"
#include "tools/gadr/module/Snapshot.h"
#include "tools/gadr/output/DmiViewReport.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/PublicationReport.h"
#include "tools/gadr/output/SnapshotReport.h"
#include "tools/gadr/output/Terminal.h"

namespace gadr::tool {

namespace {

int runCollect(const CommandLine& line);

}  // namespace

const Command kCollectCommand = {
    "collect",
    "the whole job: every snapshot, publishing, the DMI view",
    {"[--dir DIR] [--json] [--module PATH]"},
    "The whole job: every gatherer's snapshot, then every gatherer's DMI\n"
    "publication (event 1), then the DMI view of the bag file (as 'gadr bag\n"
    "dmi' shows it). On a terminal the step reached is shown on standard error.\n"
    "Exit status 1 when a data buffer, the bag file or a DMI record in it is\n"
    "not sound, or when publishing did not write the bag file (\"bag file not\n"
    "written: ...\" on standard error).\n",
    kNoOperands,
    {kJsonOption, kDirOption, kModuleOption},
    runCollect,
};

namespace {

std::vector<uint32_t> everyGatherer(const HostSession& session) {
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i < session.gathererCount(); ++i) indexes.push_back(i);
    return indexes;
}

int runCollect(const CommandLine& line) {
    BagDirectory bag;
    if (!pointBagDirectory(line, bag)) return kExitUsage;
    HostSession session;
    if (!openModule(line, session)) return kExitUsage;
    std::vector<uint32_t> indexes = everyGatherer(session);
    Progress progress("collect");
    std::vector<Snapshot> snapshots;
    for (uint32_t index : indexes) {
        progress.show("snapshot " + std::to_string(index));
        snapshots.push_back(takeSnapshot(session.api, index));
    }
    std::vector<Publication> publications;
    for (uint32_t index : indexes) {
        progress.show("publishing " + std::to_string(index));
        publications.push_back(publish(session.api, index, kDefaultEventCode));
    }
    progress.show("reading the bag file");
    DmiBagView view;
    std::string path = bag.bagFilePath();
    std::string reason;
    std::string notWritten;
    if (!checkWritten(path, notWritten)) {
        readDmiBag(path, view, reason);
        view.problems.push_back(notWritten);
    } else if (!readDmiBag(path, view, reason)) {
        view.problems.push_back(reason);
    }
    progress.clear();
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
        json.print(stdout);
    } else {
        std::printf("== snapshots\n");
        for (const Snapshot& s : snapshots) printSnapshot(stdout, s, false);
        std::printf("\n== publishing, event %u\n", kDefaultEventCode);
        printPublications(stdout, publications);
        std::printf("\n== DMI view of the bag file\n");
        printDmiBag(stdout, view);
    }
    if (!notWritten.empty()) {
        std::fflush(stdout);
        line.failure(notWritten);
    }
    return allSound(snapshots) && view.sound() ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
