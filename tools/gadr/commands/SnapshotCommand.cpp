// "gadr snapshot": each gatherer's snapshot taken as a host takes it and its
// data buffer decoded, or a buffer saved from one decoded again.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/Gatherer.h"
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/commands/HostCommands.h"
#include "tools/gadr/decoders/StandardInput.h"
#include "tools/gadr/module/HostSession.h"
#include "tools/gadr/module/Snapshot.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/SnapshotReport.h"
#include "tools/gadr/output/SystemErrors.h"

namespace gadr::tool {

namespace {

inline const OptionSpec kRawOption = {"--raw", 0, nullptr, "add each buffer's bytes in hex", &Options::raw};
inline const OptionSpec kDumpBinOption = {"--dump-bin", 0, "FILE",
                                          "also save the one gatherer's data buffer in FILE, byte\n"
                                          "for byte as the module filled it (not -: the report goes\n"
                                          "to standard output)",
                                          &Options::dumpBin};
inline const OptionSpec kFromDumpOption = {"--from-dump", 0, "FILE",
                                           "decode a buffer saved with --dump-bin instead (- reads\n"
                                           "it from standard input), chosen by the packet identifier\n"
                                           "in its header; the report is a live snapshot's, with the\n"
                                           "file in place of the gatherer and the calls; the module\n"
                                           "is not loaded",
                                           &Options::fromDump};

// A saved data buffer larger than this is not one the module made.
constexpr size_t kLargestDump = 64 << 20;

bool readDump(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    if (isDirectory(path)) {
        error = path + " is a directory";
        return false;
    }
    return readAll(path, kLargestDump, bytes, error);
}

// A file that could not be written whole is removed again, so that no part of
// a buffer is left to be taken for one; a device or a pipe stays.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    if (isDirectory(path)) {
        error = path + " is a directory";
        return false;
    }
    // Opening for writing empties an existing file at once, so its former content is gone even if
    // the writing fails afterwards.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        error = "cannot create " + path + ": " + errnoText(errno);
        return false;
    }
    // fwrite may only have filled the library's buffer. The flush hands the bytes to the system,
    // so that a full disk shows here while errno still describes it.
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    int writeError = written ? 0 : errno;
    // The file is closed whatever happened before. A failure to close counts as a failed write
    // too, but it doesn't replace an earlier error, which is the one worth reporting.
    if (std::fclose(out) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        // The error was saved above, so removing the file can't change the words of the message.
        if (isRegularFile(path)) std::remove(path.c_str());
        error = "cannot write " + path + ": " + errnoText(writeError);
        return false;
    }
    return true;
}

// The snapshots taken, or the one decoded from a file, and how much of them
// the text shows.
struct Snapshots {
    const char* sourceKey;  // "module" or "dump"
    std::string source;
    std::vector<Snapshot> snapshots;
    SnapshotText how;
};

void printSnapshots(std::FILE* out, const Snapshots& s) {
    for (const Snapshot& snapshot : s.snapshots) printSnapshot(out, snapshot, s.how);
}

void writeSnapshots(JsonWriter& json, const Snapshots& s) {
    json.beginObject();
    json.member(s.sourceKey, s.source);
    json.key("snapshots");
    json.beginArray();
    for (const Snapshot& snapshot : s.snapshots) writeSnapshot(json, snapshot, s.how.raw);
    json.endArray();
    json.endObject();
}

Result reportSnapshots(Snapshots s, std::string finding = "") {
    int status = !finding.empty() || !allSound(s.snapshots) ? kExitFinding : kExitSuccess;
    return Result::reported(makeReport(std::move(s), printSnapshots, writeSnapshots), status, std::move(finding));
}

