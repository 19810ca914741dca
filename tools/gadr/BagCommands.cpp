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
#include "tools/gadr/Commands.h"

namespace gadr::tool {

namespace {

using namespace bagformat;
using baginspect::BagView;
using baginspect::BlockView;
using baginspect::ChainEnd;
using baginspect::EntryState;

const char kBagUsage[] =
    "usage: gadr bag dump FILE [--json]   the header, the index chain and the records\n"
    "       gadr bag check FILE           the format's invariants, and a journal beside the file:\n"
    "                                     exit 0 sound, 1 not, 2 unreadable\n"
    "       gadr bag run FILE [--entries N] [--max-size N]\n"
    "                                     runs an op script from standard input through the store:\n"
    "                                     put KEY HEX|-, get KEY, del KEY, exists KEY, compact\n"
    "       gadr bag dmi FILE [--json]    the DMI groups, rows and row indexes of a bag file\n";

constexpr uint32_t kStoreBaseOffset = 0;

// Opens and reads the file; on failure says why on standard error.
bool loadView(const char* command, const char* path, BagView& view) {
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<File> file = os().openExisting(path, FileAccess::Read, FileShare::Read, status);
    if (!file) {
        std::fprintf(stderr, "gadr bag %s: cannot open %s: %s\n", command, path,
                     status == OpenStatus::NotFound ? "no such file" : "in use or not readable");
        return false;
    }
    std::string reason;
    if (!baginspect::readBag(*file, kStoreBaseOffset, view, reason)) {
        std::fprintf(stderr, "gadr bag %s: %s: not a bag file: %s\n", command, path, reason.c_str());
        return false;
    }
    return true;
}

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

std::string jsonText(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        if (u == '"' || u == '\\') {
            out += '\\';
            out += *c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

}  // namespace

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
        std::fprintf(out, "\nblock %u at %u, next %u\n", static_cast<unsigned>(l), b.offset, b.next);
        for (size_t m = 0; m < b.entries.size(); ++m) {
            const IndexEntry& e = b.entries[m];
            EntryState state = baginspect::stateOf(e);
            std::fprintf(out, "  %4u  %-18s", static_cast<unsigned>(m), stateName(state));
            if (state == EntryState::Record || state == EntryState::KeyWithoutExtent) std::fprintf(out, "  key 0x%08X", e.key);
            if (state != EntryState::EmptySlot) std::fprintf(out, "  offset %u  size %u", e.dataOffset, e.size);
            std::fprintf(out, "\n");
        }
    }
    if (view.chainEnd != ChainEnd::Terminated) {
        std::fprintf(out, "\nchain %s at block %u\n", chainEndName(view.chainEnd), view.stopOffset);
    }
    std::vector<IndexEntry> records = baginspect::recordsByKey(view);
    std::fprintf(out, "\nrecords        %u\n", static_cast<unsigned>(records.size()));
    for (const IndexEntry& r : records) std::fprintf(out, "  key 0x%08X  %u bytes at %u\n", r.key, r.size, r.dataOffset);
}

void printBagJson(std::FILE* out, const char* path, const BagView& view) {
    std::fprintf(out, "{\"file\":%s,\"fileSize\":%llu,", jsonText(path).c_str(),
                static_cast<unsigned long long>(view.fileSize));
    std::fprintf(out, "\"header\":{\"magic\":%u,\"signature\":%u,\"entriesPerBlock\":%u,\"firstBlockOffset\":%u},",
                view.header.magic, view.header.signature, view.header.entriesPerBlock, view.header.firstBlockOffset);
    std::fprintf(out, "\"blockSize\":%u,\"blocks\":[", view.blockSize);
    for (size_t l = 0; l < view.chain.size(); ++l) {
        const BlockView& b = view.chain[l];
        std::fprintf(out, "%s\n{\"offset\":%u,\"next\":%u,\"entries\":[", l == 0 ? "" : ",", b.offset, b.next);
        for (size_t m = 0; m < b.entries.size(); ++m) {
            const IndexEntry& e = b.entries[m];
            std::fprintf(out, "%s{\"state\":\"%s\",\"key\":%u,\"dataOffset\":%u,\"size\":%u}", m == 0 ? "" : ",",
                        stateName(baginspect::stateOf(e)), e.key, e.dataOffset, e.size);
        }
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "],\n\"chainEnd\":\"%s\",", chainEndName(view.chainEnd));
    if (view.chainEnd != ChainEnd::Terminated) std::fprintf(out, "\"chainStop\":%u,", view.stopOffset);
    std::fprintf(out, "\"records\":[");
    std::vector<IndexEntry> records = baginspect::recordsByKey(view);
    for (size_t i = 0; i < records.size(); ++i) {
        std::fprintf(out, "%s\n{\"key\":%u,\"dataOffset\":%u,\"size\":%u}", i == 0 ? "" : ",", records[i].key,
                    records[i].dataOffset, records[i].size);
    }
    std::fprintf(out, "]}\n");
}

namespace {

int runDump(int argc, char** argv) {
    bool json = argc == 2 && std::strcmp(argv[1], "--json") == 0;
    if (argc < 1 || (argc == 2 && !json) || argc > 2) {
        std::fprintf(stderr, "%s", kBagUsage);
        return 2;
    }
    BagView view;
    if (!loadView("dump", argv[0], view)) return 2;
    std::string journal = journalFinding(argv[0]);
    if (json) {
        printBagJson(stdout, argv[0], view);
    } else {
        printBagText(stdout, argv[0], view);
        if (!journal.empty()) std::printf("\n%s\n", journal.c_str());
    }
    if (!journal.empty() && json) std::fprintf(stderr, "gadr bag dump: %s\n", journal.c_str());
    return 0;
}

int runCheck(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "%s", kBagUsage);
        return 2;
    }
    BagView view;
    if (!loadView("check", argv[0], view)) return 2;
    std::vector<std::string> problems = baginspect::checkBag(view);
    std::string journal = journalFinding(argv[0]);
    if (!journal.empty()) problems.push_back(journal);
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    if (!problems.empty()) return 1;
    std::printf("sound: %u index blocks, %u records\n", static_cast<unsigned>(view.chain.size()),
                static_cast<unsigned>(baginspect::recordsByKey(view).size()));
    return 0;
}

struct Subcommand {
    const char* name;
    int (*run)(int, char**);
};

const Subcommand kSubcommands[] = {
    {"dump", runDump},
    {"check", runCheck},
    {"run", runBagRun},
    {"dmi", runBagDmi},
};

}  // namespace

int runBag(int argc, char** argv) {
    if (argc >= 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
        std::printf("%s", kBagUsage);
        return 0;
    }
    for (const Subcommand& s : kSubcommands) {
        if (argc >= 1 && std::strcmp(argv[0], s.name) == 0) return s.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "%s", kBagUsage);
    return 2;
}

}  // namespace gadr::tool
