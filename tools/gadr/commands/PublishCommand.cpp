// "gadr publish": each gatherer's DMI publication as a host has it made, and
// what the module said became of each.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/commands/HostCommands.h"
#include "tools/gadr/module/BagDirectory.h"
#include "tools/gadr/module/HostSession.h"
#include "tools/gadr/module/Publish.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/PublicationReport.h"

namespace gadr::tool {

namespace {

constexpr NumberKind kEventCode = {"an event code", "event code", 0, 0xFFFFFFFF, "0 to 4294967295"};
inline const OptionSpec kEventOption = {
    "--event", 0, "CODE", "the DMI event code, decimal or 0x hex (default: 1)", &Options::event, &kEventCode};
inline const OptionSpec kRefreshOption = {"--refresh", 0, nullptr, "call GADR_FlagDMIRefresh first", &Options::refresh};

// What one run of the command did: the calls' results, and the bag file they
// leave.
struct PublishRun {
    std::string module;
    uint32_t eventCode = kDefaultEventCode;
    bool refresh = false;
    std::vector<Publication> publications;
    std::string bagFile;
    PublicationFindings findings;
};

PublishRun publishAll(HostSession& session, const std::vector<uint32_t>& indexes, uint32_t eventCode, bool refresh,
                      const BagDirectory& bag) {
    PublishRun run;
    run.module = session.modulePath();
    run.eventCode = eventCode;
    run.refresh = refresh;
    if (refresh) session.api.FlagDMIRefresh(0);
    for (uint32_t index : indexes) run.publications.push_back(publish(session.api, session.channel, index, eventCode));
    run.bagFile = bag.bagFilePath();
    run.findings = findingsOf(run.publications);
    return run;
}

void printPublishRun(std::FILE* out, const PublishRun& run) {
    std::fprintf(out, "event %u, DMI refresh %s, bag file %s\n\n", run.eventCode,
                 run.refresh ? "flagged" : "not flagged", run.bagFile.c_str());
    printPublications(out, run.publications);
}

void writePublishRun(JsonWriter& json, const PublishRun& run) {
    json.beginObject();
    json.member("module", run.module);
    json.member("eventCode", run.eventCode);
    json.member("refresh", run.refresh);
    json.member("bagFile", run.bagFile);
    json.key("gatherers");
    json.beginArray();
    for (const Publication& p : run.publications) writePublication(json, p);
    json.endArray();
    json.textArray("problems", run.findings.notWritten);
    writeSystemError(json, run.findings.system);
    json.endObject();
}

Result runPublish(const Call& call) {
    const Options& o = call.options;
    GathererSelection selection;
    std::string error;
    if (!parseGathererSelection(o.operands, selection, error)) return Result::usage(error);
    BagDirectory bag;
    if (!pointBagDirectory(o, bag, error)) return Result::failure(error);
    HostSession session;
    std::vector<uint32_t> indexes;
    if (!openModule(o, session, error)) return Result::failure(error);
    if (!selectGatherers(selection, session.gathererCount(), indexes, error)) return Result::usage(error);
    PublishRun run = publishAll(session, indexes, o.event.value_or(kDefaultEventCode), o.refresh, bag);
    std::string finding = run.findings.finding();
    int status = run.findings.notWritten.empty() ? kExitSuccess : kExitFinding;
    return Result::reported(makeReport(std::move(run), printPublishRun, writePublishRun), status, finding);
}

}  // namespace

const Command kPublishCommand = {
    "publish",
    "publish DMI data into the bag file",
    {"[INDEX...|all] [--event CODE] [--refresh] [--dir DIR]\n[--json] [--module PATH]"},
    "Has each gatherer publish its DMI data as a host does: GADR_FlagDMIInits and\n"
    "GADR_DMIInit, GADR_FlagDMIUpdates and GADR_DMIUpdate, then GADR_FillDMIInfo,\n"
    "and prints the bag file's path, each call's result, the DMI request words\n"
    "and what the module said became of each publication. The module answers 1\n"
    "even when it did not write the bag file, but it tells the tool: exit\n"
    "status 1, and \"bag file not written: ...\" with the module's reason on\n"
    "standard error, when a publication did not reach the file; a publication\n"
    "written into the file itself instead of replacing it is said on standard\n"
    "error, with why.\n",
    kGathererIndexes,
    {&kEventOption, &kRefreshOption, &kJsonOption, &kDirOption, &kModuleOption},
    runPublish,
};

}  // namespace gadr::tool
