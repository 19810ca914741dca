// What users wait for from gadr, measured on real processes: two builds of the
// tool and its module, each run as a user runs it, in turn (one run of each
// build, then the next of each, many times over), on the same kinds of files,
// with the process's start-up measured apart by a command of the same build
// that starts it and does nothing else. scripts/commit-cost.sh and
// scripts/store-cost.sh build the two and run this program on them.
//
//   gadr_process_cost commit RUNS NAME=BINDIR NAME=BINDIR STANDINS
//       the commit's cost by the size of the bag file: scripts of no op, of
//       one put and of 100 puts through gadr bag run, and the publishing calls
//       with a row of the call removed before, a host's (gadr_publishing_call)
//       and gadr publish's, on files of under 2 KB (a publication and one
//       record of another owner), 32 KiB, 100 KiB, 1 MiB and 4 MiB (the
//       publication under records of 200 bytes of another owner)
//   gadr_process_cost store RUNS NAME=BINDIR NAME=BINDIR STANDINS
//       the open of a grown file of 10,000 and of 100,000 records (gadr bag
//       run with an empty script), and the mixed script of the benchmark
//       program on each
//   gadr_process_cost files RECORDS BAG-FILE SCRIPT-FILE
//       writes the grown file of RECORDS records that the store case opens,
//       and the mixed script it runs on it
//
// BINDIR holds a build's gadr and the module beside it; STANDINS the host
// libraries' stand-ins, which both builds load. The files lie in a directory
// of their own in TMPDIR (else /tmp). Prints one line per build and step of
// each case, once its runs are done:
//
//   CASE RECORDS FILE-BYTES BUILD STEP WALL P25 P75 CPU CPU-P25 CPU-P75 WRITTEN
//        UP-WALL UP-CPU BASE BASE-WALL BASE-CPU
//
// in µs and bytes: the median wall time of the step's runs and its quartiles,
// the median CPU time (user and system) and its quartiles, the median bytes
// handed to write calls; then the median over the rounds of what the step
// cost more than the round's first step (the start-up), and, for a step set
// against another of the round, that one's name and the median of what it
// cost more than that one; "-" where a step has none of these.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bagfile/BagFormat.h"
#include "benchmarks/OpScripts.h"
#include "benchmarks/Scenario.h"
#include "benchmarks/processcost/MeasuredRun.h"
#include "dmi/DmiFormat.h"
#include "tests/support/GrownBag.h"
#include "tests/support/TempDir.h"

namespace gadr::processcost {

namespace {

using namespace bagformat;

constexpr const char* kBagFileName = "TRDXDMI.BAG";
constexpr const char* kWin32DataIndex = "0";
constexpr const char* kSecurityInfoIndex = "3";
// Both gatherers publish this often before a file is in its steady state.
constexpr int kSettlingRounds = 2;

// The commit case's files: records of another owner (a group the module never
// uses, so that its rows and row indexes are left alone) under the
// publication, enough of them for the file to reach the size named, and at
// least one, for the puts to replace.
constexpr uint32_t kForeignKeyBase = 0x10000000;
constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * kKiB;
constexpr uint32_t kFileSizes[] = {0, 32 * kKiB, 100 * kKiB, kMiB, 4 * kMiB};  // 0: the publication
// gadr bag run commits a script this long in one batch of its default size.
constexpr uint32_t kPutsInScript = 100;

// The store case's grown files, those of the benchmark program's mixed script.
constexpr uint32_t kStoreRecords[] = {10000, 100000};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "process-cost: %s\n", what.c_str());
    std::exit(1);
}

std::string readFile(const std::string& path) { return testing::readFileBytes(path); }

void writeFile(const std::string& path, const std::string& bytes) {
    testing::writeFileBytes(path, bytes);
    if (readFile(path) != bytes) die("cannot write " + path);
}

// The file's bytes and its name reach the disk: a run that flushes never pays
// for what the setting back left unwritten.
void writeFileFlushed(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("cannot write " + path);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) die("cannot write " + path);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot flush " + path);
    std::string directory = path.substr(0, path.rfind('/'));
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd < 0 || ::fsync(dirFd) != 0 || ::close(dirFd) != 0) die("cannot flush " + directory);
}

// A bag file that runs work on, and the bytes it holds when each run starts.
struct Fixture {
    std::string path;
    std::string image;

    bool changed() const { return readFile(path) != image; }
    void setBack() const {
        if (changed()) writeFileFlushed(path, image);
    }
};

struct Build {
    std::string name;
    std::string gadr;
    std::string module;
};

constexpr int kNoBase = -1;

