// "gadr snapshot": each gatherer's snapshot taken as a host takes it and its
// data buffer decoded, or a buffer saved from one decoded again.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/Gatherer.h"
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/commands/HostCommands.h"
#include "tools/gadr/module/HostSession.h"
#include "tools/gadr/module/Snapshot.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/SnapshotReport.h"

namespace gadr::tool {

namespace {

constexpr OptionSpec kRawOption = {"--raw", nullptr, "add each buffer's bytes in hex"};
constexpr OptionSpec kDumpBinOption = {"--dump-bin", "FILE",
                                       "also save the one gatherer's data buffer in FILE, byte\n"
                                       "for byte as the module filled it"};
constexpr OptionSpec kFromDumpOption = {"--from-dump", "FILE",
                                        "decode a buffer saved with --dump-bin instead, chosen by\n"
                                        "the packet identifier in its header; the report is a\n"
                                        "live snapshot's, with the file in place of the gatherer\n"
                                        "and the calls; the module is not loaded"};

int runSnapshot(const CommandLine& line);

}  // namespace

const Command kSnapshotCommand = {
    "snapshot",
    "take snapshots and decode the data buffers, save or decode one",
    {"[INDEX...|all] [--json] [--raw] [--module PATH]", "INDEX --dump-bin FILE [--json] [--raw] [--module PATH]",
     "--from-dump FILE [--json] [--raw]"},
    "Takes each gatherer's snapshot as a host does (GADR_Init, GADR_Update,\n"
    "GADR_GetDataBufLen, GADR_FillDataBuf) and decodes its data buffer by\n"
    "packet identifier. Texts from the buffers are shown with control\n"
    "characters and bytes that are not UTF-8 escaped (\\t, \\n, \\r, \\xHH).\n"
    "Exit status 1 when a buffer is not sound.\n",
    kGathererIndexes,
    {kJsonOption, kRawOption, kDumpBinOption, kFromDumpOption, kModuleOption},
    runSnapshot,
};

namespace {

// A saved data buffer larger than this is not one the module made.
constexpr std::streamoff kLargestDump = 64 << 20;

bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || size > kLargestDump) {
        error = path + " is no saved data buffer: larger than " + std::to_string(kLargestDump) + " bytes";
        return false;
    }
    bytes.assign(static_cast<size_t>(size), 0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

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
    json.print(stdout);
}

// "snapshot --from-dump FILE": a saved buffer decoded without the module.
int decodeDump(const CommandLine& line) {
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

std::vector<Snapshot> takeSnapshots(const HostSession& session, const std::vector<uint32_t>& indexes) {
    std::vector<Snapshot> snapshots;
    for (uint32_t index : indexes) snapshots.push_back(takeSnapshot(session.api, index));
    return snapshots;
}

int runSnapshot(const CommandLine& line) {
    if (line.has(kFromDumpOption.name)) return decodeDump(line);
    GathererSelection selection;
    if (!parseGathererSelection(line, selection)) return kExitUsage;
    bool dumping = line.has(kDumpBinOption.name);
    if (dumping && (selection.all || selection.indexes.size() != 1)) {
        return line.usageError("--dump-bin saves one gatherer's buffer: name one INDEX");
    }
    HostSession session;
    if (!openModule(line, session)) return kExitUsage;
    std::vector<uint32_t> indexes;
    if (!selectGatherers(line, selection, session.gathererCount(), indexes)) return kExitUsage;
    std::vector<Snapshot> snapshots = takeSnapshots(session, indexes);
    std::string error;
    if (dumping && !writeFile(line.value(kDumpBinOption.name, ""), snapshots.front().buffer, error)) {
        return line.failure(error);
    }
    printSnapshots(line, "module", session.modulePath(), snapshots);
    return allSound(snapshots) ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
