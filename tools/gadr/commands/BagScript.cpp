// The op script engine of "gadr bag run" (the language is BagScript.h's): each
// line parsed in place, each op run through one writable store, committed and
// answered in batches.
//
// Ops are committed in batches, and a batch's answers are given only once it
// is committed, so that a killed run has answered no op the file lacks. A
// batch ends when no whole line is at hand (reading on would wait), after
// hooks.batchOps ops, once its answers hold kBatchAnswerBytes, at an op the
// store refused (its failure may have closed the file), and at the end of the
// script. A batch whose commit fails changed nothing: its changing ops are
// answered "fail", its reads answer what the file holds.
#include "tools/gadr/commands/BagScript.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tools/gadr/commands/CommandLine.h"
#include "tools/gadr/output/StoreStatus.h"

namespace gadr::tool {

namespace {

using namespace bagformat;

// Answers held before a batch ends: a run of gets of large records is
// answered as it goes, not all at its end.
constexpr size_t kBatchAnswerBytes = size_t{1} << 20;
// A get reads into a buffer of this size first, grown for a larger record.
constexpr size_t kFirstRecordRoom = 4096;

enum class OpKind { Put, Get, Del, Exists, Compact };

bool changesTheFile(OpKind kind) { return kind == OpKind::Put || kind == OpKind::Del || kind == OpKind::Compact; }

// One line of the script, parsed. A put's data is decoded in place over its
// own hex digits in the line, so that the value is not copied again.
struct Op {
    OpKind kind = OpKind::Exists;
    uint32_t key = 0;
    std::string keyText;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// An op answered, held until its batch is committed. Its text lies in the
// batch's one buffer of answers, so that an answer costs no allocation.
struct Answer {
    unsigned line = 0;
    Op op;
    size_t textAt = 0;
    size_t textLength = 0;
    bool failed = false;
    std::string reason;  // why the store refused it; empty when it did not
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Byte i goes where digit i lies, which is never past digit 2i: the digits
// still to read are never overwritten.
bool decodeInPlace(char* text, size_t length, uint32_t& size) {
    if (length == 1 && text[0] == '-') {
        size = 0;
        return true;
    }
    if (length % 2 != 0 || length / 2 > 0xFFFFFFFFu) return false;
    for (size_t i = 0; i < length / 2; ++i) {
        int high = hexDigit(text[2 * i]);
        int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        text[i] = static_cast<char>(high * 16 + low);
    }
    size = static_cast<uint32_t>(length / 2);
    return true;
}

// Two digits a byte, written into room already made.
void putHex(const uint8_t* data, size_t size, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
}

struct Word {
    size_t at;
    size_t length;
};

// Where the first words of a line lie, and how many words it has: no op
// takes more than kMostWords.
constexpr size_t kMostWords = 3;
struct Words {
    Word word[kMostWords];
    size_t count = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

Words wordsOf(const std::string& line) {
    Words words;
    for (size_t at = 0; at < line.size();) {
        if (isBlank(line[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < line.size() && !isBlank(line[end])) ++end;
        if (words.count < kMostWords) words.word[words.count] = {at, end - at};
        ++words.count;
        at = end;
    }
    return words;
}

enum class Parsed { Op, Nothing, Malformed };

// A blank line or a comment is nothing; a malformed one says what is wrong.
Parsed parseLine(std::string& line, Op& op, std::string& problem) {
    Words found = wordsOf(line);
    const Word* words = found.word;
    if (found.count == 0 || line[words[0].at] == '#') return Parsed::Nothing;
    std::string name = line.substr(words[0].at, words[0].length);
    struct Known {
        const char* name;
        OpKind kind;
        size_t arguments;
    };
    const Known known[] = {{"put", OpKind::Put, 2},
                           {"get", OpKind::Get, 1},
                           {"del", OpKind::Del, 1},
                           {"exists", OpKind::Exists, 1},
                           {"compact", OpKind::Compact, 0}};
    const Known* which = nullptr;
    for (const Known& k : known) {
        if (name == k.name) which = &k;
    }
    if (which == nullptr) {
        problem = "unknown op '" + name + "'";
        return Parsed::Malformed;
    }
    if (found.count != which->arguments + 1) {
        problem =
            name + " takes " + std::to_string(which->arguments) + (which->arguments == 1 ? " argument" : " arguments");
        return Parsed::Malformed;
    }
    op = Op();
    op.kind = which->kind;
    if (which->arguments > 0) {
        op.keyText = line.substr(words[1].at, words[1].length);
        if (!parseNumber(op.keyText, op.key)) {
            problem = "bad key '" + op.keyText + "'";
            return Parsed::Malformed;
        }
    }
    if (op.kind == OpKind::Put) {
        char* digits = &line[words[2].at];
        if (!decodeInPlace(digits, words[2].length, op.size)) {
            problem = "bad data (hex digits in pairs, or -)";
            return Parsed::Malformed;
        }
        op.data = reinterpret_cast<const uint8_t*>(digits);
    }
    return Parsed::Op;
}

const char* opName(OpKind kind) {
    switch (kind) {
        case OpKind::Put:
            return "put";
        case OpKind::Get:
            return "get";
        case OpKind::Del:
            return "del";
        case OpKind::Exists:
            return "exists";
        case OpKind::Compact:
            break;
    }
    return "compact";
}

// What to tell of an op the store refused: the op, and the store's reason in
// its words, the size limit named as the command line gave it.
std::string refusal(const Op& op, const BagStatus& status, const BagFile& store, const BagScriptHooks& hooks) {
    std::string what = opName(op.kind);
    if (op.kind != OpKind::Compact) what += " " + op.keyText;
    std::string why = status.code() == BagStatus::Code::NoRoom && hooks.maxSize != kUnlimitedSize
                          ? "no room: the file may not grow past --max-size " + std::to_string(hooks.maxSize)
                          : describeBagStatus(status, store.path());
    return what + " failed: " + why;
}

// The ops of a batch, run on a store the runner holds open, so that their
// changes wait for the batch's commit.
class Batch {
public:
    Batch(BagFile& store, std::FILE* out, const BagScriptHooks& hooks, unsigned* failed)
        : store_(store), out_(out), hooks_(hooks), failed_(failed) {}

    // Runs the op; true when the batch must end after it.
    bool run(unsigned line, const Op& op) {
        Answer a;
        a.line = line;
        a.op = op;
        if (holdStore(a)) answer(a);
        // The data lay in the script's line, which the next line replaces.
        a.op.data = nullptr;
        a.op.size = 0;
        bool refused = !a.reason.empty();
        answers_.push_back(std::move(a));
        return refused || !store_.isOpen() || answers_.size() >= hooks_.batchOps || texts_.size() >= kBatchAnswerBytes;
    }

    // Commits the batch, then gives its answers and tells its refusals.
    void finish() {
        if (answers_.empty()) return;
        BagStatus committed = store_.commit();
        if (!committed.ok() && !committed.fileChanged()) answerAsUncommitted(committed);
        if (committed.inPlaceCause() != InPlaceCause::None && hooks_.writtenInPlace) hooks_.writtenInPlace(committed);
        for (const Answer& a : answers_) {
            std::fwrite(texts_.data() + a.textAt, 1, a.textLength, out_);
            std::fputc('\n', out_);
        }
        std::fflush(out_);
        for (const Answer& a : answers_) {
            if (!a.reason.empty()) refuse(a.line, a.reason);
        }
        if (committed.fileChanged()) refuse(answers_.back().line, describeBagStatus(committed, store_.path()));
        answers_.clear();
        texts_.clear();
    }

private:
    void say(Answer& a, const char* text) {
        a.textAt = texts_.size();
        a.textLength = std::strlen(text);
        texts_.append(text, a.textLength);
    }

    void fail(Answer& a, const BagStatus& status) {
        say(a, "fail");
        a.failed = true;
        a.reason = refusal(a.op, status, store_, hooks_);
    }

    // An op that closed the file on a failure left the runner's hold with it:
    // the next op opens the file again first, and answers why if it cannot.
    bool holdStore(Answer& a) {
        if (store_.isOpen()) return true;
        BagStatus opened = store_.open();
        if (opened.ok()) return true;
        fail(a, opened);
        return false;
    }

    void answer(Answer& a) {
        const Op& op = a.op;
        BagStatus status;
        switch (op.kind) {
            case OpKind::Put:
                status = store_.write(op.key, op.data, op.size);
                if (status.ok()) say(a, "ok");
                break;
            case OpKind::Get:
                answerGet(a);
                return;
            case OpKind::Del:
                status = store_.remove(op.key);
                if (status.ok()) say(a, "ok");
                if (status.code() == BagStatus::Code::NotFiled) {
                    say(a, "missing");
                    status = BagStatus();
                }
                break;
            case OpKind::Exists: {
                bool filed = store_.exists(op.key);
                // A search that could not go on closed the file.
                if (!store_.isOpen()) status = BagStatus(BagStatus::Code::BrokenChain);
                if (status.ok()) say(a, filed ? "yes" : "no");
                break;
            }
            case OpKind::Compact:
                status = store_.compact();
                if (status.ok()) say(a, "ok");
                break;
        }
        if (!status.ok()) fail(a, status);
    }

    // The record of a get, read once into a buffer kept from get to get (read
    // again only when the record is larger): a read the file failed or a
    // record past its end is a failure, never "missing".
    void answerGet(Answer& a) {
        uint32_t size = static_cast<uint32_t>(record_.size());
        BagRead found = store_.read(a.op.key, record_.data(), size);
        if (found == BagRead::Done && size > record_.size()) {
            record_.resize(size);
            found = store_.read(a.op.key, record_.data(), size);
        }
        switch (found) {
            case BagRead::Done:
                if (size == 0) return say(a, "-");
                a.textAt = texts_.size();
                a.textLength = 2 * size_t{size};
                texts_.resize(texts_.size() + a.textLength);
                putHex(record_.data(), size, &texts_[a.textAt]);
                return;
            case BagRead::Absent:
                return say(a, "missing");
            case BagRead::Damaged:
                say(a, "fail");
                a.failed = true;
                a.reason = "get " + a.op.keyText + " failed: its record runs past the end of the file";
                return;
            case BagRead::Failed:
                break;
        }
        fail(a, BagStatus(BagStatus::Code::BrokenChain));
    }

    // The file is as it was: what the batch changed is not in it, and a read
    // answers what it holds.
    void answerAsUncommitted(const BagStatus& committed) {
        BagStatus opened = store_.open();
        for (Answer& a : answers_) {
            if (a.failed) continue;
            if (a.op.kind == OpKind::Del && texts_.compare(a.textAt, a.textLength, "missing") == 0) {
                // It found nothing after an earlier op of the batch; the file
                // may still hold what that op took away.
                if (!opened.ok() || store_.exists(a.op.key)) fail(a, committed);
            } else if (changesTheFile(a.op.kind)) {
                // The change is lost for the commit's reason, whatever the
                // open after it came to.
                fail(a, committed);
            } else if (!opened.ok()) {
                fail(a, opened);
            } else {
                answer(a);
            }
        }
    }

    void refuse(unsigned line, const std::string& reason) {
        if (failed_ != nullptr) ++*failed_;
        if (hooks_.refused) hooks_.refused(line, reason);
    }

    BagFile& store_;
    std::FILE* out_;
    const BagScriptHooks& hooks_;
    unsigned* failed_;
    std::vector<Answer> answers_;
    std::string texts_;
    std::vector<uint8_t> record_ = std::vector<uint8_t>(kFirstRecordRoom);
};

// Whether the next line is there without waiting: the stream holds more than
// it has given, or can say that more is ready (ScriptInput holds only whole
// lines, so that a line still arriving is not at hand).
bool moreAtHand(std::istream& in) { return in.rdbuf()->in_avail() > 0; }

}  // namespace

bool runBagScript(BagFile& store, std::istream& in, std::FILE* out, std::string& error, const BagScriptHooks& hooks,
                  unsigned* failed) {
    // The runner's own hold: the ops inside it commit only with their batch.
    bool held = store.open().ok();
    Batch batch(store, out, hooks, failed);
    std::string line;
    bool wellFormed = true;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Op op;
        std::string problem;
        Parsed parsed = parseLine(line, op, problem);
        if (parsed == Parsed::Malformed) {
            error = "line " + std::to_string(number) + ": " + problem;
            wellFormed = false;
            break;
        }
        if (parsed == Parsed::Op && batch.run(number, op)) batch.finish();
        if (!moreAtHand(in)) batch.finish();
        if (hooks.progress && number % kBagScriptProgressLines == 0) hooks.progress(number);
    }
    batch.finish();
    if (held) (void)store.close();
    return wellFormed;
}

}  // namespace gadr::tool