// What a step runs: the build's gadr, or a host's publishing calls on the
// build's module (gadr_publishing_call, built beside this program).
enum class Program { Gadr, PublishingCall };

// One run of a round: the program with its arguments, on its fixture's file
// as the fixture has it.
struct Step {
    std::string name;
    Program program = Program::Gadr;
    std::vector<std::string> arguments;
    std::string input;  // a script file; empty for none
    const Fixture* fixture = nullptr;
    bool mustChange = false;  // a run that leaves the file as it was measured nothing it was meant to
    int base = kNoBase;       // the earlier step of the round that this one is set against
};

// A run of the build that starts the process as the steps after it do (the
// module loaded too, for the steps that load it) and does nothing else.
Step startUp(Program program, std::vector<std::string> arguments) {
    Step step;
    step.name = "start-up";
    step.program = program;
    step.arguments = std::move(arguments);
    return step;
}

struct Case {
    std::string name;
    uint32_t records = 0;
    uint64_t fileBytes = 0;
    std::vector<std::vector<Step>> steps;  // the same steps for each build, in the builds' order
};

class Runner {
public:
    Runner(std::vector<Build> builds, const std::string& publishingCall, const std::string& standins,
           const testing::TempDir& work)
        : builds_(std::move(builds)), publishingCall_(publishingCall), errors_(work.file("errors")) {
        environment_ = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "LD_LIBRARY_PATH=" + standins};
        work_ = ::open(work.path().c_str(), O_RDONLY | O_DIRECTORY);
        if (work_ < 0) die("cannot open " + work.path());
    }
    ~Runner() { ::close(work_); }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    const std::vector<Build>& builds() const { return builds_; }

    // A run that is not measured; the program fails when it does.
    void run(const Build& build, const std::vector<std::string>& arguments, const std::string& input = "") const {
        RunCost ignored;
        std::string problem;
        if (!runMeasured(invocation(build, Program::Gadr, arguments, input), ignored, problem)) {
            fail(build, Program::Gadr, arguments, problem);
        }
    }

    // Every run starts with nothing of an earlier one left to write back:
    // a run that follows one that wrote megabytes would otherwise pay for
    // their write-back while its own time is taken.
    RunCost measure(const Build& build, const Step& step) const {
        if (step.fixture != nullptr) step.fixture->setBack();
        if (syncfs(work_) != 0) die("cannot flush the file system of the files");
        RunCost cost;
        std::string problem;
        if (!runMeasured(invocation(build, step.program, step.arguments, step.input), cost, problem)) {
            fail(build, step.program, step.arguments, problem);
        }
        if (step.mustChange && !step.fixture->changed()) {
            fail(build, step.program, step.arguments, "it left " + step.fixture->path + " as it was");
        }
        return cost;
    }

private:
    Invocation invocation(const Build& build, Program program, const std::vector<std::string>& arguments,
                          const std::string& input) const {
        Invocation run;
        if (program == Program::Gadr) {
            run.arguments = {build.gadr};
        } else {
            run.arguments = {publishingCall_, build.module};
        }
        run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
        run.environment = environment_;
        run.input = input;
        run.errors = errors_;
        return run;
    }

    [[noreturn]] void fail(const Build& build, Program program, const std::vector<std::string>& arguments,
                           const std::string& problem) const {
        std::string command = program == Program::Gadr ? "gadr" : "publishing call with its module";
        for (const std::string& a : arguments) command += " " + a;
        std::string errors = readFile(errors_);
        die("the " + build.name + " build's " + command + ": " + problem + (errors.empty() ? "" : "\n" + errors));
    }

    std::vector<Build> builds_;
    std::string publishingCall_;
    std::string errors_;
    int work_ = -1;  // a directory on the file system of the files, to flush it
    std::vector<std::string> environment_;
};

struct Quartiles {
    double low, median, high;
};

Quartiles quartiles(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&values](double q) { return values[static_cast<size_t>(q * (values.size() - 1) + 0.5)]; };
    return {at(0.25), at(0.5), at(0.75)};
}

double median(const std::vector<double>& values) { return quartiles(values).median; }

template <class Measure>
std::vector<double> each(const std::vector<RunCost>& runs, Measure measure) {
    std::vector<double> values;
    for (const RunCost& r : runs) values.push_back(measure(r));
    return values;
}

// The median over the rounds of what each run cost more than the same
// round's run of another step.
void printMore(const std::vector<RunCost>& runs, const std::vector<RunCost>& than) {
    std::vector<double> wall, cpu;
    for (size_t r = 0; r < runs.size(); ++r) {
        wall.push_back(runs[r].wallMicroseconds - than[r].wallMicroseconds);
        cpu.push_back(runs[r].cpuMicroseconds - than[r].cpuMicroseconds);
    }
    std::printf(" %.1f %.1f", median(wall), median(cpu));
}

