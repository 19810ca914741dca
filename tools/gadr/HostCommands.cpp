// Host commands: the module loaded by path, its exports bound by name and
// called in the host's sequence.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/Gatherer.h"
#include "tools/gadr/BagDirectory.h"
#include "tools/gadr/CommandLine.h"
#include "tools/gadr/Commands.h"
#include "tools/gadr/DmiView.h"
#include "tools/gadr/Format.h"
#include "tools/gadr/HostSession.h"
#include "tools/gadr/JsonWriter.h"
#include "tools/gadr/Publish.h"
#include "tools/gadr/Snapshot.h"
#include "tools/gadr/Terminal.h"
#include "tools/gadr/TextEscape.h"
#include "tools/gadr/TextTable.h"

namespace gadr::tool {

namespace {

// The second field tells the command line whether the option takes a value: --dump-bin needs a
// FILE after it, --json stands alone.
constexpr OptionSpec kJsonOption = {"--json", false};
constexpr OptionSpec kRawOption = {"--raw", false};
constexpr OptionSpec kDumpBinOption = {"--dump-bin", true};
constexpr OptionSpec kFromDumpOption = {"--from-dump", true};
constexpr OptionSpec kEventOption = {"--event", true};
constexpr OptionSpec kRefreshOption = {"--refresh", false};
constexpr OptionSpec kDirOption = {"--dir", true};

// A saved data buffer larger than this is not one the module made.
constexpr std::streamoff kLargestDump = 64 << 20;

const char kModuleHelp[] = "  --module PATH  the module to load (default: the one built beside gadr)\n";

const char kDirHelp[] =
    "  --dir DIR      put the bag file TRDXDMI.BAG in DIR (made absolute, created\n"
    "                 if missing) by setting the module's DMIPATH setting to DIR\n"
    "                 for this run; without it the bag file goes where the\n"
    "                 setting already puts it (on Linux the environment variable\n"
    "                 DMIPATH, on Windows the registry value under\n"
    "                 HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvath\\Ombrisk\\Parameters, and\n"
    "                 the module's fallbacks when it is not set), which the report\n"
    "                 names\n";

void printHelp(const char* text) { std::fputs(text, stdout); }

void printJson(const JsonWriter& json) { std::fputs(json.text().c_str(), stdout); }

// An empty list counts as sound, so a module without gatherers fails no check here.
bool allSound(const std::vector<Snapshot>& snapshots) {
    for (const Snapshot& s : snapshots) {
        if (!s.sound()) return false;
    }
    return true;
}

std::vector<uint32_t> everyGatherer(const HostSession& session) {
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i < session.gathererCount(); ++i) indexes.push_back(i);
    return indexes;
}

// Makes DIR the module's bag file directory when the option names one.
bool pointBagDirectory(const CommandLine& line, BagDirectory& bag) {
    // Without --dir the module's own setting stays untouched, which counts as success. Commands
    // call this before they open the session, so that the setting is in place when the module is
    // loaded. On failure the message is already out and the caller only has to return.
    if (!line.has(kDirOption.name)) return true;
    std::string error;
    if (bag.point(line.value(kDirOption.name, ""), error)) return true;
    line.failure(error);
    return false;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // The limit is tested before the buffer is allocated, so a huge file costs no memory. A file
    // of exactly 67108864 bytes is still accepted.
    if (size < 0 || size > kLargestDump) {
        error = path + " is no saved data buffer: larger than " + std::to_string(kLargestDump) + " bytes";
        return false;
    }
    bytes.assign(static_cast<size_t>(size), 0);
    // An empty file skips the read and succeeds with no bytes; decodeDump turns it away later for
    // lack of a header.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing by hand flushes the buffered bytes while the stream's state can still be tested.
    // Left to the destructor, a disk that fills up at this point would go unnoticed and the save
    // would be reported as done. A failed save can leave a truncated or partial file, since
    // opening has already emptied an existing one.
    if (out) out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Serves live snapshots and saved dumps alike: sourceKey is "module" or "dump" and names the
// member that holds source. The text form prints neither of them.
void printSnapshots(const CommandLine& line, const char* sourceKey, const std::string& source,
                    const std::vector<Snapshot>& snapshots) {
    bool raw = line.has(kRawOption.name);
    if (!line.has(kJsonOption.name)) {
        for (const Snapshot& s : snapshots) printSnapshot(stdout, s, raw);
        return;
    }
    JsonWriter json;
    json.beginObject();
    json.key(sourceKey);
    json.value(source);
    json.key("snapshots");
    json.beginArray();
    for (const Snapshot& s : snapshots) writeSnapshot(json, s, raw);
    json.endArray();
    json.endObject();
    printJson(json);
}

// "snapshot --from-dump FILE": a saved buffer decoded without the module.
int decodeDump(const CommandLine& line) {
    // These arguments concern a loaded module, and this path loads none. They are refused rather
    // than ignored; --json and --raw still apply.
    if (!line.operands().empty() || line.has(kModuleOption.name) || line.has(kDumpBinOption.name)) {
        return line.usageError("--from-dump takes no gatherer index, --module or --dump-bin");
    }
    std::string path = line.value(kFromDumpOption.name, "");
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFile(path, bytes, error)) return line.failure(error);
    uint32_t packetId = 0;
    if (!headerPacketId(bytes, packetId)) {
        return line.failure(path + " holds " + std::to_string(bytes.size()) + " bytes, too few for the " +
                            std::to_string(kDataBufHeaderSize) + "-byte header of a data buffer");
    }
    std::vector<Snapshot> snapshots = {snapshotFromDump(path, bytes)};
    printSnapshots(line, "dump", path, snapshots);
    return allSound(snapshots) ? kExitSuccess : kExitFinding;
}

// Whether the bag file at path is one that publishing wrote: present, open for
// writing to this process as it was to the module in it, and a DMI bag file.
bool checkWritten(const std::string& path, std::string& reason) {
    // The reason gets its prefix here, so that the report and standard error carry the same text.
    // On success reason is left untouched, and runCollect relies on that: it takes an empty string
    // to mean that the file was written.
    std::string why;
    if (!bagFileWritable(path, why)) {
        reason = "bag file not written: " + why;
        return false;
    }
    return true;
}

}  // namespace

