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

// Everything the job found.
struct Collection {
    std::string module;
    std::vector<Snapshot> snapshots;
    std::vector<Publication> publications;
    DmiBagView bag;
    PublicationFindings findings;
    bool all = false;

    // Publications have no say here. notWritten isn't tested either: readPublishedBag puts it
    // among the problems of bag.
    bool sound() const { return allSound(snapshots) && bag.sound(); }
};

// The bag file's DMI view, with why publishing did not write it among its
// problems, else why it can't be read (a file the module could not write is
// mostly one the tool can't read, for the same reason).
void readPublishedBag(const std::string& path, Collection& c) {
    c.findings = findingsOf(c.publications);
    std::string reason;
    bool read = readDmiBag(path, c.bag, reason);
    c.bag.problems.insert(c.bag.problems.end(), c.findings.notWritten.begin(), c.findings.notWritten.end());
    if (!read && c.findings.notWritten.empty()) c.bag.problems.push_back(reason);
}

// Runs the exports for every gatherer, the step reached shown on a terminal.
Collection collectEverything(HostSession& session, const BagDirectory& bag) {
    Collection c;
    c.module = session.modulePath();
    Progress progress("collect");
    for (uint32_t index = 0; index < session.gathererCount(); ++index) {
        progress.show("snapshot " + std::to_string(index));
        c.snapshots.push_back(takeSnapshot(session.api, index));
    }
    for (uint32_t index = 0; index < session.gathererCount(); ++index) {
        progress.show("publishing " + std::to_string(index));
        c.publications.push_back(publish(session.api, session.channel, index, kDefaultEventCode));
    }
    progress.show("reading the bag file");
    readPublishedBag(bag.bagFilePath(), c);
    return c;
}

void printCollection(std::FILE* out, const Collection& c) {
    std::fprintf(out, "== snapshots\n");
    for (const Snapshot& s : c.snapshots) printSnapshot(out, s, {false, c.all});
    std::fprintf(out, "\n== publishing, event %u\n", kDefaultEventCode);
    printPublications(out, c.publications);
    std::fprintf(out, "\n== DMI view of the bag file\n");
    printDmiBag(out, c.bag);
}

void writeCollection(JsonWriter& json, const Collection& c) {
    json.beginObject();
    json.member("module", c.module);
    json.key("snapshots");
    json.beginArray();
    for (const Snapshot& s : c.snapshots) writeSnapshot(json, s, false);
    json.endArray();
    json.key("publishing");
    json.beginObject();
    json.member("eventCode", kDefaultEventCode);
    json.key("gatherers");
    json.beginArray();
    for (const Publication& p : c.publications) writePublication(json, p);
    json.endArray();
    json.endObject();
    json.key("bagFile");
    writeDmiBag(json, c.bag);
    writeSystemError(json, c.findings.system);
    json.endObject();
}

Result runCollect(const Call& call) {
    BagDirectory bag;
    HostSession session;
    std::string error;
    if (!pointBagDirectory(call.options, bag, error) || !openModule(call.options, session, error)) {
        return Result::failure(error);
    }
    Collection c = collectEverything(session, bag);
    c.all = call.options.all;
    int status = c.sound() ? kExitSuccess : kExitFinding;
    std::string finding = c.findings.finding();
    return Result::reported(makeReport(std::move(c), printCollection, writeCollection), status, finding);
}

}  // namespace

const Command kCollectCommand = {
    "collect",
    "the whole job: every snapshot, publishing, the DMI view",
    {"[--dir DIR] [--json] [--all] [--module PATH]"},
    "The whole job: every gatherer's snapshot, then every gatherer's DMI\n"
    "publication (event 1), then the DMI view of the bag file (as 'gadr bag\n"
    "dmi' shows it). On a terminal the step reached is shown on standard error.\n"
    "Exit status 1 when a data buffer, the bag file or a DMI record in it is\n"
    "not sound, or when a publication did not reach the bag file (\"bag file\n"
    "not written: ...\" with the module's reason on standard error); a\n"
    "publication written into the file itself instead of replacing it is said\n"
    "on standard error, with why.\n",
    kNoOperands,
    {&kJsonOption, &kAllOption, &kDirOption, &kModuleOption},
    runCollect,
};

}  // namespace gadr::tool