// "snapshot --from-dump FILE": a saved buffer decoded without the module.
Result decodeDump(const Options& o) {
    if (!o.operands.empty() || o.module || o.dumpBin) {
        return Result::usage("--from-dump takes no gatherer index, --module or --dump-bin");
    }
    const std::string& path = *o.fromDump;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readDump(path, bytes, error)) return Result::failure(error);
    uint32_t packetId = 0;
    if (!headerPacketId(bytes, packetId)) {
        return Result::failure(inputName(path) + " holds " + std::to_string(bytes.size()) + " bytes, too few for the " +
                               std::to_string(kDataBufHeaderSize) + "-byte header of a data buffer");
    }
    return reportSnapshots({"dump", path, {snapshotFromDump(path, bytes)}, {o.raw, o.all}});
}

// A gatherer without data leaves no buffer to save: an empty file would read
// as no data buffer at all. Empty when there is one.
std::string whyNotSaved(const Snapshot& s, const std::string& path) {
    if (!s.buffer.empty()) return "";
    std::string gatherer = "gatherer " + std::to_string(s.index) + " (" + s.name + ")";
    // The two reasons attach differently to the name before them, hence the leading space in just
    // one: "gatherer 2 (NAME) has no data ..." but "gatherer 2 (NAME)'s buffer was not filled".
    std::string why = s.filled ? " has no data (GADR_GetDataBufLen answered 0)" : "'s buffer was not filled";
    return "nothing saved in " + path + ": " + gatherer + why;
}

// One snapshot for each index, in the same order. The --dump-bin branch depends on this when it
// takes the front one as the gatherer that was asked for.
std::vector<Snapshot> takeSnapshots(const HostSession& session, const std::vector<uint32_t>& indexes) {
    std::vector<Snapshot> snapshots;
    for (uint32_t index : indexes) snapshots.push_back(takeSnapshot(session.api, index));
    return snapshots;
}

Result runSnapshot(const Call& call) {
    const Options& o = call.options;
    if (o.fromDump) return decodeDump(o);
    GathererSelection selection;
    std::string error;
    if (!parseGathererSelection(o.operands, selection, error)) return Result::usage(error);
    if (o.dumpBin && (selection.all || selection.indexes.size() != 1)) {
        return Result::usage("--dump-bin saves one gatherer's buffer: name one INDEX");
    }
    if (o.dumpBin && *o.dumpBin == kStandardInput) {
        return Result::usage("--dump-bin takes a file, not -: the report goes to standard output");
    }
    HostSession session;
    std::vector<uint32_t> indexes;
    if (!openModule(o, session, error)) return Result::failure(error);
    if (!selectGatherers(selection, session.gathererCount(), indexes, error)) return Result::usage(error);
    Snapshots taken = {"module", session.modulePath(), takeSnapshots(session, indexes), {o.raw, o.all}};
    std::string notSaved;
    if (o.dumpBin) {
        notSaved = whyNotSaved(taken.snapshots.front(), *o.dumpBin);
        if (notSaved.empty() && !writeFile(*o.dumpBin, taken.snapshots.front().buffer, error)) {
            return Result::failure(error);
        }
    }
    return reportSnapshots(std::move(taken), notSaved);
}

}  // namespace

const Command kSnapshotCommand = {
    "snapshot",
    "take snapshots and decode the data buffers, save or decode one",
    {"[INDEX...|all] [--json] [--raw] [--all] [--module PATH]",
     "INDEX --dump-bin FILE [--json] [--raw] [--all]\n[--module PATH]", "--from-dump FILE [--json] [--raw] [--all]"},
    "Takes each gatherer's snapshot as a host does (GADR_Init, GADR_Update,\n"
    "GADR_GetDataBufLen, GADR_FillDataBuf) and decodes its data buffer by\n"
    "packet identifier. Texts from the buffers are shown with control\n"
    "characters and bytes that are not UTF-8 escaped (\\t, \\n, \\r, \\xHH).\n"
    "Exit status 1 when a buffer is not sound.\n",
    kGathererIndexes,
    {&kJsonOption, &kRawOption, &kAllOption, &kDumpBinOption, &kFromDumpOption, &kModuleOption},
    runSnapshot,
};

}  // namespace gadr::tool
