// "gadr bag check FILE [--json] [--magic N | --any-magic]": whether the store
// and the DMI reader can use a bag file as it stands: the checks the store
// makes as it opens the file, the format's invariants, and for the DMI store
// its records as DMI.
#include <cstdio>
#include <string>
#include <vector>

#include "bagfile/BagFormat.h"
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/decoders/DmiView.h"
#include "tools/gadr/decoders/StoredBag.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/StandardOutput.h"

namespace gadr::tool {

namespace {

constexpr OptionSpec kMagicOption = {"--magic", "N",
                                     "FILE is the bag file of another store, whose magic is N\n"
                                     "(decimal or 0x hex): its format is checked, not DMI records"};
constexpr OptionSpec kAnyMagicOption = {"--any-magic", nullptr,
                                        "FILE is the bag file of any store: its format is checked,\n"
                                        "whatever its magic, not DMI records"};

int runBagCheck(const CommandLine& line);

}  // namespace

const Command kBagCheckCommand = {
    "check",
    "whether the store and the DMI reader can use a bag file",
    {"FILE [--json] [--magic N | --any-magic]"},
    "Checks the bag file FILE, read as it stands and never changed, for what the\n"
    "module's store and the host's DMI reader need of it. First what the store\n"
    "checks as it opens a file: the DMI store's magic 0x444D4931 (or the one\n"
    "given), the signature, entries per block from 1 to 65535, a first index\n"
    "block that is not at 0, not over the header and inside the file. Then the\n"
    "format's invariants: an index chain that ends, blocks and records inside\n"
    "the file and apart from each other and from the header, every key filed\n"
    "once, no key without an extent. Then, for the DMI store, its records as\n"
    "DMI rows and row indexes, as 'gadr bag dmi' decodes them. Prints one line\n"
    "per finding, or \"sound: N index blocks, M records\". The text report of a\n"
    "file that is not sound ends with the way out: 'gadr bag recover FILE\n"
    "NEWFILE' writes the records that read whole into a new file.\n\n"
    "Exit status 0 sound, 1 not sound, 2 when the file can't be read or is not a\n"
    "bag file the store would open (another magic included).\n",
    kOneBagFile,
    {kJsonOption, kMagicOption, kAnyMagicOption},
    runBagCheck,
};

namespace {

// The store the file is checked for: the DMI store, whose records are DMI
// ones, unless the options name another.
struct Store {
    bool anyMagic = false;
    uint32_t magic = bagformat::kDmiMagic;
    bool dmi = true;
};

// What the check found in one file.
struct Findings {
    std::string path;
    uint32_t magic = 0;
    bool dmiChecked = false;
    std::vector<std::string> problems;
    size_t blocks = 0;
    size_t records = 0;
    size_t groups = 0;
};

// Why the store would not open the file for this store; empty when it would.
std::string refusal(const baginspect::BagView& view, const Store& store) {
    if (!store.anyMagic && view.header.magic != store.magic) {
        std::string found = "magic " + hex32(view.header.magic) + ", not " + hex32(store.magic);
        return store.dmi ? "not a DMI bag file: " + found + " (--magic N or --any-magic checks another store's)"
                         : "not a bag file of that store: " + found;
    }
    std::string why = openRefusal(view);
    return why.empty() ? "" : "not a bag file: " + why;
}

// False, with the reason, when the file's DMI records can't be read at all.
bool checkDmiRecords(Findings& f, std::string& error) {
    DmiBagView dmi;
    if (!readDmiBag(f.path, dmi, error)) return false;
    // The file's problems as a whole are the format's, found already.
    for (std::string& p : dmiRecordProblems(dmi)) f.problems.push_back(std::move(p));
    f.groups = dmi.groups.size();
    f.dmiChecked = true;
    return true;
}

// The command that writes what reads whole of the file into a new one, for
// the same store.
std::string recoverCommand(const Findings& f, const Store& store) {
    std::string option;
    if (store.anyMagic) {
        option = " --any-magic";
    } else if (!store.dmi) {
        option = " --magic " + hex32(store.magic);
    }
    return "gadr bag recover" + option + " " + f.path + " NEWFILE";
}

void printFindings(const Findings& f, const Store& store) {
    for (const std::string& p : f.problems) std::printf("%s\n", p.c_str());
    if (!f.problems.empty()) {
        std::printf("not sound: '%s' writes the records that read whole into a new file\n",
                    recoverCommand(f, store).c_str());
        return;
    }
    std::string line =
        format("sound: %u index blocks, %u records", static_cast<unsigned>(f.blocks), static_cast<unsigned>(f.records));
    if (f.dmiChecked) line += format(" in %u DMI groups", static_cast<unsigned>(f.groups));
    std::printf("%s\n", line.c_str());
}

void writeFindings(JsonWriter& json, const Findings& f) {
    json.beginObject();
    json.key("file");
    json.value(f.path);
    json.key("sound");
    json.value(f.problems.empty());
    json.key("magic");
    json.value(static_cast<uint64_t>(f.magic));
    json.key("dmi");
    json.value(f.dmiChecked);
    json.key("indexBlocks");
    json.value(static_cast<uint64_t>(f.blocks));
    json.key("records");
    json.value(static_cast<uint64_t>(f.records));
    json.textArray("problems", f.problems);
    json.endObject();
}

bool parseStore(const CommandLine& line, Store& store) {
    if (line.has(kMagicOption.name) && line.has(kAnyMagicOption.name)) {
        line.usageError("--magic and --any-magic exclude each other");
        return false;
    }
    store.anyMagic = line.has(kAnyMagicOption.name);
    if (!line.numberValue(kMagicOption, store.magic)) return false;
    store.dmi = !line.has(kMagicOption.name) && !store.anyMagic;
    return true;
}

int runBagCheck(const CommandLine& line) {
    Store store;
    if (!parseStore(line, store)) return kExitUsage;
    Findings f;
    f.path = line.operands()[0];
    baginspect::BagView view;
    std::string error;
    if (!readStoredBag(f.path.c_str(), view, error)) return line.failure(error);
    std::string refused = refusal(view, store);
    if (!refused.empty()) return line.failure(f.path + ": " + refused);
    f.magic = view.header.magic;
    f.problems = baginspect::checkBag(view);
    f.blocks = view.chain.size();
    f.records = baginspect::recordsByKey(view).size();
    if (store.dmi && !checkDmiRecords(f, error)) return line.failure(error);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        writeFindings(json, f);
        json.print(stdout);
    } else {
        printFindings(f, store);
    }
    endReport();
    return f.problems.empty() ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
