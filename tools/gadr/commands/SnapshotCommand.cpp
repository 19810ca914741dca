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
#include "tools/gadr/module/HostSession.h"
#include "tools/gadr/module/Snapshot.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/SnapshotReport.h"
#include "tools/gadr/output/StandardOutput.h"
#include "tools/gadr/output/SystemErrors.h"

namespace gadr::tool {

namespace {

constexpr OptionSpec kRawOption = {"--raw", nullptr, "add each buffer's bytes in hex"};
// The name here is also the key that runSnapshot() and decodeDump() look the option up by, so
// renaming it in this place is enough for the code, though not for the usage texts.
constexpr OptionSpec kDumpBinOption = {"--dump-bin", "FILE",
                                       "also save the one gatherer's data buffer in FILE, byte\n"
                                       "for byte as the module filled it"};
constexpr OptionSpec kFromDumpOption = {"--from-dump", "FILE",
                                        "decode a buffer saved with --dump-bin instead, chosen by\n"
                                        "the packet identifier in its header; the report is a\n"
                                        "live snapshot's, with the file in place of the gatherer\n"
                                        "and the calls; the module is not loaded"};

// Declared ahead because the command's description below holds its address.
int runSnapshot(const CommandLine& line);

}  // namespace

// The manual page's one-line synopsis takes its operands from the first form alone; the other two
// appear in the command's own section.
const Command kSnapshotCommand = {
    "snapshot",
    "take snapshots and decode the data buffers, save or decode one",
    {"[INDEX...|all] [--json] [--raw] [--all] [--module PATH]",
     "INDEX --dump-bin FILE [--json] [--raw] [--all] [--module PATH]", "--from-dump FILE [--json] [--raw] [--all]"},
    "Takes each gatherer's snapshot as a host does (GADR_Init, GADR_Update,\n"
    "GADR_GetDataBufLen, GADR_FillDataBuf) and decodes its data buffer by\n"
    "packet identifier. Texts from the buffers are shown with control\n"
    "characters and bytes that are not UTF-8 escaped (\\t, \\n, \\r, \\xHH).\n"
    "Exit status 1 when a buffer is not sound.\n",
    kGathererIndexes,
    {kJsonOption, kRawOption, kAllOption, kDumpBinOption, kFromDumpOption, kModuleOption},
    runSnapshot,
};

namespace {

// A saved data buffer larger than this is not one the module made.
constexpr size_t kLargestDump = 64 << 20;

// The tool's own file calls: the C library's, with errno's words for a failure.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    // On Linux fopen can open a directory for reading and the failure shows only at the first
    // read, so it is caught here with a plainer message.
    if (isDirectory(path)) {
        error = path + " is a directory";
        return false;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot open " + path + ": " + errnoText(errno);
        return false;
    }
    // Read up to a byte past the limit: the file's length is what it holds,
    // whatever kind of file it is.
    bytes.assign(kLargestDump + 1, 0);
    // fread stops short of the size asked for only at the file's end or on an error, so a smaller
    // count without an error is the file's length.
    size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
    // errno is saved before fclose, which may change it.
    int readError = std::ferror(in) ? errno : 0;
    std::fclose(in);
    bytes.resize(got);
    if (readError != 0) {
        error = "cannot read " + path + ": " + errnoText(readError);
        return false;
    }
    // Just the extra byte tells a file that is too long from one that fits exactly: 67108864 bytes
    // are accepted, and a count of 67108865 means there is at least one too many.
    if (got > kLargestDump) {
        error = path + " is no saved data buffer: larger than " + std::to_string(kLargestDump) + " bytes";
        return false;
    }
    return true;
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

// Serves live snapshots and saved buffers alike; sourceKey is "module" or "dump" and names the
// JSON member that holds the source. --all reaches the text report only, whereas --raw works in
// both forms.
void printSnapshots(const CommandLine& line, const char* sourceKey, const std::string& source,
                    const std::vector<Snapshot>& snapshots) {
    bool raw = line.has(kRawOption.name);
    if (!line.has(kJsonOption.name)) {
        for (const Snapshot& s : snapshots) printSnapshot(stdout, s, {raw, line.has(kAllOption.name)});
        endReport();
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
    endReport();
}

// "snapshot --from-dump FILE": a saved buffer decoded without the module.
int decodeDump(const CommandLine& line) {
    // These arguments ask for a gatherer or the module, and neither takes part here. --json, --raw
    // and --all are left alone because they only shape the report.
    if (!line.operands().empty() || line.has(kModuleOption.name) || line.has(kDumpBinOption.name)) {
        return line.usageError("--from-dump takes no gatherer index, --module or --dump-bin");
    }
    std::string path = line.value(kFromDumpOption.name, "");
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFile(path, bytes, error)) return line.failure(error);
    uint32_t packetId = 0;
    // The identifier picks the decoder, so a file too short to hold the header can't be decoded at
    // all. That is a failure with no report, unlike an unsound buffer, which is printed and then
    // gives kExitFinding.
    if (!headerPacketId(bytes, packetId)) {
        return line.failure(path + " holds " + std::to_string(bytes.size()) + " bytes, too few for the " +
                            std::to_string(kDataBufHeaderSize) + "-byte header of a data buffer");
    }
    // A list of one lets the printing and the soundness check be those of live snapshots.
    std::vector<Snapshot> snapshots = {snapshotFromDump(path, bytes)};
    printSnapshots(line, "dump", path, snapshots);
    return allSound(snapshots) ? kExitSuccess : kExitFinding;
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

int runSnapshot(const CommandLine& line) {
    // Comes before everything else, so that a saved buffer can be decoded where no module is to be
    // found.
    if (line.has(kFromDumpOption.name)) return decodeDump(line);
    GathererSelection selection;
    if (!parseGathererSelection(line, selection)) return kExitUsage;
    bool dumping = line.has(kDumpBinOption.name);
    // "all" is refused whatever the number of gatherers. The test needs only the command line, so
    // a wrong call is answered before the module is loaded, and front() below has an element to
    // return.
    if (dumping && (selection.all || selection.indexes.size() != 1)) {
        return line.usageError("--dump-bin saves one gatherer's buffer: name one INDEX");
    }
    HostSession session;
    if (!openModule(line, session)) return kExitUsage;
    std::vector<uint32_t> indexes;
    if (!selectGatherers(line, selection, session.gathererCount(), indexes)) return kExitUsage;
    std::vector<Snapshot> snapshots = takeSnapshots(session, indexes);
    std::string notSaved;
    if (dumping) {
        std::string path = line.value(kDumpBinOption.name, "");
        std::string error;
        notSaved = whyNotSaved(snapshots.front(), path);
        // A file that can't be written ends the command before any report. A gatherer without data
        // doesn't: its report is printed first and the reason follows at the end.
        if (notSaved.empty() && !writeFile(path, snapshots.front().buffer, error)) return line.failure(error);
    }
    printSnapshots(line, "module", session.modulePath(), snapshots);
    // This is tested before soundness, so the user learns why no file appeared; the exit status is
    // kExitFinding in either case. The flush keeps the report ahead of the message.
    if (!notSaved.empty()) {
        std::fflush(stdout);
        line.failure(notSaved);
        return kExitFinding;
    }
    return allSound(snapshots) ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
