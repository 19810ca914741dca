// Bag file commands: "bag dump" and "bag check" read the file as it stands,
// opened for reading and shared with other readers only, and never change it;
// "bag run" (BagRunCommand.cpp) drives the store; "bag dmi" shows the DMI
// records (BagDmiCommand.cpp).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bagfile/Journal.h"
#include "os/Os.h"
#include "tools/baginspect/BagInspector.h"
#include "tools/gadr/BagDump.h"
#include "tools/gadr/CommandLine.h"
#include "tools/gadr/Commands.h"
#include "tools/gadr/JsonWriter.h"

namespace gadr::tool {

namespace {

using namespace bagformat;
using baginspect::BagView;
using baginspect::BlockView;
using baginspect::ChainEnd;
using baginspect::EntryState;

// Dispatches the bag subcommands and carries out two of them, dump and check. runBag matches the
// first argument against a table and hands the rest to a handler. The handlers for dump and check
// parse those arguments, load the file into a BagView through loadView and work from that view,
// apart from a look for a journal beside the file. Dump prints the view as text or JSON and passes
// no verdict in its exit status, while check turns its findings into one. The printers sit outside
// the unnamed namespaces, so other sources can link to them.
const char kBagHelp[] =
    "usage: gadr bag SUBCOMMAND FILE... [OPTIONS]\n\n"
    "Reads or drives a bag file without the module:\n\n"
    "  dump FILE [--json]        the header, the index chain and the records of a bag file\n"
    "  check FILE [--json]       the bag file format's invariants\n"
    "  run FILE [--entries N] [--max-size N]\n"
    "                            an op script through the store\n"
    "  dmi FILE [--json] [--group N]... [--quiet]\n"
    "                            the DMI groups, rows and row indexes of a bag file\n"
    "  diff A B [--json]         what differs between two DMI bag files\n\n"
    "'gadr bag SUBCOMMAND --help' describes one.\n";

const char kDumpHelp[] =
    "usage: gadr bag dump FILE [--json]\n\n"
    "Shows the bag file FILE as it stands, read without the store: the header's\n"
    "four words, the index chain block by block with every entry's state (record,\n"
    "free-extent, empty-slot, key-without-extent), key, offset and size, and the\n"
    "records by key. The file is opened for reading, shared with other readers\n"
    "only, and never changed. Exit status 0 also for a file that is not sound\n"
    "('gadr bag check' judges that), 2 when it can't be read or is not a bag file.\n\n"
    "  --json         one JSON document (docs/gadr-json.md)\n";

const char kCheckHelp[] =
    "usage: gadr bag check FILE [--json]\n\n"
    "Checks the format's invariants on the bag file FILE, read as it stands and\n"
    "never changed: an index chain that ends, blocks and records inside the file\n"
    "and apart from each other and from the header, every key filed once, no key\n"
    "without an extent; and a journal beside the file, which a half-written\n"
    "transaction may have left. Prints one line per finding, or \"sound: N index\n"
    "blocks, M records\".\n\n"
    "Exit status 0 sound, 1 not sound, 2 when the file can't be read or is not a\n"
    "bag file.\n\n"
    "  --json         one JSON document (docs/gadr-json.md)\n";

constexpr OptionSpec kJsonOption = {"--json", false};

// BagRunCommand.cpp opens its store with a base offset of 0 too. The two must agree, or dump and
// check would look for the header somewhere other than where run puts it.
constexpr uint32_t kStoreBaseOffset = 0;

// Opens and reads the file; on failure says why on standard error.
bool loadView(const CommandLine& line, const char* path, BagView& view) {
    // Starts as Failed, so the message below has a defined status to test even if openExisting
    // leaves it alone.
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<File> file = os().openExisting(path, FileAccess::Read, FileShare::Read, status);
    if (!file) {
        line.failure(std::string("cannot open ") + path + ": " +
                     (status == OpenStatus::NotFound ? "no such file" : "in use or not readable"));
        return false;
    }
    // The File is released when this function returns, so the view has to hold whatever the
    // callers print later.
    std::string reason;
    if (!baginspect::readBag(*file, kStoreBaseOffset, view, reason)) {
        line.failure(std::string(path) + ": not a bag file: " + reason);
        return false;
    }
    return true;
}

// The last enumerator breaks out to the final return, which gives the function a value on every
// path. The switch has no default, so a compiler that checks enum switches can point out a state
// added later; until it is named here it would show as key-without-extent.
const char* stateName(EntryState state) {
    switch (state) {
        case EntryState::Record:
            return "record";
        case EntryState::FreeExtent:
            return "free-extent";
        case EntryState::EmptySlot:
            return "empty-slot";
        case EntryState::KeyWithoutExtent:
            break;
    }
    return "key-without-extent";
}

// Built like stateName, with past-end-of-file as the name after the switch. The words reach both
// the text line about a broken chain and the JSON chainEnd member, so a rename changes both
// outputs.
const char* chainEndName(ChainEnd end) {
    switch (end) {
        case ChainEnd::Terminated:
            return "terminated";
        case ChainEnd::Loops:
            return "loops";
        case ChainEnd::Overlaps:
            return "overlaps";
        case ChainEnd::PastEndOfFile:
            break;
    }
    return "past-end-of-file";
}

}  // namespace

// An empty string means no journal, and callers test for that. Dump shows the text as a note and
// keeps its status; check counts it as a problem.
std::string journalFinding(const char* path) {
    if (!journalPresent(path)) return "";
    return std::string("a journal lies beside the file (") + path +
           ".jnl): a transaction may be half written in it; the next writable open finishes or discards it";
}

void printBagText(std::FILE* out, const char* path, const BagView& view) {
    std::fprintf(out, "file           %s (%llu bytes)\n", path, static_cast<unsigned long long>(view.fileSize));
    std::fprintf(out, "magic          0x%08X\n", view.header.magic);
    std::fprintf(out, "signature      0x%08X\n", view.header.signature);
    std::fprintf(out, "entries        %u per block (%u-byte blocks)\n", view.header.entriesPerBlock, view.blockSize);
    std::fprintf(out, "first block    %u\n", view.header.firstBlockOffset);
    for (size_t l = 0; l < view.chain.size(); ++l) {
        const BlockView& b = view.chain[l];
        // The first number is the block's place in the chain, counted from 0; offset and next are
        // what locate blocks in the file.
        std::fprintf(out, "\nblock %u at %u, next %u\n", static_cast<unsigned>(l), b.offset, b.next);
        for (size_t m = 0; m < b.entries.size(); ++m) {
            const IndexEntry& e = b.entries[m];
            EntryState state = baginspect::stateOf(e);
            // 18 is the length of the longest name, key-without-extent, so the columns after it
            // line up.
            std::fprintf(out, "  %4u  %-18s", static_cast<unsigned>(m), stateName(state));
            // Each state shows the fields that mean something for it: a free-extent line has
            // offset and size but no key, a key-without-extent line has all three, and an
            // empty-slot line ends after its name.
            if (state == EntryState::Record || state == EntryState::KeyWithoutExtent)
                std::fprintf(out, "  key 0x%08X", e.key);
            if (state != EntryState::EmptySlot) std::fprintf(out, "  offset %u  size %u", e.dataOffset, e.size);
            std::fprintf(out, "\n");
        }
    }
    // With a chainEnd of Loops and a stopOffset of 4096 this reads "chain loops at block 4096". A
    // chain that ends properly gets no such line.
    if (view.chainEnd != ChainEnd::Terminated) {
        std::fprintf(out, "\nchain %s at block %u\n", chainEndName(view.chainEnd), view.stopOffset);
    }
    std::vector<IndexEntry> records = baginspect::recordsByKey(view);
    std::fprintf(out, "\nrecords        %u\n", static_cast<unsigned>(records.size()));
    for (const IndexEntry& r : records)
        std::fprintf(out, "  key 0x%08X  %u bytes at %u\n", r.key, r.size, r.dataOffset);
}

namespace {

// Takes uint64_t so that narrower header and entry fields widen at the call, without a cast at
// each one.
void member(JsonWriter& json, const char* name, uint64_t value) {
    json.key(name);
    json.value(value);
}

// Unlike the text listing, this writes key, dataOffset and size whatever the state, so a reader of
// the JSON has to look at state before using the numbers.
void writeEntry(JsonWriter& json, const IndexEntry& e) {
    json.beginObject();
    json.key("state");
    json.value(stateName(baginspect::stateOf(e)));
    member(json, "key", e.key);
    member(json, "dataOffset", e.dataOffset);
    member(json, "size", e.size);
    json.endObject();
}

void writeBlock(JsonWriter& json, const BlockView& b) {
    json.beginObject();
    member(json, "offset", b.offset);
    member(json, "next", b.next);
    json.key("entries");
    json.beginArray();
    for (const IndexEntry& e : b.entries) writeEntry(json, e);
    json.endArray();
    json.endObject();
}

void writeRecord(JsonWriter& json, const IndexEntry& r) {
    json.beginObject();
    member(json, "key", r.key);
    member(json, "dataOffset", r.dataOffset);
    member(json, "size", r.size);
    json.endObject();
}

}  // namespace

// Adds one complete object to a writer that the caller owns and prints, so the result can stand as
// a whole document, as it does in printBagJson.
void writeBagDump(JsonWriter& json, const char* path, const BagView& view) {
    json.beginObject();
    json.key("file");
    json.value(path);
    member(json, "fileSize", view.fileSize);
    json.key("header");
    json.beginObject();
    member(json, "magic", view.header.magic);
    member(json, "signature", view.header.signature);
    member(json, "entriesPerBlock", view.header.entriesPerBlock);
    member(json, "firstBlockOffset", view.header.firstBlockOffset);
    json.endObject();
    member(json, "blockSize", view.blockSize);
    json.key("blocks");
    json.beginArray();
    for (const BlockView& b : view.chain) writeBlock(json, b);
    json.endArray();
    json.key("chainEnd");
    json.value(chainEndName(view.chainEnd));
    // Left out for a terminated chain, so a reader must not expect chainStop in every document.
    if (view.chainEnd != ChainEnd::Terminated) member(json, "chainStop", view.stopOffset);
    json.key("records");
    json.beginArray();
    for (const IndexEntry& r : baginspect::recordsByKey(view)) writeRecord(json, r);
    json.endArray();
    json.endObject();
}

// The whole document is built in memory before anything is written to out.
void printBagJson(std::FILE* out, const char* path, const BagView& view) {
    JsonWriter json;
    writeBagDump(json, path, view);
    std::fputs(json.text().c_str(), out);
}

namespace {

// Parses a subcommand that takes one bag file; false after reporting bad usage
// or printing the help.
bool parseOneFile(CommandLine& line, int argc, char** argv, const char* help, int& status) {
    // status is set on the paths that return false; on true the caller's own value stands.
    if (!line.parse(argc, argv)) {
        status = kExitUsage;
        return false;
    }
    // Tested before the operand count, so "gadr bag dump --help" works with no file named.
    if (line.helpAsked()) {
        std::fputs(help, stdout);
        status = kExitSuccess;
        return false;
    }
    if (line.operands().size() != 1) {
        status = line.usageError("takes one bag file");
        return false;
    }
    return true;
}

int runDump(int argc, char** argv) {
    CommandLine line("bag dump", {kJsonOption});
    int status = kExitSuccess;
    if (!parseOneFile(line, argc, argv, kDumpHelp, status)) return status;
    // A borrowed pointer, not a copy: it is good for as long as the operand string it came from.
    const char* path = line.operands()[0].c_str();
    BagView view;
    // A file that can't be read shares its exit status with bad usage; loadView has already said
    // why.
    if (!loadView(line, path, view)) return kExitUsage;
    std::string journal = journalFinding(path);
    if (line.has(kJsonOption.name)) {
        printBagJson(stdout, path, view);
        // In JSON mode the note goes to standard error, which keeps standard output a single JSON
        // document. The value failure returns is dropped, so the status stays success.
        if (!journal.empty()) line.failure(journal);
    } else {
        printBagText(stdout, path, view);
        if (!journal.empty()) std::printf("\n%s\n", journal.c_str());
    }
    return kExitSuccess;
}

int runCheck(int argc, char** argv) {
    CommandLine line("bag check", {kJsonOption});
    int status = kExitSuccess;
    if (!parseOneFile(line, argc, argv, kCheckHelp, status)) return status;
    const char* path = line.operands()[0].c_str();
    BagView view;
    if (!loadView(line, path, view)) return kExitUsage;
    std::vector<std::string> problems = baginspect::checkBag(view);
    std::string journal = journalFinding(path);
    // Filed with the format's own problems, so a journal beside an otherwise flawless file makes
    // "sound" false and the exit status 1.
    if (!journal.empty()) problems.push_back(journal);
    // Both counts are taken even when there are problems, because the JSON reports them either
    // way; the text shows them in the "sound" line alone.
    size_t blocks = view.chain.size();
    size_t records = baginspect::recordsByKey(view).size();
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        json.beginObject();
        json.key("file");
        json.value(path);
        json.key("sound");
        json.value(problems.empty());
        json.key("indexBlocks");
        json.value(static_cast<uint64_t>(blocks));
        json.key("records");
        json.value(static_cast<uint64_t>(records));
        json.textArray("problems", problems);
        json.endObject();
        std::fputs(json.text().c_str(), stdout);
    } else {
        for (const std::string& p : problems) std::printf("%s\n", p.c_str());
        if (problems.empty()) {
            std::printf("sound: %u index blocks, %u records\n", static_cast<unsigned>(blocks),
                        static_cast<unsigned>(records));
        }
    }
    return problems.empty() ? kExitSuccess : kExitFinding;
}

// run receives the arguments after the subcommand's name, so its argv[0] is the first of those,
// not a program name, and its argc may be 0.
struct Subcommand {
    const char* name;
    int (*run)(int, char**);
};

// kBagHelp and the usage error in runBag list these same names by hand, so a new row needs both of
// them changed too.
const Subcommand kSubcommands[] = {
    {"dump", runDump}, {"check", runCheck}, {"run", runBagRun}, {"dmi", runBagDmi}, {"diff", runBagDiff},
};

// Whether --help or -h comes among the arguments, before any "--".
bool helpAmong(int argc, char** argv) {
    for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

}  // namespace

int runBag(int argc, char** argv) {
    CommandLine line("bag", {});
    if (argc >= 1) {
        for (const Subcommand& s : kSubcommands) {
            // "dump a.bag --json" calls runDump with argc 2 and argv[0] "a.bag". A match returns
            // at once, which leaves a subcommand's own --help to its handler.
            if (std::strcmp(argv[0], s.name) == 0) return s.run(argc - 1, argv + 1);
        }
    }
    // Help asked for wins over a subcommand that is missing or unknown.
    if (helpAmong(argc, argv)) {
        std::fputs(kBagHelp, stdout);
        return kExitSuccess;
    }
    // Has to come before the last line, which reads argv[0].
    if (argc < 1) return line.usageError("needs a subcommand: dump, check, run, dmi or diff");
    return line.usageError(std::string("unknown subcommand '") + argv[0] + "'");
}

}  // namespace gadr::tool