void report(const Case& c, size_t b, const std::string& buildName, const std::vector<std::vector<RunCost>>& steps) {
    for (size_t s = 0; s < steps.size(); ++s) {
        const Step& step = c.steps[b][s];
        const std::vector<RunCost>& runs = steps[s];
        Quartiles wall = quartiles(each(runs, [](const RunCost& r) { return r.wallMicroseconds; }));
        Quartiles cpu = quartiles(each(runs, [](const RunCost& r) { return r.cpuMicroseconds; }));
        std::printf("%s %u %llu %s %s %.1f %.1f %.1f %.1f %.1f %.1f %.0f", c.name.c_str(), c.records,
                    static_cast<unsigned long long>(c.fileBytes), buildName.c_str(), step.name.c_str(), wall.median,
                    wall.low, wall.high, cpu.median, cpu.low, cpu.high,
                    median(each(runs, [](const RunCost& r) { return static_cast<double>(r.bytesWritten); })));
        if (s == 0) {
            std::printf(" - - - - - -\n");
            continue;
        }
        printMore(runs, steps[0]);
        if (step.base == kNoBase) {
            std::printf(" - - -\n");
            continue;
        }
        std::printf(" %s", c.steps[b][static_cast<size_t>(step.base)].name.c_str());
        printMore(runs, steps[static_cast<size_t>(step.base)]);
        std::printf("\n");
    }
}

// Round after round, each step run by one build, then by the other, so that
// whatever else the machine does falls on both builds alike, and every run
// follows a run of the other build's programs, the first of a round too.
void measure(const Runner& runner, const Case& c, int rounds) {
    const std::vector<Build>& builds = runner.builds();
    size_t steps = c.steps[0].size();
    std::vector<std::vector<std::vector<RunCost>>> runs(builds.size(), std::vector<std::vector<RunCost>>(steps));
    for (int round = 0; round < rounds; ++round) {
        for (size_t s = 0; s < steps; ++s) {
            for (size_t b = 0; b < builds.size(); ++b) runs[b][s].push_back(runner.measure(builds[b], c.steps[b][s]));
        }
    }
    for (size_t b = 0; b < builds.size(); ++b) report(c, b, builds[b].name, runs[b]);
    std::fflush(stdout);
}

std::string bytesOf(const testing::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint32_t> keysFrom(uint32_t base, uint32_t count) {
    std::vector<uint32_t> keys(count);
    for (uint32_t i = 0; i < count; ++i) keys[i] = base + i;
    return keys;
}

// The keys of the records in a bag file, in chain order.
std::vector<uint32_t> recordKeys(const std::string& file) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
    if (file.size() < kHeaderSize) die("a bag file without a header");
    BagFileHeader header = getHeader(bytes);
    uint32_t blockSize = blockSizeFor(header.entriesPerBlock);
    std::vector<uint32_t> keys;
    uint64_t blocks = 0;
    for (uint32_t at = header.firstBlockOffset; at != kNoOffset; at = getNextBlockOffset(bytes + at)) {
        if (uint64_t{at} + blockSize > file.size()) die("a bag file whose chain leaves it");
        // More blocks than the file has room for: the chain came back.
        if (++blocks > file.size() / blockSize) die("a bag file whose chain comes back to a block");
        for (uint32_t m = 0; m < header.entriesPerBlock; ++m) {
            IndexEntry e = getEntry(entryAt(bytes + at, m));
            if (e.isRecord()) keys.push_back(e.key);
        }
    }
    return keys;
}

