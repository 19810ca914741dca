// "gadr bag run FILE [--entries N] [--max-size N] [--batch N]": runs an op
// script from standard input (BagScript.h) through one writable store on
// FILE, one output line per op.
#include <cstdio>
#include <filesystem>
#include <istream>
#include <string>
#include <system_error>

#include "bagfile/BagFile.h"
#include "tools/gadr/commands/BagScript.h"
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/ScriptInput.h"
#include "tools/gadr/decoders/StandardInput.h"
#include "tools/gadr/output/StoreStatus.h"
#include "tools/gadr/output/Terminal.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace gadr::tool {

namespace {

using namespace bagformat;

constexpr uint32_t kStoreBaseOffset = 0;
// How long a run waits for a person's next line before it says that it holds
// the file meanwhile.
constexpr std::chrono::seconds kIdleNotice{5};
constexpr int kStandardInputDescriptor = 0;

constexpr NumberKind kEntries = {"a number for --entries", "--entries", 1, kMaxEntriesPerBlock, "1 to 65535"};
constexpr NumberKind kMaxSize = {"a number for --max-size", "--max-size", 0, 0xFFFFFFFF, "0 to 4294967295"};
constexpr NumberKind kBatch = {"a number for --batch", "--batch", 1, 0xFFFFFFFF, "1 to 4294967295"};

inline const OptionSpec kEntriesOption = {
    "--entries",       0,        "N", "entries per index block for a new file, 1 to 65535 (default 20)",
    &Options::entries, &kEntries};
inline const OptionSpec kMaxSizeOption = {"--max-size",
                                          0,
                                          "N",
                                          "bytes the file may grow to (default: no limit); at least\n"
                                          "the size of a new file, 16 + 4 + 12 x entries",
                                          &Options::maxSize,
                                          &kMaxSize};
inline const OptionSpec kBatchOption = {
    "--batch", 0, "N", "ops committed together at most, 1 or more (default 1000)", &Options::batch, &kBatch};

bool exists(const std::string& path) {
    std::error_code failure;
    return std::filesystem::exists(std::filesystem::path(path), failure);
}

Result runBagRun(const Call& call) {
    const Options& o = call.options;
    const std::string& path = o.operands[0];
    if (path == kStandardInput)
        return Result::usage("FILE is the bag file to change, not -: the script is standard input");
    uint32_t entries = o.entries.value_or(kDefaultEntriesPerBlock);
    BagScriptHooks hooks;
    hooks.maxSize = o.maxSize.value_or(kUnlimitedSize);
    hooks.batchOps = o.batch.value_or(hooks.batchOps);
    uint64_t newFileSize = uint64_t{kStoreBaseOffset} + kHeaderSize + blockSizeFor(entries);
    if (hooks.maxSize < newFileSize) {
        return Result::usage("--max-size " + std::to_string(hooks.maxSize) + " is below the " +
                             std::to_string(newFileSize) + " bytes of a new file of " + std::to_string(entries) +
                             " entries per block");
    }
    BagFileOptions options;
    options.baseOffset = kStoreBaseOffset;
    options.entriesPerBlock = entries;
    options.maxSize = hooks.maxSize;
    options.opening = BagOpening::Deferred;
    BagFile store(path.c_str(), options);
    // Opened and compacted as a writable store opened at construction is,
    // with the reason when it cannot be.
    bool existed = exists(path);
    BagStatus opened = store.open();
    if (!opened.ok()) return Result::failure(describeBagStatus(opened, path, existed));
    (void)store.compact();
    Progress progress("bag run");
    hooks.progress = [&progress](unsigned number) { progress.show("line " + std::to_string(number)); };
    hooks.refused = [&progress, &call](unsigned number, const std::string& reason) {
        progress.clear();
        std::fflush(stdout);
        call.say("line " + std::to_string(number) + ": " + reason);
    };
    // Why the file is written into itself, not replaced, said once a run:
    // every commit of the run has the same cause.
    bool toldInPlace = false;
    auto tellInPlace = [&](const BagStatus& committed) {
        if (toldInPlace || committed.inPlaceCause() == InPlaceCause::None) return;
        toldInPlace = true;
        progress.clear();
        std::fflush(stdout);
        call.say(describeInPlace(committed, path));
    };
    hooks.writtenInPlace = tellInPlace;
    tellInPlace(opened);
#if defined(_WIN32)
    _setmode(kStandardInputDescriptor, _O_BINARY);
#endif
    // A person at a terminal who leaves the run waiting keeps the module and
    // other writers out of the file: said once, on standard error.
    std::function<void()> idle;
    if (isTerminal(stdin)) {
        idle = [&call, &path, &progress] {
            progress.clear();
            call.say(path +
                     " is held while this run waits for input: the module and other writers are kept out "
                     "until the input ends");
        };
    }
    ScriptInput input(kStandardInputDescriptor, kIdleNotice, idle);
    std::istream script(&input);
    std::string error;
    unsigned failed = 0;
    bool wellFormed = runBagScript(store, script, stdout, error, hooks, &failed);
    // A script without ops leaves the opening compaction to commit.
    BagStatus committed = store.commit();
    tellInPlace(committed);
    progress.clear();
    std::fflush(stdout);
    if (!committed.ok()) {
        call.say(describeBagStatus(committed, path));
        ++failed;
    }
    if (!wellFormed) return Result::failure(error);
    return Result::done(failed == 0 ? kExitSuccess : kExitFinding);
}

}  // namespace

