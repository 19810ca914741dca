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
#include "tools/gadr/output/StandardOutput.h"
#include "tools/gadr/output/Terminal.h"

namespace gadr::tool {

namespace {

// Takes a snapshot of each gatherer, publishes each one, then reads the bag file back, and prints
// only once all of that is done. The results travel in one Collection, which collectEverything
// fills and either printCollection or writeCollection turns into output. The bag directory has to
// be settled before the module is opened, and the exit status comes from the Collection after the
// report is out.
int runCollect(const CommandLine& line);

}  // namespace

const Command kCollectCommand = {
    "collect",
    "the whole job: every snapshot, publishing, the DMI view",
    {"[--dir DIR] [--json] [--all] [--module PATH]"},
    "The whole job: every gatherer's snapshot, then every gatherer's DMI\n"
    "publication (event 1), then the DMI view of the bag file (as 'gadr bag\n"
    "dmi' shows it). On a terminal the step reached is shown on standard error.\n"
    "Exit status 1 when a data buffer, the bag file or a DMI record in it is\n"
    "not sound, or when publishing did not write the bag file (\"bag file not\n"
    "written: ...\" on standard error).\n",
    kNoOperands,
    {kJsonOption, kAllOption, kDirOption, kModuleOption},
    runCollect,
};

namespace {

// Everything the job found.
struct Collection {
    std::string module;
    std::vector<Snapshot> snapshots;
    std::vector<Publication> publications;
    DmiBagView bag;
    // Why the bag file is not one publishing wrote; empty when it is.
    std::string notWritten;

    // Publications have no say here. notWritten isn't tested either: readPublishedBag puts it
    // among the problems of bag.
    bool sound() const { return allSound(snapshots) && bag.sound(); }
};

// The bag file's DMI view, with why it is not one publishing wrote, or can't
// be read, among its problems.
void readPublishedBag(const std::string& path, Collection& c) {
    std::string reason;
    if (!checkWritten(path, c.notWritten)) {
        // The file is read even though publishing did not write it, so that whatever is there can
        // still be shown. The result and reason of this read are ignored, as notWritten is the
        // problem to report.
        readDmiBag(path, c.bag, reason);
        // Added after the read, so that a read which fills the view afresh can't drop it.
        c.bag.problems.push_back(c.notWritten);
    } else if (!readDmiBag(path, c.bag, reason)) {
        c.bag.problems.push_back(reason);
    }
}

// Indexes run from 0 to the count less one: three gatherers give 0, 1, 2, and none gives an empty
// list, with which both loops of collectEverything do nothing.
std::vector<uint32_t> everyGatherer(const HostSession& session) {
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i < session.gathererCount(); ++i) indexes.push_back(i);
    return indexes;
}

// Runs the exports for every gatherer, the step reached shown on a terminal.
Collection collectEverything(HostSession& session, const BagDirectory& bag) {
    Collection c;
    c.module = session.modulePath();
    std::vector<uint32_t> indexes = everyGatherer(session);
    Progress progress("collect");
    // The snapshots have a loop of their own, so that all of them are taken before the first
    // publication; merged loops would take later snapshots after earlier gatherers had published.
    for (uint32_t index : indexes) {
        progress.show("snapshot " + std::to_string(index));
        c.snapshots.push_back(takeSnapshot(session.api, index));
    }
    for (uint32_t index : indexes) {
        progress.show("publishing " + std::to_string(index));
        c.publications.push_back(publish(session.api, index, kDefaultEventCode));
    }
    // The file is read last because the view is to show what the publications left behind.
    progress.show("reading the bag file");
    readPublishedBag(bag.bagFilePath(), c);
    return c;
}

void printCollection(const Collection& c, bool all) {
    std::printf("== snapshots\n");
    for (const Snapshot& s : c.snapshots) printSnapshot(stdout, s, {false, all});
    std::printf("\n== publishing, event %u\n", kDefaultEventCode);
    printPublications(stdout, c.publications);
    std::printf("\n== DMI view of the bag file\n");
    printDmiBag(stdout, c.bag);
}

void writeCollection(JsonWriter& json, const Collection& c) {
    json.beginObject();
    json.key("module");
    json.value(c.module);
    json.key("snapshots");
    json.beginArray();
    for (const Snapshot& s : c.snapshots) writeSnapshot(json, s, false);
    json.endArray();
    json.key("publishing");
    json.beginObject();
    json.key("eventCode");
    json.value(static_cast<uint64_t>(kDefaultEventCode));
    json.key("gatherers");
    json.beginArray();
    for (const Publication& p : c.publications) writePublication(json, p);
    json.endArray();
    json.endObject();
    json.key("bagFile");
    writeDmiBag(json, c.bag);
    json.endObject();
}

int runCollect(const CommandLine& line) {
    // Declared before session and so destroyed after it: the directory object is still there while
    // the session is torn down.
    BagDirectory bag;
    if (!pointBagDirectory(line, bag)) return kExitUsage;
    HostSession session;
    if (!openModule(line, session)) return kExitUsage;
    Collection c = collectEverything(session, bag);
    if (line.has(kJsonOption.name)) {
        // --all has no effect on this form, since writeCollection is not told of it.
        JsonWriter json;
        writeCollection(json, c);
        json.print(stdout);
    } else {
        printCollection(c, line.has(kAllOption.name));
    }
    endReport();
    if (!c.notWritten.empty()) {
        // Flushed first, so that the message follows the report when both streams go to the same
        // place.
        std::fflush(stdout);
        // The status failure returns is dropped; the exit status is decided by sound() below.
        line.failure(c.notWritten);
    }
    return c.sound() ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
