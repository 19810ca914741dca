// "gadr bag diff A B [--json]": what differs between two DMI bag files, read
// as they stand and never changed.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/decoders/DmiDiff.h"
#include "tools/gadr/decoders/DmiView.h"
#include "tools/gadr/decoders/StandardInput.h"
#include "tools/gadr/output/DmiDiffReport.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

namespace {

// Two files compared: what differs, and what is wrong with either as a whole.
struct Comparison {
    DmiBagView a;
    DmiBagView b;
    std::vector<RecordDiff> diffs;
    // Each begun with its file's path.
    std::vector<std::string> problems;

    // A problem of either file is a finding even where the records are the same.
    bool same() const { return diffs.empty() && problems.empty(); }
};

// False, with the reason, when either file can't be read as a DMI bag file.
bool compare(const std::string& a, const std::string& b, Comparison& c, std::string& reason) {
    if (!readDmiBag(a, c.a, reason) || !readDmiBag(b, c.b, reason)) return false;
    c.diffs = diffDmiRecords(c.a.records, c.b.records);
    for (const DmiBagView* v : {&c.a, &c.b}) {
        for (const std::string& p : v->problems) c.problems.push_back(v->path + ": " + p);
    }
    return true;
}

void printComparison(std::FILE* out, const Comparison& c) {
    for (const std::string& p : c.problems) std::fprintf(out, "problem: %s\n", p.c_str());
    for (const RecordDiff& d : c.diffs) printDiff(out, d);
    if (c.diffs.empty()) {
        std::fprintf(out, "same: %s\n", countOf(c.a.records.size(), "record", "records").c_str());
    } else {
        std::fprintf(out, "%s\n", countOf(c.diffs.size(), "record differs", "records differ").c_str());
    }
}

void writeComparison(JsonWriter& json, const Comparison& c) {
    json.beginObject();
    json.member("a", c.a.path);
    json.member("b", c.b.path);
    json.member("same", c.diffs.empty());
    json.key("changes");
    json.beginArray();
    for (const RecordDiff& d : c.diffs) writeDiff(json, d);
    json.endArray();
    json.textArray("problems", c.problems);
    json.endObject();
}

Result runBagDiff(const Call& call) {
    const std::vector<std::string>& files = call.options.operands;
    if (files[0] == kStandardInput && files[1] == kStandardInput) {
        return Result::usage("standard input (-) can be only one of A and B");
    }
    Comparison c;
    std::string reason;
    if (!compare(files[0], files[1], c, reason)) return Result::failure(reason);
    int status = c.same() ? kExitSuccess : kExitFinding;
    return Result::reported(makeReport(std::move(c), printComparison, writeComparison), status);
}

}  // namespace

const Command kBagDiffCommand = {
    "diff",
    "what differs between two DMI bag files",
    {"A B [--json]"},
    "Compares the DMI bag files A and B record by record, by key: the rows and\n"
    "row indexes that B adds or lacks, and for each record in both that holds\n"
    "other bytes, what changed: a row's expiry stamp and attributes one by one\n"
    "(added, removed, or another type or value), a row index's entries by row\n"
    "key. Where the records lie in the files does not count. Both files are\n"
    "opened for reading, shared with other readers only, and never changed;\n"
    "either (not both) may be - for standard input.\n\n"
    "Exit status 0 when they hold the same records, 1 when they differ (or when\n"
    "either file is damaged: its problems are reported), 2 when either can't be\n"
    "read or is not a DMI bag file.\n",
    {2, 2, "takes two bag files"},
    {&kJsonOption},
    runBagDiff,
};

}  // namespace gadr::tool
