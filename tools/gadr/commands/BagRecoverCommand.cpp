// "gadr bag recover FILE NEWFILE [--json] [--magic N | --any-magic]": the
// records of a damaged bag file that read back whole, written into a new file
// by the module's own store (tools/baginspect/BagRecovery.h decides and
// writes), and what was dropped and why.
#include <cstdio>
#include <string>

#include "bagfile/BagFormat.h"
#include "tools/baginspect/BagRecovery.h"
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/decoders/DmiView.h"
#include "tools/gadr/decoders/StoredBag.h"
#include "tools/gadr/output/RecoveryReport.h"
#include "tools/gadr/output/StoreStatus.h"
#include "tools/gadr/output/SystemErrors.h"

namespace gadr::tool {

namespace {

// The store the file is recovered for: the DMI store, whose records are DMI
// ones, unless the options name another.
struct Store {
    baginspect::RecoveryStore store;
    bool dmi = true;
};

std::vector<std::string> dmiProblems(uint32_t key, const uint8_t* bytes, uint32_t size) {
    return dmiRecordProblems(DmiRecord{key, std::vector<uint8_t>(bytes, bytes + size)});
}

// Why the file can't be recovered for the store, as bag check says it of the
// same file; empty when it can.
std::string refusal(baginspect::Planned planned, const std::string& reason, const baginspect::Recovery& r,
                    const Store& s) {
    switch (planned) {
        case baginspect::Planned::NotABagFile:
            return "is not a bag file: " + reason;
        case baginspect::Planned::OtherMagic:
            return s.dmi ? "is not a DMI bag file: " + reason + " (--magic N or --any-magic recovers another store's)"
                         : "is not a bag file of that store: " + reason;
        case baginspect::Planned::Made:
            break;
    }
    std::string why = openRefusal(r.view);
    return why.empty() ? "" : "is not a bag file: " + why;
}

std::string writeFailure(const BagStatus& status, const std::string& newFile) {
    if (status.code() != BagStatus::Code::SystemFailed)
        return "cannot make " + newFile + ": " + describeBagStatus(status, newFile, false);
    if (status.step() == BagStatus::Step::PutInPlace && status.system().exists()) {
        return newFile + " appeared while it was made: nothing is written over a file";
    }
    return "cannot make " + newFile + ": " + systemReason(status.system());
}

Result runBagRecover(const Call& call) {
    const Options& o = call.options;
    if (o.magic && o.anyMagic) return Result::usage("--magic and --any-magic exclude each other");
    Store s;
    s.store.anyMagic = o.anyMagic;
    s.store.magic = o.magic.value_or(bagformat::kDmiMagic);
    s.dmi = !o.magic && !o.anyMagic;
    const std::string& file = o.operands[0];
    const std::string& newFile = o.operands[1];
    ByteBlock bytes;
    uint32_t size = 0;
    std::string error;
    if (!readStoredBytes(file, bytes, size, error)) return Result::failure(error);
    RecoveryReport report{file, newFile, s.dmi, {}};
    baginspect::Planned planned =
        baginspect::planRecovery(bytes.get(), size, s.store, s.dmi ? dmiProblems : nullptr, report.recovery, error);
    std::string refused = refusal(planned, error, report.recovery, s);
    if (!refused.empty()) return Result::failure(file + " " + refused);
    if (nameTaken(newFile)) return Result::failure(newFile + " exists: nothing is written over a file");
    BagStatus written = baginspect::writeRecovered(report.recovery, bytes.get(), newFile.c_str(), platformFileSystem());
    if (!written.ok()) return Result::failure(writeFailure(written, newFile));
    return Result::reported(makeReport(std::move(report), printRecovery, writeRecovery));
}

}  // namespace

const Command kBagRecoverCommand = {
    "recover",
    "a damaged bag file's whole records, in a new file",
    {"FILE NEWFILE [--json] [--magic N | --any-magic]"},
    "Writes the records of the bag file FILE that read back whole into a new bag\n"
    "file NEWFILE, through the module's own store, and reports each record it\n"
    "dropped and why. FILE is read as it stands, opened for reading only and never\n"
    "changed (- reads it from standard input). Its index chain is walked as 'gadr\n"
    "bag check' walks it, and each key's record is the key's first one in chain\n"
    "order, the one the store reads. A record is dropped when its bytes run past\n"
    "the end of the file; when they overlap the header, an index block or another\n"
    "key's record (which one holds its own bytes cannot be told, so both go; a\n"
    "free extent over a record does not count); when it comes after the key's\n"
    "first record or its entry names no extent; and, for the DMI store, when it\n"
    "does not decode as a DMI row or row index. The records filed in blocks\n"
    "beyond where the chain stops are lost.\n\n"
    "NEWFILE is made as the module makes its files, with FILE's magic and entries\n"
    "per block, the records kept in key order, in one commit, and 'gadr bag check'\n"
    "finds it sound. It must not exist: nothing is ever written over a file.\n\n"
    "Exit status 0 when NEWFILE was written, whatever was dropped; 2 when FILE\n"
    "can't be read or is not a bag file the store would open (another magic\n"
    "included), or when NEWFILE's name is taken or it can't be made or written\n"
    "(what stood there stays as it was; a NEWFILE made in part is removed).\n",
    {2, 2, "takes a bag file and the name of the new file", "FILE NEWFILE",
     "the damaged bag file (- reads it from standard input) and the\nnew file's name"},
    {&kJsonOption, &kMagicOption, &kAnyMagicOption},
    runBagRecover,
};

}  // namespace gadr::tool
