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

namespace gadr::tool {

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
    // The command that writes what reads whole of the file into a new one,
    // for the same store.
    std::string recover;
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
        return store.dmi ? "is not a DMI bag file: " + found + " (--magic N or --any-magic checks another store's)"
                         : "is not a bag file of that store: " + found;
    }
    std::string why = openRefusal(view);
    return why.empty() ? "" : "is not a bag file: " + why;
}

// False, with the reason, when the file's DMI records can't be read at all.
bool checkDmiRecords(File& file, Findings& f, std::string& error) {
    DmiBagView dmi;
    if (!readDmiBagFrom(file, f.path, dmi, error)) return false;
    // The file's problems as a whole are the format's, found already.
    for (std::string& p : dmiRecordProblems(dmi)) f.problems.push_back(std::move(p));
    f.groups = dmi.groups.size();
    f.dmiChecked = true;
    return true;
}

std::string recoverCommand(const std::string& path, const Store& store) {
    std::string option;
    if (store.anyMagic) {
        option = " --any-magic";
    } else if (!store.dmi) {
        option = " --magic " + hex32(store.magic);
    }
    return "gadr bag recover" + option + " " + path + " NEWFILE";
}

void printFindings(std::FILE* out, const Findings& f) {
    for (const std::string& p : f.problems) std::fprintf(out, "%s\n", p.c_str());
    if (!f.problems.empty()) {
        std::fprintf(out, "not sound: '%s' writes the records that read whole into a new file\n", f.recover.c_str());
        return;
    }
    std::string line =
        "sound: " + countOf(f.blocks, "index block", "index blocks") + ", " + countOf(f.records, "record", "records");
    if (f.dmiChecked) line += " in " + countOf(f.groups, "DMI group", "DMI groups");
    std::fprintf(out, "%s\n", line.c_str());
}

void writeFindings(JsonWriter& json, const Findings& f) {
    json.beginObject();
    json.member("file", f.path);
    json.member("sound", f.problems.empty());
    json.member("magic", f.magic);
    json.member("dmi", f.dmiChecked);
    json.member("indexBlocks", f.blocks);
    json.member("records", f.records);
    json.textArray("problems", f.problems);
    json.endObject();
}

Result runBagCheck(const Call& call) {
    const Options& o = call.options;
    if (o.magic && o.anyMagic) return Result::usage("--magic and --any-magic exclude each other");
    Store store{o.anyMagic, o.magic.value_or(bagformat::kDmiMagic), !o.magic && !o.anyMagic};
    Findings f;
    f.path = o.operands[0];
    f.recover = recoverCommand(f.path, store);
    baginspect::BagView view;
    std::string error;
    // The DMI records are read from the same open file: standard input is
    // read once.
    std::unique_ptr<File> file = openStoredBag(f.path, error);
    if (!file) return Result::failure(error);
    if (!baginspect::readBag(*file, kStoreBaseOffset, view, error)) {
        return Result::failure(f.path + " is not a bag file: " + error);
    }
    std::string refused = refusal(view, store);
    if (!refused.empty()) return Result::failure(f.path + " " + refused);
    f.magic = view.header.magic;
    f.problems = baginspect::checkBag(view);
    f.blocks = view.chain.size();
    f.records = baginspect::recordsByKey(view).size();
    if (store.dmi && !checkDmiRecords(*file, f, error)) return Result::failure(error);
    int status = f.problems.empty() ? kExitSuccess : kExitFinding;
    return Result::reported(makeReport(std::move(f), printFindings, writeFindings), status);
}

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
    {&kJsonOption, &kMagicOption, &kAnyMagicOption},
    runBagCheck,
};

}  // namespace gadr::tool