int runGatherers(int argc, char** argv) {
    CommandLine line("gatherers", {kModuleOption, kJsonOption});
    // The four commands share this order: parse, then help, then the checks on the form of the
    // arguments, and the module only after them. Help and malformed arguments are therefore
    // answered even where no module can be loaded.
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

int runSnapshot(int argc, char** argv) {
    CommandLine line("snapshot", {kModuleOption, kJsonOption, kRawOption, kDumpBinOption, kFromDumpOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) {
        printHelp(
            "usage: gadr snapshot [INDEX...|all] [--json] [--raw] [--module PATH]\n"
            "       gadr snapshot INDEX --dump-bin FILE [--json] [--raw] [--module PATH]\n"
            "       gadr snapshot --from-dump FILE [--json] [--raw]\n\n"
            "Takes each gatherer's snapshot as a host does (GADR_Init, GADR_Update,\n"
            "GADR_GetDataBufLen, GADR_FillDataBuf) and decodes its data buffer by\n"
            "packet identifier. Texts from the buffers are shown with control\n"
            "characters and bytes that are not UTF-8 escaped (\\t, \\n, \\r, \\xHH).\n"
            "Exit status 1 when a buffer is not sound.\n\n"
            "  INDEX...       gatherers by index (default: all)\n"
            "  --json         one JSON document (docs/gadr-json.md)\n"
            "  --raw          add each buffer's bytes in hex\n"
            "  --dump-bin FILE\n"
            "                 also save the one gatherer's data buffer in FILE, byte\n"
            "                 for byte as the module filled it\n"
            "  --from-dump FILE\n"
            "                 decode a buffer saved with --dump-bin instead, chosen by\n"
            "                 the packet identifier in its header; the report is a\n"
            "                 live snapshot's, with the file in place of the gatherer\n"
            "                 and the calls; the module is not loaded\n");
        printHelp(kModuleHelp);
        return kExitSuccess;
    }
    // A dump is decoded before a selection is parsed or a module opened, since decodeDump does its
    // own checks on the remaining arguments.
    if (line.has(kFromDumpOption.name)) return decodeDump(line);
    GathererSelection selection;
    // Selection takes two steps. The form of the operands is checked here, without the module;
    // selectGatherers needs the gatherer count and so has to wait until the session is open.
    if (!parseGathererSelection(line, selection)) return kExitUsage;
    bool dumping = line.has(kDumpBinOption.name);
    // One file holds one buffer, so "all" or a list of two is refused before the module is loaded.
    // The save further down depends on this check, as it takes snapshots.front().
    if (dumping && (selection.all || selection.indexes.size() != 1)) {
        return line.usageError("--dump-bin saves one gatherer's buffer: name one INDEX");
    }
    HostSession session;
    if (!session.open(line)) return kExitUsage;
    std::vector<uint32_t> indexes;
    if (!selectGatherers(line, selection, session.gathererCount(), indexes)) return kExitUsage;
    std::vector<Snapshot> snapshots;
    for (uint32_t index : indexes) snapshots.push_back(takeSnapshot(session.api, index));
    if (dumping) {
        // The save comes before the report, so a failed one ends the run with no report. Soundness
        // isn't checked first: a damaged buffer can be saved too, for later decoding with
        // --from-dump.
        std::string error;
        if (!writeFile(line.value(kDumpBinOption.name, ""), snapshots.front().buffer, error)) {
            return line.failure(error);
        }
    }
    printSnapshots(line, "module", session.modulePath(), snapshots);
    return allSound(snapshots) ? kExitSuccess : kExitFinding;
}

int runPublish(int argc, char** argv) {
    CommandLine line("publish", {kModuleOption, kEventOption, kRefreshOption, kDirOption, kJsonOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) {
        printHelp(
            "usage: gadr publish [INDEX...|all] [--event CODE] [--refresh] [--dir DIR] [--json]\n"
            "                    [--module PATH]\n\n"
            "Has each gatherer publish its DMI data as a host does: GADR_FlagDMIInits and\n"
            "GADR_DMIInit, GADR_FlagDMIUpdates and GADR_DMIUpdate, then GADR_FillDMIInfo,\n"
            "and prints the bag file's path, each call's result and the DMI request\n"
            "words. The module answers 1 even when it could not open the bag file, so\n"
            "the tool checks the file afterwards: exit status 1, and \"bag file not\n"
            "written: ...\" on standard error, when it is missing, can't be opened for\n"
            "writing or is not a DMI bag file.\n\n"
            "  INDEX...       gatherers by index (default: all)\n"
            "  --event CODE   the DMI event code, decimal or 0x hex (default: 1)\n"
            "  --refresh      call GADR_FlagDMIRefresh first\n"
            "  --json         one JSON document (docs/gadr-json.md)\n");
        printHelp(kDirHelp);
        printHelp(kModuleHelp);
        return kExitSuccess;
    }
    GathererSelection selection;
    if (!parseGathererSelection(line, selection)) return kExitUsage;
    uint32_t eventCode = kDefaultEventCode;
    // The default stays unless --event is given. Text that parseNumber rejects ends the run before
    // the bag directory or the module is touched.
    if (line.has(kEventOption.name) && !parseNumber(line.value(kEventOption.name, ""), eventCode)) {
        return line.usageError("'" + line.value(kEventOption.name, "") + "' is not an event code");
    }
    // Declared ahead of the session: locals are destroyed in reverse order, so the session goes
    // first and the directory object outlives it.
    BagDirectory bag;
    if (!pointBagDirectory(line, bag)) return kExitUsage;
    HostSession session;
    if (!session.open(line)) return kExitUsage;
    std::vector<uint32_t> indexes;
    if (!selectGatherers(line, selection, session.gathererCount(), indexes)) return kExitUsage;
    bool refresh = line.has(kRefreshOption.name);
    // The refresh is flagged once, ahead of the loop, and not again for each gatherer.
    if (refresh) session.api.FlagDMIRefresh(0);
    std::vector<Publication> publications;
    for (uint32_t index : indexes) publications.push_back(publish(session.api, index, eventCode));
    std::string path = bag.bagFilePath();
    std::vector<std::string> problems;
    std::string reason;
    // One check after the last gatherer is enough, because it looks at the single bag file they
    // publish into and not at the results of their calls.
    if (!checkWritten(path, reason)) problems.push_back(reason);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        json.beginObject();
        json.key("module");
        json.value(session.modulePath());
        json.key("eventCode");
        json.value(static_cast<uint64_t>(eventCode));
        json.key("refresh");
        json.value(refresh);
        json.key("bagFile");
        json.value(path);
        json.key("gatherers");
        json.beginArray();
        for (const Publication& p : publications) writePublication(json, p);
        json.endArray();
        json.textArray("problems", problems);
        json.endObject();
        printJson(json);
    } else {
        std::printf("event %u, DMI refresh %s, bag file %s\n\n", eventCode, refresh ? "flagged" : "not flagged",
                    path.c_str());
        printPublications(stdout, publications);
    }
    if (problems.empty()) return kExitSuccess;
    // Standard output is buffered when it goes to a file or pipe, standard error isn't; without
    // the flush the message could land ahead of the report it belongs to.
    std::fflush(stdout);
    // The text report doesn't mention the problem, so this message is where its reader learns of
    // it; JSON readers also find it under "problems". The status is that of a finding, as the
    // command itself ran to its end.
    line.failure(reason);
    return kExitFinding;
}

int runCollect(int argc, char** argv) {
    CommandLine line("collect", {kModuleOption, kDirOption, kJsonOption});
    if (!line.parse(argc, argv)) return kExitUsage;
    if (line.helpAsked()) {
        printHelp(
            "usage: gadr collect [--dir DIR] [--json] [--module PATH]\n\n"
            "The whole job: every gatherer's snapshot, then every gatherer's DMI\n"
            "publication (event 1), then the DMI view of the bag file (as 'gadr bag\n"
            "dmi' shows it). On a terminal the step reached is shown on standard error.\n"
            "Exit status 1 when a data buffer, the bag file or a DMI record in it is\n"
            "not sound, or when publishing did not write the bag file (\"bag file not\n"
            "written: ...\" on standard error).\n\n"
            "  --json         one JSON document (docs/gadr-json.md)\n");
        printHelp(kDirHelp);
        printHelp(kModuleHelp);
        return kExitSuccess;
    }
    if (!line.operands().empty()) return line.usageError("takes no operands");
    BagDirectory bag;
    if (!pointBagDirectory(line, bag)) return kExitUsage;
    HostSession session;
    if (!session.open(line)) return kExitUsage;
    std::vector<uint32_t> indexes = everyGatherer(session);
    Progress progress("collect");
    std::vector<Snapshot> snapshots;
    // Every snapshot is taken before the first publication, so publishing can't influence what the
    // snapshots show.
    for (uint32_t index : indexes) {
        progress.show("snapshot " + std::to_string(index));
        snapshots.push_back(takeSnapshot(session.api, index));
    }
    std::vector<Publication> publications;
    // There is no --event option here, so the default code is used for each gatherer.
    for (uint32_t index : indexes) {
        progress.show("publishing " + std::to_string(index));
        publications.push_back(publish(session.api, index, kDefaultEventCode));
    }
    progress.show("reading the bag file");
    DmiBagView view;
    std::string path = bag.bagFilePath();
    std::string reason;
    std::string notWritten;
    // The bag is decoded twice: checkWritten drops what it read, so the view has to be filled by a
    // call of its own even when the check succeeded.
    if (!checkWritten(path, notWritten)) {
        // The read is tried even though the check failed, so that whatever can be decoded is still
        // shown. Its own reason is dropped, as notWritten already says what went wrong.
        readDmiBag(path, view, reason);
        // This has to follow the read, which starts by resetting the view. For a missing file the
        // text report then says "not present" after the path, with the problem "bag file not
        // written: PATH: no such file" below it.
        view.problems.push_back(notWritten);
    } else if (!readDmiBag(path, view, reason)) {
        // readDmiBag hands its reason back without adding it to the view; added here, it shows in
        // both report forms and makes sound() false.
        view.problems.push_back(reason);
    }
    // The progress text can share the terminal with the report, so it is cleared before the first
    // line is printed.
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
        printJson(json);
    } else {
        std::printf("== snapshots\n");
        for (const Snapshot& s : snapshots) printSnapshot(stdout, s, false);
        std::printf("\n== publishing, event %u\n", kDefaultEventCode);
        printPublications(stdout, publications);
        std::printf("\n== DMI view of the bag file\n");
        printDmiBag(stdout, view);
    }
    // The view already carries this problem, so the status below becomes a finding without a
    // separate test; this part only repeats the message on standard error.
    if (!notWritten.empty()) {
        std::fflush(stdout);
        line.failure(notWritten);
    }
    // The conditional binds last: both the snapshots and the view have to be sound for success.
    // The view's part covers the problems of the file and those of its groups.
    return allSound(snapshots) && view.sound() ? kExitSuccess : kExitFinding;
}

}  // namespace gadr::tool
