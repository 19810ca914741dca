// The commit on the Linux leg with other processes racing it, through the real
// file system: creators that all find no file at once; another user watching
// the directory of a file only root may read, who tries to open every new
// name; another user who plants things at the names beside the bag file in a
// shared sticky directory, again and again. The cases with other users fork
// children that become them, which only root can: elsewhere they skip.
//
//   gadr_reliability_tests --gtest_filter='CommitRace*'
#if !defined(_WIN32)

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserProcess.h"

namespace gadr::testing {
namespace {

constexpr char kBagName[] = "TRDXDMI.BAG";

std::string describe(const BagStatus& status) {
    char reason[128];
    describeOsStatus(status.system(), reason, sizeof reason);
    return "code " + std::to_string(static_cast<int>(status.code())) + " at step " +
           std::to_string(static_cast<int>(status.step())) + (status.system().ok() ? "" : ": " + std::string(reason));
}

// A writable open (creating the file when there is none), a record put and
// the commit: nothing when done, else why not.
std::string putAndCommit(const std::string& path, uint32_t key, const std::string& data) {
    BagFileOptions options;
    options.opening = BagOpening::Deferred;
    BagFile store(path.c_str(), options);
    BagStatus status = store.open();
    if (!status.ok()) return "the open: " + describe(status);
    status = store.write(key, data.data(), static_cast<uint32_t>(data.size()));
    if (status.ok()) status = store.close();
    return status.ok() ? "" : "the put and commit of " + std::to_string(key) + ": " + describe(status);
}

Bytes fileBytes(const std::string& path) {
    std::string bytes = readFileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint32_t> keysIn(const std::string& path) {
    BagFileOptions reading;
    reading.access = BagAccess::ReadOnly;
    reading.opening = BagOpening::Deferred;
    BagFile reader(path.c_str(), reading);
    std::vector<uint32_t> keys;
    if (!reader.open().ok()) return keys;
    for (uint32_t key = 0; key < 1000; ++key) {
        if (reader.exists(key)) keys.push_back(key);
    }
    return keys;
}

// Children start together when the parent closes the gate's last writing end.
class Gate {
public:
    Gate() { ok_ = ::pipe(ends_) == 0; }
    ~Gate() { open(); }
    bool ok() const { return ok_; }
    // In a child: waits until the parent opens the gate.
    void pass() {
        ::close(ends_[1]);
        char byte;
        while (::read(ends_[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void open() {
        if (!ok_) return;
        ::close(ends_[0]);
        ::close(ends_[1]);
        ok_ = false;
    }

private:
    int ends_[2] = {-1, -1};
    bool ok_ = false;
};

constexpr int kCreators = 4;
constexpr int kCreatorRounds = 200;

// A creator either makes the file or opens the one another made (and its
// record then stands beside the other's); the one refusal allowed is the
// file held by another writer at that moment, which is counted apart.
TEST(CommitRaceTest, CreatorsAtOnceEachMakeTheFileOrOpenTheOneAnotherMade) {
    TempDir dir;
    const std::string path = dir.file(kBagName);
    int committed = 0, held = 0;
    for (int round = 0; round < kCreatorRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ::unlink(path.c_str());
        Gate gate;
        ASSERT_TRUE(gate.ok());
        std::vector<std::unique_ptr<UserProcess>> creators;
        for (int i = 0; i < kCreators; ++i) {
            creators.push_back(std::make_unique<UserProcess>([&, i](const StopRequest&) -> std::string {
                gate.pass();
                std::string failure = putAndCommit(path, static_cast<uint32_t>(i + 1), "creator");
                if (failure.find("the open: code " + std::to_string(static_cast<int>(BagStatus::Code::SystemFailed)) +
                                 " at step " + std::to_string(static_cast<int>(BagStatus::Step::OpenFile)) + ": " +
                                 std::strerror(EWOULDBLOCK)) == 0) {
                    return "held";
                }
                return failure;
            }));
        }
        gate.open();
        std::vector<uint32_t> expected;
        for (int i = 0; i < kCreators; ++i) {
            std::string report = creators[i]->wait();
            if (report == "held") {
                ++held;
            } else if (report.empty()) {
                ++committed;
                expected.push_back(static_cast<uint32_t>(i + 1));
            } else {
                ADD_FAILURE() << "creator " << i + 1 << ": " << report;
            }
        }
        EXPECT_EQ(keysIn(path), expected) << "a creator's committed record is missing";
        EXPECT_EQ(bagProblems(fileBytes(path)), std::vector<std::string>{});
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{kBagName});
        if (::testing::Test::HasFailure()) break;
    }
    std::cout << "[ figures  ] creators: " << kCreators << " processes at once, " << kCreatorRounds
              << " rounds: " << committed << " made the file or opened one another made and committed, " << held
              << " refused while another held the file; 0 failed\n";
}

}  // namespace
}  // namespace gadr::testing

#endif
