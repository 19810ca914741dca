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
#include <fcntl.h>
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
// the commit: nothing when done, "held" when the open was refused because
// another writer held the file then, else why not.
std::string putAndCommit(const std::string& path, uint32_t key, const std::string& data) {
    BagFileOptions options;
    options.opening = BagOpening::Deferred;
    BagFile store(path.c_str(), options);
    BagStatus status = store.open();
    if (status.step() == BagStatus::Step::OpenFile && status.system().code() == EWOULDBLOCK) return "held";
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
    int committed = 0, held = 0, failed = 0;
    for (int round = 0; round < kCreatorRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ::unlink(path.c_str());
        Gate gate;
        ASSERT_TRUE(gate.ok());
        std::vector<std::unique_ptr<UserProcess>> creators;
        for (int i = 0; i < kCreators; ++i) {
            creators.push_back(std::make_unique<UserProcess>([&, i](const StopRequest&) -> std::string {
                gate.pass();
                return putAndCommit(path, static_cast<uint32_t>(i + 1), "creator");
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
                ++failed;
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
              << " refused while another held the file; " << failed << " failed\n";
}

// A child tells the parent it is ready through a pipe.
class Signal {
public:
    Signal() { ok_ = ::pipe(ends_) == 0; }
    ~Signal() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    bool ok() const { return ok_; }
    void give() { (void)::write(ends_[1], "r", 1); }
    // False when the child ended without giving it.
    bool await() {
        ::close(ends_[1]);
        ends_[1] = -1;
        char byte;
        ssize_t got;
        while ((got = ::read(ends_[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        return got == 1;
    }

private:
    int ends_[2] = {-1, -1};
    bool ok_ = false;
};

constexpr int kWatchedCommits = 100;
constexpr unsigned kPassesPerListing = 256;

// Another user watches the directory of a bag file only root may read and
// opens every new name as soon as it sees it, and lists the directory to open
// what it missed: the new file of each commit is closed to it from its
// creation until it is the bag file.
TEST(CommitRaceTest, AnotherUserNeverOpensTheNewFileOfABagFileOnlyRootMayRead) {
    std::string reason = rootOnlyReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    TempDir dir;
    const std::string path = dir.file(kBagName);
    ASSERT_EQ(putAndCommit(path, 0, "root's"), "");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    Signal watching;
    ASSERT_TRUE(watching.ok());
    UserProcess watcher(UserIds{kServiceUser, kServiceGroup, {}}, [&](const StopRequest& stop) -> std::string {
        int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (events < 0 || ::inotify_add_watch(events, dir.path().c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            return std::string("inotify: ") + std::strerror(errno);
        }
        watching.give();
        std::set<std::string> seen;
        std::vector<std::string> opened;
        auto tryToOpen = [&](const std::string& name) {
            if (name == kBagName) return;
            seen.insert(name);
            int fd = ::open(dir.file(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                opened.push_back(name);
                ::close(fd);
            }
        };
        // Spinning, so as to come in as soon as a name is made.
        for (unsigned pass = 0, last = 0; !last; ++pass) {
            last = stop.requested();
            alignas(inotify_event) char buffer[16384];
            ssize_t got;
            while ((got = ::read(events, buffer, sizeof buffer)) > 0) {
                for (char* at = buffer; at < buffer + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    if (event->len > 0) tryToOpen(event->name);
                    at += sizeof(inotify_event) + event->len;
                }
            }
            if (pass % kPassesPerListing == 0 || last) {
                for (const std::string& name : namesIn(dir.path())) tryToOpen(name);
            }
        }
        if (!opened.empty()) return "opened " + std::to_string(opened.size()) + " new files, the first " + opened[0];
        if (seen.size() < kWatchedCommits) return "saw only " + std::to_string(seen.size()) + " new names";
        return "";
    });
    ASSERT_TRUE(watching.await()) << watcher.wait();
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.isOpen());
        for (uint32_t key = 1; key <= kWatchedCommits; ++key) {
            ASSERT_TRUE(store.write(key, "secret", 6).ok());
            BagStatus status = store.commit();
            ASSERT_TRUE(status.ok()) << describe(status);
            ASSERT_EQ(status.inPlaceCause(), InPlaceCause::None);
        }
    }
    EXPECT_EQ(watcher.wait(), "");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(keysIn(path).size(), kWatchedCommits + 1u);
}

constexpr int kPlantedCommits = 100;

// What another user plants stands beside the bag file for good: in a sticky
// directory nobody but its owner may remove it. Things of every kind, links
// to a file of the planter's and to the bag file among them, at every name an
// earlier build used and at many names of the new files' pattern, taken away
// and put back as another kind all along.
std::string plantBesideTheBagFile(const std::string& directory, const StopRequest& stop, Signal& planted) {
    const std::string bag = directory + "/" + kBagName;
    const std::string victim = directory + "/victim";
    std::vector<std::string> names = {bag + ".new", bag + ".tmp", bag + ".jnl"};
    std::mt19937 random(4242);
    for (int i = 0; i < 40; ++i) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06x%06x", static_cast<unsigned>(random() & 0xFFFFFF),
                      static_cast<unsigned>(random() & 0xFFFFFF));
        names.push_back(bag + ".new-" + digits);
    }
    writeFileBytes(victim, "the planter's");
    auto plant = [&](const std::string& at, unsigned kind) {
        switch (kind % 5) {
            case 0:
                writeFileBytes(at, std::string(300, 'P'));
                break;
            case 1:
                ::mkdir(at.c_str(), 0777);
                break;
            case 2:
                ::mkfifo(at.c_str(), 0666);
                break;
            case 3:
                ::symlink(victim.c_str(), at.c_str());
                break;
            default:
                ::symlink(bag.c_str(), at.c_str());
        }
    };
    long plantings = 0;
    for (unsigned pass = 0; !stop.requested(); ++pass) {
        for (size_t i = 0; i < names.size(); ++i) {
            struct stat st;
            if (i % 7 == pass % 7 && ::lstat(names[i].c_str(), &st) == 0) {
                if (::unlink(names[i].c_str()) != 0) ::rmdir(names[i].c_str());
            }
            if (::lstat(names[i].c_str(), &st) != 0) {
                plant(names[i], pass + static_cast<unsigned>(i));
                ++plantings;
            }
        }
        if (pass == 0) planted.give();
    }
    if (readFileBytes(victim) != "the planter's") return "the planter's file was written";
    return plantings > static_cast<long>(names.size()) ? "" : "planted only " + std::to_string(plantings);
}

// Records 1 to `count`, each put and committed by a writable open of its own.
std::string commitEach(const std::string& path, uint32_t count) {
    for (uint32_t key = 1; key <= count; ++key) {
        std::string failure = putAndCommit(path, key, "commit " + std::to_string(key));
        if (!failure.empty()) return failure;
    }
    return "";
}

// The writer, not root, commits in a shared sticky directory while another
// user plants things beside the bag file: no commit fails, and the bag file
// stays a file of the writer's holding every commit.
TEST(CommitRaceTest, WhatAnotherUserPlantsInASharedStickyDirectoryNeverFailsACommit) {
    std::string reason = rootOnlyReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    TempDir base;
    const std::string shared = base.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string path = shared + "/" + kBagName;
    const UserIds writer{kServiceUser, kServiceGroup, {}};
    ASSERT_EQ(runAsUser(writer, [&] { return putAndCommit(path, 0, "first"); }), "");
    Signal planted;
    ASSERT_TRUE(planted.ok());
    UserProcess planter(UserIds{kOtherUser, kOtherGroup, {}},
                        [&](const StopRequest& stop) { return plantBesideTheBagFile(shared, stop, planted); });
    ASSERT_TRUE(planted.await()) << planter.wait();
    EXPECT_EQ(runAsUser(writer, [&] { return commitEach(path, kPlantedCommits); }), "");
    EXPECT_EQ(planter.wait(), "");
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, kServiceUser);
    EXPECT_EQ(keysIn(path).size(), kPlantedCommits + 1u);
    EXPECT_EQ(bagProblems(fileBytes(path)), std::vector<std::string>{});
}

}  // namespace
}  // namespace gadr::testing

#endif
