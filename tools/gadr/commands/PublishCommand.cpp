// "gadr publish": each gatherer's DMI publication as a host has it made, and
// the bag file checked afterwards.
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
#include "tools/gadr/output/StandardOutput.h"

namespace gadr::tool {

namespace {

constexpr OptionSpec kEventOption = {"--event", "CODE", "the DMI event code, decimal or 0x hex (default: 1)"};
constexpr OptionSpec kRefreshOption = {"--refresh", nullptr, "call GADR_FlagDMIRefresh first"};
// The largest value accepted and the range in words are separate entries, to be changed together:
// 0xFFFFFFFF is 4294967295, the most that the 32-bit event code holds.
constexpr NumberKind kEventCode = {"an event code", "event code", 0xFFFFFFFF, "0 to 4294967295"};

// Declared ahead because the command's description below holds its address.
int runPublish(const CommandLine& line);

}  // namespace

// The manual page takes the operands from the start of the first usage form, so "[INDEX...|all]"
// has to stay before the first option. It also turns the line break in the form into a space.
const Command kPublishCommand = {
    "publish",
    "publish DMI data into the bag file",
    {"[INDEX...|all] [--event CODE] [--refresh] [--dir DIR] [--json]\n[--module PATH]"},
    "Has each gatherer publish its DMI data as a host does: GADR_FlagDMIInits and\n"
    "GADR_DMIInit, GADR_FlagDMIUpdates and GADR_DMIUpdate, then GADR_FillDMIInfo,\n"
    "and prints the bag file's path, each call's result and the DMI request\n"
    "words. The module answers 1 even when it could not open the bag file, so\n"
    "the tool checks the file afterwards: exit status 1, and \"bag file not\n"
    "written: ...\" on standard error, when it is missing, can't be opened for\n"
    "writing or is not a DMI bag file.\n",
    kGathererIndexes,
    {kEventOption, kRefreshOption, kJsonOption, kDirOption, kModuleOption},
    runPublish,
};

namespace {

// What one run of the command did: the calls' results, and the bag file they
// leave.
struct PublishRun {
    std::string module;
    uint32_t eventCode = kDefaultEventCode;
    bool refresh = false;
    std::vector<Publication> publications;
    std::string bagFile;
    // Why the bag file is not one publishing wrote; empty when it is.
    std::string notWritten;
};

// The refresh is flagged once, ahead of all the gatherers and not before each. The results keep
// the order of the indexes, and an index given twice here is published twice.
PublishRun publishAll(HostSession& session, const std::vector<uint32_t>& indexes, uint32_t eventCode, bool refresh,
                      const BagDirectory& bag) {
    PublishRun run;
    run.module = session.modulePath();
    run.eventCode = eventCode;
    run.refresh = refresh;
    if (refresh) session.api.FlagDMIRefresh(0);
    for (uint32_t index : indexes) run.publications.push_back(publish(session.api, index, eventCode));
    run.bagFile = bag.bagFilePath();
    // The file is looked at after the last gatherer has published, so one check covers the whole
    // run. The returned bool isn't needed: checkWritten sets the reason on failure, never to an
    // empty text, and leaves it alone on success.
    checkWritten(run.bagFile, run.notWritten);
    return run;
}

void printPublishRun(const PublishRun& run) {
    std::printf("event %u, DMI refresh %s, bag file %s\n\n", run.eventCode, run.refresh ? "flagged" : "not flagged",
                run.bagFile.c_str());
    printPublications(stdout, run.publications);
}

// Takes the finished run and calls nothing in the module. The one possible problem is the same
// text that runPublish() reports on standard error, so a reader of the JSON needn't catch that
// stream too.
void writePublishRun(JsonWriter& json, const PublishRun& run) {
    json.beginObject();
    json.key("module");
    json.value(run.module);
    json.key("eventCode");
    json.value(static_cast<uint64_t>(run.eventCode));
    json.key("refresh");
    json.value(run.refresh);
    json.key("bagFile");
    json.value(run.bagFile);
    json.key("gatherers");
    json.beginArray();
    for (const Publication& p : run.publications) writePublication(json, p);
    json.endArray();
    std::vector<std::string> problems;
    if (!run.notWritten.empty()) problems.push_back(run.notWritten);
    json.textArray("problems", problems);
    json.endObject();
}

int runPublish(const CommandLine& line) {
    // The selection is handled in two steps: its syntax here, before anything is loaded, and its
    // indexes further down against the gatherer count, which is known once the module is open.
    GathererSelection selection;
    if (!parseGathererSelection(line, selection)) return kExitUsage;
    uint32_t eventCode = kDefaultEventCode;
    // Without --event the code keeps its default, as the parser isn't called at all.
    if (line.has(kEventOption.name) &&
        !parseNumberOperand(line, line.value(kEventOption.name, ""), kEventCode, eventCode)) {
        return kExitUsage;
    }
    // The directory is set before the module is opened and before any publishing call reads it.
    // Being declared ahead of the session, the bag object is also destroyed after it.
    BagDirectory bag;
    if (!pointBagDirectory(line, bag)) return kExitUsage;
    HostSession session;
    if (!openModule(line, session)) return kExitUsage;
    std::vector<uint32_t> indexes;
    if (!selectGatherers(line, selection, session.gathererCount(), indexes)) return kExitUsage;
    PublishRun run = publishAll(session, indexes, eventCode, line.has(kRefreshOption.name), bag);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        writePublishRun(json, run);
        json.print(stdout);
    } else {
        printPublishRun(run);
    }
    endReport();
    // Whether the bag file was written decides the exit status. What the single calls answered is
    // printed but doesn't change it.
    if (run.notWritten.empty()) return kExitSuccess;
    // The report is pushed out first, so that it stands before the message when both streams go to
    // the same terminal or file.
    std::fflush(stdout);
    line.failure(run.notWritten);
    return kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