const Command kBagRunCommand = {
    "run",
    "an op script through the store",
    {"FILE [--entries N] [--max-size N] [--batch N]"},
    "Opens FILE as a writable DMI store (creating and formatting it when missing)\n"
    "and runs an op script from standard input through it, one op a line, each\n"
    "answered on its own line of standard output:\n\n"
    "  put KEY HEX  file HEX (hex digits in pairs, - for none)   ok | fail\n"
    "  get KEY      the record's data in hex, - when empty       missing | fail\n"
    "  del KEY      remove the record                            ok | missing | fail\n"
    "  exists KEY                                                yes | no | fail\n"
    "  compact      sort the index, give free space back         ok | fail\n\n"
    "KEY is decimal or 0x hex, unsigned 32-bit. Blank lines and lines starting\n"
    "with # are skipped. Every op the store refuses (fail) is also reported on\n"
    "standard error with its line number and why.\n\n"
    "Opening the file compacts its index, as every writable open of the module\n"
    "does, so even a script of reads may rewrite the file. The run holds the\n"
    "file until the script ends; waiting at a terminal, it says so once.\n\n"
    "The ops are committed in batches: each change reaches the file as a whole\n"
    "new file that replaces it (where the file can't be replaced, keeping its\n"
    "owner, rights and links, the changes are written into it in order, and the\n"
    "run says so once, with why), and a batch's answers are given once it is\n"
    "committed, so an answer is never given for a change the file lacks. A batch\n"
    "ends when no whole line is at hand (the next one has not arrived, or only\n"
    "part of it), after --batch ops, once its answers reach a megabyte, at an op\n"
    "the store refused, and at the end of the script. When its commit fails, its\n"
    "changes are answered fail and its reads answer what the file holds. On a\n"
    "terminal the line reached is also shown on standard error as the run goes\n"
    "on.\n\n"
    "Exit status 0 when every op ran, 1 when the store refused one, 2 for bad\n"
    "options, a file that can't be opened as a DMI bag file, or a malformed line\n"
    "(the ops before it have run).\n",
    {1, 1, "takes one bag file", "FILE", "the bag file, made when missing; not - (the script is\nstandard input)"},
    {&kEntriesOption, &kMaxSizeOption, &kBatchOption},
    runBagRun,
};

}  // namespace gadr::tool
