// "gadr bag diff A B [--json]": what differs between two DMI bag files, read
// as they stand and never changed.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/decoders/DmiDiff.h"
#include "tools/gadr/decoders/DmiView.h"
#include "tools/gadr/output/DmiDiffReport.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/StandardOutput.h"

namespace gadr::tool {

namespace {

int runBagDiff(const CommandLine& line);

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
    "opened for reading, shared with other readers only, and never changed.\n\n"
    "Exit status 0 when they hold the same records, 1 when they differ (or when\n"
    "either file is damaged: its problems are reported), 2 when either can't be\n"
    "read or is not a DMI bag file.\n",
    {2, 2, "takes two bag files"},
    {kJsonOption},
    runBagDiff,
};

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

void printComparison(const Comparison& c) {
    for (const std::string& p : c.problems) std::printf("problem: %s\n", p.c_str());
    for (const RecordDiff& d : c.diffs) printDiff(stdout, d);
    if (c.diffs.empty()) {
        std::printf("same: %u records\n", static_cast<unsigned>(c.a.records.size()));
    } else {
        std::printf("%u %s\n", static_cast<unsigned>(c.diffs.size()),
                    c.diffs.size() == 1 ? "record differs" : "records differ");
    }
}

void writeComparison(JsonWriter& json, const Comparison& c) {
    json.beginObject();
    json.key("a");
    json.value(c.a.path);
    json.key("b");
    json.value(c.b.path);
    json.key("same");
    json.value(c.diffs.empty());
    json.key("changes");
    json.beginArray();
    for (const RecordDiff& d : c.diffs) writeDiff(json, d);
    json.endArray();
    json.textArray("problems", c.problems);
    json.endObject();
}

int runBagDiff(const CommandLine& line) {
    Comparison comparison;
    std::string reason;
    if (!compare(line.operands()[0], line.operands()[1], comparison, reason)) return line.failure(reason);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        writeComparison(json, comparison);
        json.print(stdout);
    } else {
        printComparison(comparison);
    }
    endReport();
    return comparison.same() ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