bool holds(const std::string& file, uint32_t key) {
    std::vector<uint32_t> keys = recordKeys(file);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// --- the commit ------------------------------------------------------------

// The bag files of one size, each build's made by its own publications.
class PublicationFiles {
public:
    PublicationFiles(const Runner& runner, const testing::TempDir& work, uint32_t foreignRecords)
        : runner_(runner), foreignRecords_(foreignRecords) {
        for (const Build& build : runner.builds()) {
            std::string directory = work.file(build.name + "-" + std::to_string(foreignRecords));
            std::error_code failure;
            if (!std::filesystem::create_directory(directory, failure)) die("cannot make " + directory);
            directories_.push_back(directory);
            steady_.push_back({directory + "/" + kBagFileName, settle(build, directory)});
        }
    }

    const std::string& directory(size_t build) const { return directories_[build]; }
    const Fixture& steady(size_t build) const { return steady_[build]; }
    uint64_t size() const { return steady_.back().image.size(); }

    // The file with a row that the call writes removed: the first in chain
    // order, found by trying each row of the publication.
    Fixture withoutRowOf(size_t b, const char* index, const testing::TempDir& work) const {
        const Build& build = runner_.builds()[b];
        const Fixture& steady = steady_[b];
        std::string script = work.file("del");
        for (uint32_t key : recordKeys(steady.image)) {
            bool moduleRow = key < kForeignKeyBase && dmiformat::instanceOfBagKey(key) != dmiformat::kIndexInstance;
            if (!moduleRow) continue;
            writeFile(steady.path, steady.image);
            writeFile(script, "del " + bench::keyText(key) + "\n");
            runner_.run(build, {"bag", "run", steady.path}, script);
            std::string removed = readFile(steady.path);
            if (holds(removed, key)) die("gadr bag run did not remove a row");
            publish(build, directories_[b], {index});
            bool written = holds(readFile(steady.path), key);
            writeFile(steady.path, steady.image);
            if (written) return {steady.path, removed};
        }
        die("the " + build.name + " build's call for index " + index + " writes no row of the publication");
    }

private:
    void publish(const Build& build, const std::string& directory, std::vector<std::string> indexes) const {
        std::vector<std::string> arguments = {"publish", "--dir", directory};
        arguments.insert(arguments.end(), indexes.begin(), indexes.end());
        runner_.run(build, arguments);
    }

    // The foreign records, then both gatherers' publications until a further
    // one changes nothing.
    std::string settle(const Build& build, const std::string& directory) const {
        std::string path = directory + "/" + kBagFileName;
        writeFile(path,
                  bytesOf(testing::grownBagImage(keysFrom(kForeignKeyBase, foreignRecords_), bench::kRecordSize)));
        for (int round = 0; round < kSettlingRounds; ++round) {
            publish(build, directory, {kWin32DataIndex, kSecurityInfoIndex});
        }
        std::string steady = readFile(path);
        publish(build, directory, {kWin32DataIndex, kSecurityInfoIndex});
        if (readFile(path) != steady) die("the " + build.name + " build's publications change the file every time");
        return steady;
    }

    const Runner& runner_;
    uint32_t foreignRecords_;
    std::vector<std::string> directories_;
    std::vector<Fixture> steady_;
};

// Records of another owner that bring a file with the publication to about
// `size` bytes: each takes its bytes and its entry.
uint32_t foreignRecordsFor(uint32_t size, uint64_t publication) {
    double perRecord =
        bench::kRecordSize + static_cast<double>(blockSizeFor(kDefaultEntriesPerBlock)) / kDefaultEntriesPerBlock;
    if (size <= publication + perRecord) return 1;
    return static_cast<uint32_t>((size - publication) / perRecord);
}

uint64_t publicationSize(const Runner& runner, const testing::TempDir& work) {
    std::string directory = work.file("publication");
    const Build& build = runner.builds().back();
    for (int round = 0; round < kSettlingRounds; ++round) {
        runner.run(build, {"publish", "--dir", directory, kWin32DataIndex, kSecurityInfoIndex});
    }
    return readFile(directory + "/" + kBagFileName).size();
}

void measureCommits(const Runner& runner, int rounds) {
    testing::TempDir work;
    uint64_t publication = publicationSize(runner, work);
    size_t builds = runner.builds().size();
    for (uint32_t size : kFileSizes) {
        uint32_t foreign = foreignRecordsFor(size, publication);
        PublicationFiles files(runner, work, foreign);
        std::vector<uint32_t> foreignKeys = keysFrom(kForeignKeyBase, foreign);
        bench::PutData data;
        std::string onePut = work.file("put-1-" + std::to_string(foreign));
        std::string manyPuts = work.file("put-" + std::to_string(kPutsInScript) + "-" + std::to_string(foreign));
        writeFile(onePut, bench::putsScript(foreignKeys, 1, data));
        writeFile(manyPuts, bench::putsScript(foreignKeys, kPutsInScript, data));
        std::vector<Fixture> withoutRow;
        for (const char* index : {kWin32DataIndex, kSecurityInfoIndex}) {
            for (size_t b = 0; b < builds; ++b) withoutRow.push_back(files.withoutRowOf(b, index, work));
        }
        // The puts are set against the same script empty: the open, which
        // reads the file and compacts it, and the exit.
        Case puts{"bag-run", foreign, files.size(), {}};
        for (size_t b = 0; b < builds; ++b) {
            const Fixture& f = files.steady(b);
            std::vector<std::string> run = {"bag", "run", f.path};
            puts.steps.push_back({startUp(Program::Gadr, {"bag", "run", "--help"}),
                                  {"open", Program::Gadr, run, "", &f, false, 0},
                                  {"put-1", Program::Gadr, run, onePut, &f, true, 1},
                                  {"put-" + std::to_string(kPutsInScript), Program::Gadr, run, manyPuts, &f, true, 1}});
        }
        measure(runner, puts, rounds);
        for (size_t call = 0; call < 2; ++call) {
            const char* index = call == 0 ? kWin32DataIndex : kSecurityInfoIndex;
            Case host{std::string("call-") + index, foreign, files.size(), {}};
            Case tool{std::string("publish-") + index, foreign, files.size(), {}};
            for (size_t b = 0; b < builds; ++b) {
                const Fixture& f = withoutRow[call * builds + b];
                const std::string& directory = files.directory(b);
                host.steps.push_back(
                    {startUp(Program::PublishingCall, {directory, "prepare", index}),
                     {"call", Program::PublishingCall, {directory, "publish", index}, "", &f, true, 0}});
                tool.steps.push_back(
                    {startUp(Program::Gadr, {"gatherers"}),
                     {"call", Program::Gadr, {"publish", "--dir", directory, index}, "", &f, true, 0}});
            }
            measure(runner, host, rounds);
            measure(runner, tool, rounds);
        }
    }
}

// --- the store --------------------------------------------------------------

std::string grownFile(uint32_t records) {
    std::vector<uint32_t> keys(records);
    for (uint32_t i = 0; i < records; ++i) keys[i] = bench::storedKey(i);
    return bytesOf(testing::grownBagImage(keys, bench::kRecordSize));
}

std::string mixedScript(uint32_t records) {
    bench::PutData data;
    return bench::mixedScript(records, data);
}

void measureStore(const Runner& runner, int rounds) {
    testing::TempDir work;
    for (uint32_t records : kStoreRecords) {
        std::string image = grownFile(records);
        std::string script = work.file("mixed-" + std::to_string(records));
        writeFile(script, mixedScript(records));
        std::vector<Fixture> files;
        for (const Build& build : runner.builds()) {
            files.push_back({work.file(build.name + "-" + std::to_string(records) + ".bag"), image});
        }
        Case c{"store", records, image.size(), {}};
        for (const Fixture& f : files) {
            std::vector<std::string> run = {"bag", "run", f.path};
            c.steps.push_back(
                {startUp(Program::Gadr, {"bag", "run", "--help"}),
                 {"open", Program::Gadr, run, "", &f, false, 0},
                 {"mixed-" + std::to_string(bench::kScriptOps), Program::Gadr, run, script, &f, true, 1}});
        }
        measure(runner, c, rounds);
    }
}

std::string besideThisProgram(const char* name) {
    std::error_code failure;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) die("cannot tell where this program lies");
    return (self.parent_path() / name).string();
}

