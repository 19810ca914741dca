// "gadr bag check FILE [--json]": the bag file format's invariants on a file
// as it stands.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/decoders/StoredBag.h"
#include "tools/gadr/output/JsonWriter.h"
#include "tools/gadr/output/StandardOutput.h"

namespace gadr::tool {

namespace {

int runBagCheck(const CommandLine& line);

}  // namespace

const Command kBagCheckCommand = {
    "check",
    "the bag file format's invariants",
    {"FILE [--json]"},
    "Checks the format's invariants on the bag file FILE, read as it stands and\n"
    "never changed: an index chain that ends, blocks and records inside the file\n"
    "and apart from each other and from the header, every key filed once, no key\n"
    "without an extent. Prints one line per finding, or \"sound: N index blocks,\n"
    "M records\".\n\n"
    "Exit status 0 sound, 1 not sound, 2 when the file can't be read or is not a\n"
    "bag file.\n",
    kOneBagFile,
    {kJsonOption},
    runBagCheck,
};

namespace {

// What the check found in one file.
struct Findings {
    std::string path;
    std::vector<std::string> problems;
    size_t blocks = 0;
    size_t records = 0;
};

Findings checkStoredBag(const char* path, const baginspect::BagView& view) {
    Findings f;
    f.path = path;
    f.problems = baginspect::checkBag(view);
    f.blocks = view.chain.size();
    f.records = baginspect::recordsByKey(view).size();
    return f;
}

void printFindings(const Findings& f) {
    for (const std::string& p : f.problems) std::printf("%s\n", p.c_str());
    if (f.problems.empty()) {
        std::printf("sound: %u index blocks, %u records\n", static_cast<unsigned>(f.blocks),
                    static_cast<unsigned>(f.records));
    }
}

void writeFindings(JsonWriter& json, const Findings& f) {
    json.beginObject();
    json.key("file");
    json.value(f.path);
    json.key("sound");
    json.value(f.problems.empty());
    json.key("indexBlocks");
    json.value(static_cast<uint64_t>(f.blocks));
    json.key("records");
    json.value(static_cast<uint64_t>(f.records));
    json.textArray("problems", f.problems);
    json.endObject();
}

int runBagCheck(const CommandLine& line) {
    const char* path = line.operands()[0].c_str();
    baginspect::BagView view;
    std::string error;
    if (!readStoredBag(path, view, error)) return line.failure(error);
    Findings findings = checkStoredBag(path, view);
    if (line.has(kJsonOption.name)) {
        JsonWriter json;
        writeFindings(json, findings);
        json.print(stdout);
    } else {
        printFindings(findings);
    }
    endReport();
    return findings.problems.empty() ? kExitSuccess : kExitFinding;
}

}  // namespace

}  // namespace gadr::tool
