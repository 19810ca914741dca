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

// The problems of the two files as wholes, each named by its file.
std::vector<std::string> fileProblems(const DmiBagView& a, const DmiBagView& b) {
    std::vector<std::string> problems;
    for (const DmiBagView* v : {&a, &b}) {
        for (const std::string& p : v->problems) problems.push_back(v->path + ": " + p);
    }
    return problems;
}

int runBagDiff(const CommandLine& line) {
    DmiBagView before;
    DmiBagView after;
    std::string reason;
    if (!readDmiBag(line.operands()[0], before, reason) || !readDmiBag(line.operands()[1], after, reason)) {
        return line.failure(reason);
    }
    std::vector<RecordDiff> diffs = diffDmiRecords(before.records, after.records);
    std::vector<std::string> problems = fileProblems(before, after);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        json.beginObject();
        json.key("a");
        json.value(before.path);
        json.key("b");
        json.value(after.path);
        json.key("same");
        json.value(diffs.empty());
        json.key("changes");
        json.beginArray();
        for (const RecordDiff& d : diffs) writeDiff(json, d);
        json.endArray();
        json.textArray("problems", problems);
        json.endObject();
        json.print(stdout);
    } else {
        for (const std::string& p : problems) std::printf("problem: %s\n", p.c_str());
        for (const RecordDiff& d : diffs) printDiff(stdout, d);
        if (diffs.empty()) {
            std::printf("same: %u records\n", static_cast<unsigned>(before.records.size()));
        } else {
            std::printf("%u %s\n", static_cast<unsigned>(diffs.size()),
                        diffs.size() == 1 ? "record differs" : "records differ");
        }
    }
    return diffs.empty() && problems.empty() ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