int usage() {
    std::fprintf(stderr,
                 "usage: gadr_process_cost commit|store RUNS NAME=BINDIR NAME=BINDIR STANDINS\n"
                 "       gadr_process_cost files RECORDS BAG-FILE SCRIPT-FILE\n");
    return 2;
}

bool number(const char* text, uint32_t& value) {
    char* end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || n == 0 || n > 0xFFFFFFFFul) return false;
    value = static_cast<uint32_t>(n);
    return true;
}

bool buildOf(const std::string& text, Build& build) {
    size_t equals = text.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    build.name = text.substr(0, equals);
    std::string directory = text.substr(equals + 1);
    build.gadr = directory + "/gadr";
    build.module = directory + "/libgadrosys.so";
    return true;
}

}  // namespace

}  // namespace gadr::processcost

int main(int argc, char** argv) {
    using namespace gadr::processcost;
    if (argc == 5 && std::string(argv[1]) == "files") {
        uint32_t records = 0;
        if (!number(argv[2], records)) return usage();
        writeFile(argv[3], grownFile(records));
        writeFile(argv[4], mixedScript(records));
        return 0;
    }
    uint32_t rounds = 0;
    Build first, second;
    if (argc != 6 || !number(argv[2], rounds) || !buildOf(argv[3], first) || !buildOf(argv[4], second)) return usage();
    std::string mode = argv[1];
    if (mode != "commit" && mode != "store") return usage();
    gadr::testing::TempDir work;
    Runner runner({first, second}, besideThisProgram("gadr_publishing_call"), argv[5], work);
    if (mode == "commit") {
        measureCommits(runner, static_cast<int>(rounds));
    } else {
        measureStore(runner, static_cast<int>(rounds));
    }
    return 0;
}
