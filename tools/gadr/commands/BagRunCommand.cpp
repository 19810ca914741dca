// "gadr bag run FILE [--entries N] [--max-size N]": runs an op script from
// standard input through one writable store on FILE, one output line per op.
//
//   put KEY HEX     HEX the data as hex digits, "-" for none  -> ok | fail
//   get KEY                                                   -> lowercase hex | - | missing
//   del KEY                                                   -> ok | missing
//   exists KEY                                                -> yes | no
//   compact                                                   -> ok
//
// KEY is decimal or 0x-prefixed hex, unsigned 32-bit. Blank lines and lines
// starting with '#' are ignored. A malformed line stops the run with exit
// status 2 after the ops before it have run; a put the store refuses is
// answered "fail", reported on standard error with its reason, and makes the
// exit status 1.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "os/Os.h"
#include "tools/gadr/commands/BagScript.h"
#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/Terminal.h"

namespace gadr::tool {

namespace {

using namespace bagformat;

constexpr uint32_t kStoreBaseOffset = 0;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseData(const std::string& text, std::vector<uint8_t>& data) {
    data.clear();
    if (text == "-") return true;
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        data.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

std::string hexText(const std::vector<uint8_t>& data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::string get(BagFile& store, uint32_t key) {
    uint32_t size = 0;
    if (store.read(key, nullptr, size) != BagRead::Done) return "missing";
    if (size == 0) return "-";
    std::vector<uint8_t> data(size);
    uint32_t capacity = size;
    if (store.read(key, data.data(), capacity) != BagRead::Done || capacity != size) return "missing";
    return hexText(data);
}

// The file's length as it stands; 0 when it can't be had.
uint64_t fileLength(const BagFile& store) {
    OsStatus status;
    std::unique_ptr<File> file = os().openExisting(store.path(), FileAccess::Read, FileShare::Read, status);
    uint64_t length = 0;
    if (!file || !file->size(length).ok()) return 0;
    return length;
}

// Why the store refused a put of size bytes: a reserved key, the size limit
// (the record, and a new index block if it needs one, would not fit below
// it), else the file could not be read or written. The store closes the file
// after any failure, and the next op opens it again.
std::string refusalReason(const BagFile& store, uint32_t key, uint32_t size, const BagScriptHooks& hooks) {
    if (key == kFreeKey) return "key " + hex32(key) + " is reserved by the bag file";
    if (hooks.maxSize != kUnlimitedSize) {
        uint64_t length = fileLength(store);
        uint64_t blockSize = blockSizeFor(store.entriesPerBlock());
        if (length + size + blockSize > hooks.maxSize) {
            return "no room: the file is " + std::to_string(length) + " bytes and may not grow past --max-size " +
                   std::to_string(hooks.maxSize);
        }
    }
    return "the file could not be read or written";
}

struct LineResult {
    bool wellFormed = true;
    bool refused = false;
    std::string reason;  // what is malformed, or why the store refused the op
};

// Runs one script line. An op that changes the file is committed on its own
// before its answer is given: what a killed run answered is on the disk.
LineResult runLine(BagFile& store, const std::string& line, std::FILE* out, const BagScriptHooks& hooks) {
    LineResult r;
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty() || words[0][0] == '#') return r;
    const std::string& op = words[0];
    size_t wanted = op == "put" ? 3 : op == "compact" ? 1 : 2;
    r.wellFormed = false;
    if (op != "put" && op != "get" && op != "del" && op != "exists" && op != "compact") {
        r.reason = "unknown op '" + op + "'";
        return r;
    }
    if (words.size() != wanted) {
        r.reason = op + " takes " + std::to_string(wanted - 1) + (wanted == 2 ? " argument" : " arguments");
        return r;
    }
    uint32_t key = 0;
    if (wanted > 1 && !parseNumber(words[1], key)) {
        r.reason = "bad key '" + words[1] + "'";
        return r;
    }
    std::vector<uint8_t> data;
    if (op == "put" && !parseData(words[2], data)) {
        r.reason = "bad data (hex digits in pairs, or -)";
        return r;
    }
    r.wellFormed = true;
    const char* result = "ok";
    std::string got;
    if (op == "put") {
        bool done = store.write(key, data.data(), static_cast<uint32_t>(data.size()));
        bool committed = store.commit().ok();
        if (!done || !committed) {
            result = "fail";
            r.refused = true;
            r.reason = "put " + words[1] + " failed: " +
                       (done ? std::string("its change could not be committed to the file")
                             : refusalReason(store, key, static_cast<uint32_t>(data.size()), hooks));
        }
    } else if (op == "get") {
        got = get(store, key);
        result = got.c_str();
    } else if (op == "del") {
        bool removed = store.remove(key);
        result = store.commit().ok() && removed ? "ok" : "missing";
    } else if (op == "exists") {
        result = store.exists(key) ? "yes" : "no";
    } else {
        store.compact();
        if (!store.commit().ok()) {
            result = "fail";
            r.refused = true;
            r.reason = "compact failed: its change could not be committed to the file";
        }
    }
    std::fprintf(out, "%s\n", result);
    return r;
}

constexpr OptionSpec kEntriesOption = {"--entries", "N",
                                       "entries per index block for a new file, 1 to 65535 (default 20)"};
constexpr OptionSpec kMaxSizeOption = {"--max-size", "N", "bytes the file may grow to (default: no limit)"};

int runBagRun(const CommandLine& line);

}  // namespace

const Command kBagRunCommand = {
    "run",
    "an op script through the store",
    {"FILE [--entries N] [--max-size N]"},
    "Opens FILE as a writable DMI store (creating and formatting it when missing)\n"
    "and runs an op script from standard input through it, one op a line, each\n"
    "answered on its own line of standard output:\n\n"
    "  put KEY HEX    file HEX (hex digits in pairs, - for no data)  ok | fail\n"
    "  get KEY        the record's data in hex, - when empty, or     missing\n"
    "  del KEY        remove the record                              ok | missing\n"
    "  exists KEY                                                    yes | no\n"
    "  compact        sort the index, give free space back           ok | fail\n\n"
    "KEY is decimal or 0x hex, unsigned 32-bit. Blank lines and lines starting\n"
    "with # are skipped. Every op the store refuses (fail) is also reported on\n"
    "standard error with its line number and why. The answers are written in\n"
    "blocks to a file or a pipe, a line at a time to a terminal; on a terminal\n"
    "the line reached is also shown on standard error as the run goes on.\n\n"
    "Exit status 0 when every op ran, 1 when the store refused one, 2 for bad\n"
    "options, a file that can't be opened as a DMI bag file, or a malformed line\n"
    "(the ops before it have run).\n",
    kOneBagFile,
    {kEntriesOption, kMaxSizeOption},
    runBagRun,
};

namespace {

bool numberOption(const CommandLine& line, const OptionSpec& option, uint32_t& value) {
    if (!line.has(option.name)) return true;
    std::string text = line.value(option.name, "");
    if (parseNumber(text, value)) return true;
    line.usageError("'" + text + "' is not a number for " + option.name);
    return false;
}

}  // namespace

bool runBagScript(BagFile& store, std::istream& in, std::FILE* out, std::string& error, const BagScriptHooks& hooks,
                  unsigned* failed) {
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        LineResult r = runLine(store, line, out, hooks);
        if (!r.wellFormed) {
            error = "line " + std::to_string(number) + ": " + r.reason;
            return false;
        }
        if (r.refused) {
            if (failed != nullptr) ++*failed;
            if (hooks.refused) hooks.refused(number, r.reason);
        }
        if (hooks.progress && number % kBagScriptProgressLines == 0) hooks.progress(number);
    }
    return true;
}

namespace {

int runBagRun(const CommandLine& line) {
    uint32_t entries = kDefaultEntriesPerBlock;
    BagScriptHooks hooks;
    if (!numberOption(line, kEntriesOption, entries) || !numberOption(line, kMaxSizeOption, hooks.maxSize)) {
        return kExitUsage;
    }
    if (!isUsableEntriesPerBlock(entries)) {
        return line.usageError("--entries " + std::to_string(entries) + " is out of range (1 to " +
                               std::to_string(kMaxEntriesPerBlock) + ")");
    }
    // Standard input is tied to standard output, which would flush it before
    // every line read: the answers go out as the C library buffers them, in
    // blocks to a file or a pipe, a line at a time to a terminal (or under
    // stdbuf -oL, for a reader that must see each answer as it comes).
    std::cin.tie(nullptr);
    const std::string& path = line.operands()[0];
    BagFileOptions options;
    options.baseOffset = kStoreBaseOffset;
    options.entriesPerBlock = entries;
    options.maxSize = hooks.maxSize;
    BagFile store(path.c_str(), options);
    if (!store.isOpen()) {
        return line.failure("cannot open " + path + " as a bag file (in use, not a bag file, or not creatable)");
    }
    // The opening compaction is a transaction of its own, and so is each op
    // that changes the file.
    if (!store.commit().ok()) return line.failure("the opening compaction could not be committed to " + path);
    Progress progress("bag run");
    hooks.progress = [&progress](unsigned number) { progress.show("line " + std::to_string(number)); };
    hooks.refused = [&progress, &line](unsigned number, const std::string& reason) {
        progress.clear();
        std::fflush(stdout);
        line.failure("line " + std::to_string(number) + ": " + reason);
    };
    std::string error;
    unsigned failed = 0;
    bool wellFormed = runBagScript(store, std::cin, stdout, error, hooks, &failed);
    progress.clear();
    std::fflush(stdout);
    if (!wellFormed) return line.failure(error);
    return failed == 0 ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
