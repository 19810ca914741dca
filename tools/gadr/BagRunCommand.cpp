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
// status 2 after the ops before it have run.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tools/gadr/BagScript.h"
#include "tools/gadr/Commands.h"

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

// Decimal, or hex after "0x", within 32 bits.
bool parseNumber(const std::string& text, uint32_t& value) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    size_t start = hex ? 2 : 0;
    if (start == text.size()) return false;
    uint64_t v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        int digit = hex ? hexDigit(text[i]) : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
        if (digit < 0) return false;
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        if (v > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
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

// Runs one script line. False, with the reason, when it is malformed. An op
// that changes the file is committed on its own before its answer is given:
// what a killed run answered is on the disk.
bool runLine(BagFile& store, const std::string& line, std::FILE* out, std::string& reason) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty() || words[0][0] == '#') return true;
    const std::string& op = words[0];
    size_t wanted = op == "put" ? 3 : op == "compact" ? 1 : 2;
    if (op != "put" && op != "get" && op != "del" && op != "exists" && op != "compact") {
        reason = "unknown op '" + op + "'";
        return false;
    }
    if (words.size() != wanted) {
        reason = op + " takes " + std::to_string(wanted - 1) + (wanted == 2 ? " argument" : " arguments");
        return false;
    }
    uint32_t key = 0;
    if (wanted > 1 && !parseNumber(words[1], key)) {
        reason = "bad key '" + words[1] + "'";
        return false;
    }
    std::vector<uint8_t> data;
    if (op == "put" && !parseData(words[2], data)) {
        reason = "bad data (hex digits in pairs, or -)";
        return false;
    }
    const char* result = "ok";
    std::string got;
    if (op == "put") {
        bool done = store.write(key, data.data(), static_cast<uint32_t>(data.size()));
        result = store.commit() && done ? "ok" : "fail";
    } else if (op == "get") {
        got = get(store, key);
        result = got.c_str();
    } else if (op == "del") {
        bool removed = store.remove(key);
        result = store.commit() && removed ? "ok" : "missing";
    } else if (op == "exists") {
        result = store.exists(key) ? "yes" : "no";
    } else {
        store.compact();
        if (!store.commit()) result = "fail";
    }
    std::fprintf(out, "%s\n", result);
    return true;
}

bool parseOptions(int argc, char** argv, uint32_t& entries, uint32_t& maxSize) {
    for (int i = 1; i < argc; i += 2) {
        uint32_t* target = std::strcmp(argv[i], "--entries") == 0    ? &entries
                           : std::strcmp(argv[i], "--max-size") == 0 ? &maxSize
                                                                     : nullptr;
        if (target == nullptr || i + 1 >= argc || !parseNumber(argv[i + 1], *target)) return false;
    }
    return isUsableEntriesPerBlock(entries);
}

}  // namespace

bool runBagScript(BagFile& store, std::istream& in, std::FILE* out, std::string& error) {
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string reason;
        if (!runLine(store, line, out, reason)) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    return true;
}

int runBagRun(int argc, char** argv) {
    uint32_t entries = kDefaultEntriesPerBlock;
    uint32_t maxSize = kUnlimitedSize;
    if (argc < 1 || !parseOptions(argc, argv, entries, maxSize)) {
        std::fprintf(stderr, "usage: gadr bag run FILE [--entries N] [--max-size N]   (N of entries 1 to %u)\n",
                     kMaxEntriesPerBlock);
        return 2;
    }
    BagFileOptions options;
    options.baseOffset = kStoreBaseOffset;
    options.entriesPerBlock = entries;
    options.maxSize = maxSize;
    BagFile store(argv[0], options);
    if (!store.isOpen()) {
        std::fprintf(stderr, "gadr bag run: cannot open %s as a bag file (in use, not a bag file, or not creatable)\n",
                     argv[0]);
        return 2;
    }
    // The opening compaction is a transaction of its own, and so is each op
    // that changes the file.
    if (!store.commit()) {
        std::fprintf(stderr, "gadr bag run: the opening compaction could not be committed to %s\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!runBagScript(store, std::cin, stdout, error)) {
        std::fflush(stdout);
        std::fprintf(stderr, "gadr bag run: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

}  // namespace gadr::tool
