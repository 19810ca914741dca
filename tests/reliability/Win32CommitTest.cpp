// Commits on Windows while other processes open the bag file: Windows
// replaces no file that a handle holds, so the store lets its own hold go
// right before the rename and retries while a reader is in. A reader that
// holds the file for up to a second at a time never makes a commit fail; one
// that holds it longer makes the commit fail with the rename's own refusal; a
// writer that puts a file of its own in the bag file's place while the
// commit waits keeps it; and what others hold or protect at the names beside
// the bag file never blocks a commit. The store runs through ReplacingFileSystem, so
// that the replace runs under Wine too (where rights are Unix mode bits and
// a commit otherwise writes in place).
//
//   gadr_reliability_tests --gtest_filter='Win32Commit*'
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/reliability/Win32Commit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ReplacingFileSystem.h"
#include "tests/support/StoreOn.h"
#include "tests/support/TempDir.h"

namespace gadr::testing {

namespace {

// A failed open is tried again at once; whether to stop is asked only now and
// then, so that the tries come close together.
constexpr unsigned kTriesBetweenStopChecks = 32;
// Well inside the commit's retries, several of them after it came in, and
// half-way between two of them (they come every 50 ms): the file of its own is
// put in place during a pause.
constexpr DWORD kReplacerWait = 225;
// Longer than a commit takes from its check that the bag file is still the one
// it held to its rename; shorter than the pause between its tries.
constexpr DWORD kReplacerHold = 10;
constexpr DWORD kStopPoll = 5;

// Opens `path` for reading, trying again at once while it is refused, until
// it gets in or the stop file appears (then INVALID_HANDLE_VALUE).
HANDLE openWhenFree(const std::string& path, DWORD share, const std::string& stop) {
    for (unsigned tries = 0;; ++tries) {
        if (tries % kTriesBetweenStopChecks == 0 && fileExists(stop)) return INVALID_HANDLE_VALUE;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
    }
}

void waitForFile(const std::string& path) {
    while (!fileExists(path)) Sleep(kStopPoll);
}

// Makes a file when it goes out of scope: declared after a child process that
// waits for that file, it lets the child end before the child is waited for,
// however the test ends.
class FileAtExit {
public:
    explicit FileAtExit(std::string path) : path_(std::move(path)) {}
    ~FileAtExit() { writeFileBytes(path_, ""); }
    FileAtExit(const FileAtExit&) = delete;
    FileAtExit& operator=(const FileAtExit&) = delete;

private:
    std::string path_;
};

}  // namespace

int pollForReading(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string path = argv[0];
    const DWORD hold = std::stoul(argv[1]);
    const DWORD pause = std::stoul(argv[2]);
    const std::string stop = argv[3];
    const std::string prefix = argv[4];
    for (unsigned holds = 1;; ++holds) {
        HANDLE file = openWhenFree(path, FILE_SHARE_READ, stop);
        if (file == INVALID_HANDLE_VALUE) return 0;
        writeFileBytes(prefix + std::to_string(holds), "");
        if (hold == 0) {
            waitForFile(stop);
        } else {
            Sleep(hold);
        }
        CloseHandle(file);
        Sleep(pause);
    }
}

int replaceWhenHeld(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string path = argv[0];
    HANDLE held = openWhenFree(path, FILE_SHARE_READ | FILE_SHARE_DELETE, argv[3]);
    if (held == INVALID_HANDLE_VALUE) return 0;
    writeFileBytes(argv[1], "");
    Sleep(kReplacerWait);
    if (!MoveFileExA(path.c_str(), (path + ".gone").c_str(), 0)) {
        writeFileBytes(argv[2], "not moved away: error " + std::to_string(GetLastError()));
        CloseHandle(held);
        return 1;
    }
    HANDLE own = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
    std::string outcome = "beaten";
    if (own != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        BOOL wrote = WriteFile(own, kOthersBytes, sizeof kOthersBytes - 1, &written, nullptr);
        Sleep(kReplacerHold);
        CloseHandle(own);
        outcome = wrote ? "replaced" : "not written";
    }
    CloseHandle(held);
    writeFileBytes(argv[2], outcome);
    return 0;
}

int holdNames(int argc, char** argv) {
    if (argc < 3) return 2;
    std::vector<HANDLE> held;
    for (int i = 2; i < argc; ++i) {
        HANDLE file = CreateFileA(argv[i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        held.push_back(file);
    }
    writeFileBytes(argv[1], "");
    waitForFile(argv[0]);
    for (HANDLE file : held) CloseHandle(file);
    return 0;
}

namespace {

// Enough commits that a reader polling all along meets several of them.
constexpr uint32_t kLeastCommits = 15;
// The reader's holds the commits must have met.
constexpr unsigned kLeastReaderHolds = 3;
// A publishing call's pace, so that commits and a reader's pauses interleave.
constexpr auto kBetweenCommits = std::chrono::milliseconds(20);
// A bound on commits waiting for another process to come in: reached only
// when it never does.
constexpr uint32_t kMostCommits = 500;
constexpr uint32_t kKeys = 16;
// Rounds of the replacing writer: in each it comes in at a commit of its own
// choosing.
constexpr int kReplacerRounds = 3;

// Another process's sign, waited for within a bound that only a process
// that failed reaches.
constexpr auto kSignBound = std::chrono::seconds(60);

bool appears(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + kSignBound;
    while (!fileExists(path) && std::chrono::steady_clock::now() < deadline) Sleep(kStopPoll);
    return fileExists(path);
}

std::string readRecord(BagFile& store, uint32_t key) {
    uint32_t size = 0;
    if (store.read(key, nullptr, size) != BagRead::Done) return "(none)";
    std::string bytes(size, '\0');
    if (size > 0 && store.read(key, &bytes[0], size) != BagRead::Done) return "(unreadable)";
    return bytes;
}

std::string describe(const BagStatus& status) {
    return "code " + std::to_string(static_cast<int>(status.code())) + ", step " +
           std::to_string(static_cast<int>(status.step())) + ", system " + std::to_string(status.system().code());
}

class Win32CommitTest : public ::testing::Test {
protected:
    // Commit n puts "value n" under key n % kKeys + 1.
    BagStatus commitNext(BagFile& store) {
        std::string value = "value " + std::to_string(commits);
        uint32_t key = commits % kKeys + 1;
        BagStatus status = store.write(key, value.data(), static_cast<uint32_t>(value.size()));
        if (status.ok()) status = store.commit();
        if (status.ok()) lastValues[key - 1] = value;
        ++commits;
        return status;
    }

    std::string held(unsigned n) const { return dir.file("held-" + std::to_string(n)); }

    ReplacingFileSystem files;
    TempDir dir;
    const std::string path = dir.file("TRDXDMI.BAG");
    const std::string stop = dir.file("stop");
    uint32_t commits = 0;
    std::vector<std::string> lastValues = std::vector<std::string>(kKeys, "(none)");
};

TEST_F(Win32CommitTest, AReaderHolding700MsEverySecondNeverMakesACommitFail) {
    BagFile store(path.c_str(), on(files));
    ASSERT_TRUE(store.isOpen());
    ChildProcess reader(kPollerFlag, pollForReading, {path, "700", "300", stop, dir.file("held-")});
    FileAtExit stopping(stop);
    ASSERT_TRUE(reader.started());
    while (commits < kMostCommits && (commits < kLeastCommits || !fileExists(held(kLeastReaderHolds)))) {
        BagStatus committed = commitNext(store);
        ASSERT_TRUE(committed.ok()) << "commit " << commits << ": " << describe(committed);
        EXPECT_EQ(committed.inPlaceCause(), InPlaceCause::None) << "the file was replaced";
        std::this_thread::sleep_for(kBetweenCommits);
    }
    writeFileBytes(stop, "");
    EXPECT_EQ(reader.wait(), 0);
    EXPECT_TRUE(fileExists(held(kLeastReaderHolds))) << "the reader came in fewer times in " << commits << " commits";
    for (uint32_t key = 1; key <= kKeys; ++key) EXPECT_EQ(readRecord(store, key), lastValues[key - 1]);
}

// The reason is the rename's, the system's own refusal, not that of a later
// open that the reader refuses as well.
TEST_F(Win32CommitTest, ACommitThatAReaderHoldingOnRefusesSaysTheRenamesReason) {
    BagStatus refused;
    {
        BagFile store(path.c_str(), on(files));
        ASSERT_TRUE(store.isOpen());
        ChildProcess reader(kPollerFlag, pollForReading, {path, "0", "0", stop, dir.file("held-")});
        FileAtExit stopping(stop);
        ASSERT_TRUE(reader.started());
        while (commits < kMostCommits && refused.ok()) {
            refused = commitNext(store);
            std::this_thread::sleep_for(kBetweenCommits);
        }
        writeFileBytes(stop, "");
        EXPECT_EQ(reader.wait(), 0);
        ASSERT_TRUE(fileExists(held(1))) << "the reader never came in";
    }
    EXPECT_EQ(refused.code(), BagStatus::Code::SystemFailed);
    EXPECT_EQ(refused.step(), BagStatus::Step::PutInPlace) << describe(refused);
    EXPECT_TRUE(refused.system().code() == ERROR_ACCESS_DENIED || refused.system().code() == ERROR_SHARING_VIOLATION)
        << describe(refused);
    EXPECT_FALSE(refused.fileChanged());
    BagFile again(path.c_str(), on(files));
    for (uint32_t key = 1; key <= kKeys; ++key) {
        EXPECT_EQ(readRecord(again, key), lastValues[key - 1]) << "the commits before, and not the refused one";
    }
}

// The bag file is checked to be still the one held right before each try of
// the rename: a file another writer put in its place during a pause is never
// replaced, and the commit says so.
TEST_F(Win32CommitTest, AFileAnotherWriterPutsInPlaceWhileTheCommitWaitsIsKept) {
    int replaced = 0;
    for (int round = 0; round < kReplacerRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir roundDir;
        const std::string bag = roundDir.file("TRDXDMI.BAG");
        const std::string in = roundDir.file("held");
        const std::string outcome = roundDir.file("outcome");
        const std::string roundStop = roundDir.file("stop");
        BagFile store(bag.c_str(), on(files));
        ASSERT_TRUE(store.isOpen());
        ChildProcess other(kReplacerFlag, replaceWhenHeld, {bag, in, outcome, roundStop});
        FileAtExit stopping(roundStop);
        ASSERT_TRUE(other.started());
        BagStatus committed;
        for (uint32_t n = 0; n < kMostCommits && committed.ok() && !fileExists(in); ++n) {
            committed = commitNext(store);
            std::this_thread::sleep_for(kBetweenCommits);
        }
        writeFileBytes(roundStop, "");
        EXPECT_EQ(other.wait(), 0);
        const std::string happened = readFileBytes(outcome);
        if (happened == "replaced") {
            ++replaced;
            EXPECT_TRUE(committed.system().exists()) << describe(committed);
            EXPECT_EQ(committed.step(), BagStatus::Step::PutInPlace);
            EXPECT_EQ(readFileBytes(bag), kOthersBytes) << "the other writer's file was replaced";
        } else {
            // The commit put its file at the name in the moment between the
            // other's moving the old file away and its own file's creation.
            EXPECT_EQ(happened, "beaten");
            EXPECT_TRUE(committed.ok()) << describe(committed);
        }
    }
    EXPECT_GT(replaced, 0) << "the other writer never put its file in place first";
}

// What a test puts at each of the names beside the bag file.
struct Planted {
    const char* name;
    void (*plant)(const std::string& at);
    // Whether a writable open can remove it.
    bool removable;
};

const std::string kPlantedBytes = "planted";

void plantReadOnlyFile(const std::string& at) {
    writeFileBytes(at, kPlantedBytes);
    ASSERT_TRUE(SetFileAttributesA(at.c_str(), FILE_ATTRIBUTE_READONLY));
}
// Held by a process of its own, started once all are planted.
void plantFileToHold(const std::string& at) { writeFileBytes(at, kPlantedBytes); }
void plantEmptyDirectory(const std::string& at) { ASSERT_TRUE(CreateDirectoryA(at.c_str(), nullptr)); }
void plantFullDirectory(const std::string& at) {
    ASSERT_TRUE(CreateDirectoryA(at.c_str(), nullptr));
    writeFileBytes(at + "\\inside", kPlantedBytes);
}

const Planted kReadOnly = {"a read-only file", plantReadOnlyFile, false};
const Planted kHeld = {"a file another process holds open", plantFileToHold, false};

TEST_F(Win32CommitTest, WhatStandsAtTheNamesBesideTheFileNeverBlocksACommit) {
    const std::vector<Planted> things = {
        kReadOnly,
        kHeld,
        {"an empty directory", plantEmptyDirectory, true},
        {"a directory with a file in it", plantFullDirectory, false},
    };
    for (const Planted& thing : things) {
        SCOPED_TRACE(thing.name);
        TempDir here;
        const std::string bag = here.file("TRDXDMI.BAG");
        // The names of earlier builds' files, and two of the new files' form.
        const std::vector<std::string> beside = {bag + ".new", bag + ".tmp", bag + ".new-000000000000",
                                                 bag + ".new-0123456789ab"};
        for (const std::string& name : beside) ASSERT_NO_FATAL_FAILURE(thing.plant(name));
        std::unique_ptr<ChildProcess> holder;
        const std::string release = here.file("release");
        FileAtExit releasing(release);
        if (thing.plant == kHeld.plant) {
            std::vector<std::string> arguments = {release, here.file("ready")};
            arguments.insert(arguments.end(), beside.begin(), beside.end());
            holder = std::make_unique<ChildProcess>(kNameHolderFlag, holdNames, arguments);
            ASSERT_TRUE(holder->started());
            ASSERT_TRUE(appears(here.file("ready"))) << "the holder did not open the files";
        }
        for (const char* value : {"one", "uno"}) {
            BagFile store(bag.c_str(), on(files));
            ASSERT_TRUE(store.isOpen()) << "a creation, then a writable open";
            for (uint32_t key : {1u, 2u}) {
                ASSERT_TRUE(store.write(key, value, 3).ok());
                BagStatus committed = store.commit();
                EXPECT_TRUE(committed.ok()) << value << " under " << key << ": " << describe(committed);
                EXPECT_EQ(committed.inPlaceCause(), InPlaceCause::None) << "the file was replaced";
            }
        }
        {
            BagFile store(bag.c_str(), on(files));
            EXPECT_EQ(readRecord(store, 1), "uno");
            EXPECT_EQ(readRecord(store, 2), "uno");
        }
        EXPECT_EQ(GetFileAttributesA(bag.c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);
        for (const std::string& name : beside) {
            EXPECT_EQ(fileExists(name), !thing.removable) << name;
            if (thing.plant == kReadOnly.plant || thing.plant == kHeld.plant) {
                EXPECT_EQ(readFileBytes(name), kPlantedBytes) << name << " was written";
            }
        }
        if (holder) {
            writeFileBytes(release, "");
            EXPECT_EQ(holder->wait(), 0);
        }
        // Left for the directory's removal.
        for (const std::string& name : beside) SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

}  // namespace
}  // namespace gadr::testing

#endif
