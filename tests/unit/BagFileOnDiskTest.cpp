// The commit on this leg's real file system, with what others may put at the
// names the store writes beside the bag file: whatever stands at the new
// file's name is removed, never followed, read or written through, and the
// bag file ends holding the commit, or, where the thing cannot be removed, as
// it was with the reason said; a journal that an earlier build kept is never
// applied. The seam's own promises: a new file is never made through what
// stands at its name, and a file put in place without replacing never
// replaces one. On POSIX also the bag file's name as a link; the replaced
// file's permission bits on POSIX, its DACL and attributes on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "bagfile/BagImage.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/FileRights.h"
#include "tests/support/StoreOn.h"
#include "tests/support/TempDir.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gadr::testing {
namespace {

namespace fs = std::filesystem;

// What a test puts at a name beside the bag file, and how to tell it was
// left alone.
struct Planted {
    const char* name;
    // Puts it at `at`; `victim` is a file of someone else's it may lead to.
    void (*plant)(const std::string& at, const std::string& victim);
    // Whether the store can remove it.
    bool removable;
};

void plantFile(const std::string& at, const std::string&) { writeFileBytes(at, std::string(1000, 'L')); }
void plantEmptyDirectory(const std::string& at, const std::string&) { fs::create_directory(at); }
void plantFullDirectory(const std::string& at, const std::string&) {
    fs::create_directory(at);
    writeFileBytes(at + "/inside", "kept");
}

#if !defined(_WIN32)
void plantLink(const std::string& at, const std::string& victim) { fs::create_symlink(victim, at); }
void plantDanglingLink(const std::string& at, const std::string& victim) { fs::create_symlink(victim + ".gone", at); }
void plantFifo(const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }
void plantHardLink(const std::string& at, const std::string& victim) { fs::create_hard_link(victim, at); }
// Root may remove it all the same; anyone else could not have made it.
void plantForeignFile(const std::string& at, const std::string&) {
    writeFileBytes(at, std::string(100, 'F'));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
    }
}
#endif

std::vector<Planted> plantedThings() {
    std::vector<Planted> things = {
        {"a file", plantFile, true},
        {"an empty directory", plantEmptyDirectory, true},
        {"a directory with a file in it", plantFullDirectory, false},
    };
#if !defined(_WIN32)
    things.push_back({"a link to someone else's file", plantLink, true});
    things.push_back({"a link to nothing", plantDanglingLink, true});
    things.push_back({"a FIFO", plantFifo, true});
    things.push_back({"a hard link to someone else's file", plantHardLink, true});
    if (::geteuid() == 0) things.push_back({"a file of another owner", plantForeignFile, true});
#endif
    return things;
}

class BagFileOnDiskTest : public ::testing::Test {
protected:
    BagFileOnDiskTest() { writeFileBytes(victim, kVictimBytes); }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.path())) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    static std::string readRecord(BagFile& store, uint32_t key) {
        uint32_t size = 0;
        if (store.read(key, nullptr, size) != BagRead::Done) return "(none)";
        std::string bytes(size, '\0');
        if (size > 0 && store.read(key, &bytes[0], size) != BagRead::Done) return "(unreadable)";
        return bytes;
    }

    const std::string kVictimBytes = "someone else's bytes";
    TempDir dir;
    TempDir elsewhere;
    std::string path = dir.file("TRDXDMI.BAG");
    std::string victim = elsewhere.file("victim");
};

// The names beside the bag file that commits and creations use, or that
// earlier builds used: whatever stands there never stands in a commit's way,
// is never followed, read or written through, and is removed where it can be.
TEST_F(BagFileOnDiskTest, WhatStandsAtTheNamesBesideTheFileNeverBlocksACommit) {
    const std::vector<std::string> beside = {path + ".new", path + ".tmp", path + ".new-000000000000"};
    for (const Planted& thing : plantedThings()) {
        SCOPED_TRACE(thing.name);
        fs::remove_all(path);
        for (const std::string& name : beside) fs::remove_all(name);
        for (const std::string& name : beside) thing.plant(name, victim);
        {
            BagFile store(path.c_str(), BagFileOptions{});
            ASSERT_TRUE(store.isOpen()) << "a creation";
            ASSERT_TRUE(store.write(1, "one", 3).ok());
            ASSERT_TRUE(store.close().ok());
        }
        for (const std::string& name : beside) {
            if (!fs::exists(fs::symlink_status(name))) thing.plant(name, victim);
        }
        {
            BagFile store(path.c_str(), BagFileOptions{});
            ASSERT_TRUE(store.write(1, "uno", 3).ok());
            BagStatus committed = store.commit();
            EXPECT_TRUE(committed.ok()) << static_cast<int>(committed.step());
        }
        EXPECT_EQ(readFileBytes(victim), kVictimBytes) << "someone else's file was written through";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << "the bag file is no longer a file of its own";
        if (thing.removable) {
            EXPECT_EQ(names(), std::vector<std::string>{"TRDXDMI.BAG"});
        }
        EXPECT_EQ(readFileBytes(path).size(), 263u) << "the new file is exactly its content";
        BagFile again(path.c_str(), BagFileOptions{});
        EXPECT_EQ(readRecord(again, 1), "uno");
    }
}

// It could be told from a planted one by nothing: applied, it would write
// another's bytes into the bag file.
TEST_F(BagFileOnDiskTest, AJournalOfAnEarlierBuildIsRemovedNeverApplied) {
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(1, "one", 3).ok());
    }
    const std::string before = readFileBytes(path);
    writeFileBytes(path + ".jnl", std::string(5000, 'J'));
    {
        BagFileOptions reading;
        reading.access = BagAccess::ReadOnly;
        BagFile reader(path.c_str(), reading);
        ASSERT_TRUE(reader.isOpen());
    }
    EXPECT_TRUE(fileExists(path + ".jnl")) << "a reader changes nothing";
    {
        BagFile writer(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(writer.isOpen());
        EXPECT_EQ(readRecord(writer, 1), "one");
    }
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_EQ(names(), std::vector<std::string>{"TRDXDMI.BAG"});
}

TEST_F(BagFileOnDiskTest, ANewFileIsNeverMadeOverAnythingAndPutInPlaceNeverReplaces) {
    const std::string taken = path + ".tmp";
    writeFileBytes(taken, "leftover");
    OsStatus status;
    EXPECT_EQ(platformFileSystem().createNew(taken.c_str(), status), nullptr);
    EXPECT_TRUE(status.exists());
    EXPECT_EQ(readFileBytes(taken), "leftover");
    const std::string prefix = path + BagImage::kTemporaryInfix;
    std::string temporary(prefix.size() + kTemporaryNameDigits + 1, '\0');
    std::unique_ptr<File> built = platformFileSystem().createTemporary(
        prefix.c_str(), NewFileRights::Default, &temporary[0], static_cast<uint32_t>(temporary.size()), status);
    ASSERT_NE(built, nullptr);
    temporary.resize(temporary.find('\0'));
    ASSERT_TRUE(built->write(0, "new", 3).ok());
    ASSERT_TRUE(built->flush().ok());
    writeFileBytes(path, "another writer's file");
    std::unique_ptr<File> none;
    std::unique_ptr<File> placed =
        platformFileSystem().putInPlace(std::move(built), temporary.c_str(), none, path.c_str(), status);
    EXPECT_EQ(placed, nullptr);
    EXPECT_TRUE(status.exists());
    EXPECT_EQ(readFileBytes(path), "another writer's file") << "a file in place was replaced";
}

#if !defined(_WIN32)
// The open follows a link at the bag file's name, as any open does. A commit
// replaces the name itself: the link becomes a regular file holding the
// commit, and what it led to is never written. A name another user may have
// put there is so never written through; an administrator who wants the file
// elsewhere points the DMIPATH setting there.
TEST_F(BagFileOnDiskTest, ALinkAtTheBagFilesNameIsReplacedByTheNewFileAndItsTargetLeftAlone) {
    const std::string target = elsewhere.file("target.bag");
    {
        BagFile store(target.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(1, "one", 3).ok());
    }
    const std::string targetBefore = readFileBytes(target);
    fs::create_symlink(target, path);
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.isOpen());
        EXPECT_EQ(readRecord(store, 1), "one") << "the open follows the link";
        ASSERT_TRUE(store.write(2, "two", 3).ok());
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(readFileBytes(target), targetBefore);
    BagFile again(path.c_str(), BagFileOptions{});
    EXPECT_EQ(readRecord(again, 1), "one");
    EXPECT_EQ(readRecord(again, 2), "two");
}

// Neither a reader nor a writer waits for a FIFO put at the bag file's name:
// it reads as an empty file, which is no bag file.
TEST_F(BagFileOnDiskTest, AFifoAtTheBagFilesNameIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    BagFileOptions reading;
    reading.access = BagAccess::ReadOnly;
    for (const BagFileOptions& options : {reading, BagFileOptions{}}) {
        BagFile store(path.c_str(), options);
        EXPECT_FALSE(store.isOpen());
        EXPECT_EQ(store.open().code(), BagStatus::Code::NotABagFile);
    }
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(path))) << "nothing was made in its place";
}

// An administrator who kept others from reading the file keeps them so.
TEST_F(BagFileOnDiskTest, TheReplacedFilesPermissionBitsCarryOver) {
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(1, "one", 3).ok());
    }
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(2, "two", 3).ok());
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Every commit writes into the file itself, which both names lead to: each
// shows every commit, and the status says why.
TEST_F(BagFileOnDiskTest, ABagFileWithASecondNameShowsEveryCommitUnderBoth) {
    const std::string second = dir.file("second name");
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(1, "one", 3).ok());
    }
    fs::create_hard_link(path, second);
    const struct {
        const char* name;
        void (*change)(BagFile& store);
    } commits[] = {
        {"a record put", [](BagFile& store) { ASSERT_TRUE(store.write(2, "two", 3).ok()); }},
        {"a record removed and another grown",
         [](BagFile& store) {
             ASSERT_TRUE(store.remove(1).ok());
             ASSERT_TRUE(store.write(2, std::string(600, '2').c_str(), 600).ok());
         }},
        {"a compaction", [](BagFile& store) { ASSERT_TRUE(store.compact().ok()); }},
    };
    for (const auto& c : commits) {
        SCOPED_TRACE(c.name);
        BagFileOptions deferred;
        deferred.opening = BagOpening::Deferred;
        BagFile store(path.c_str(), deferred);
        ASSERT_TRUE(store.open().ok());
        ASSERT_NO_FATAL_FAILURE(c.change(store));
        BagStatus committed = store.close();
        ASSERT_TRUE(committed.ok());
        EXPECT_EQ(committed.inPlaceCause(), InPlaceCause::OtherLinks);
        EXPECT_TRUE(readFileBytes(second) == readFileBytes(path)) << "the second name shows other bytes";
        EXPECT_EQ(names(), (std::vector<std::string>{"TRDXDMI.BAG", "second name"}));
    }
    BagFile bySecondName(second.c_str(), BagFileOptions{});
    EXPECT_EQ(readRecord(bySecondName, 1), "(none)");
    EXPECT_EQ(readRecord(bySecondName, 2), std::string(600, '2'));
}

// The size alone decides, before a byte is read: one byte more than the
// largest file is refused, with the reason, and the file is left as it was.
TEST_F(BagFileOnDiskTest, AFileLargerThanTheLargestIsRefusedBeforeAnyOfItIsRead) {
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(1, "one", 3).ok());
    }
    BagFileOptions reading;
    reading.access = BagAccess::ReadOnly;
    const struct {
        const char* name;
        uint64_t size;
        BagFileOptions options;
        BagStatus::Code code;
    } cases[] = {
        {"the largest, read-only", kLargestBagFile, reading, BagStatus::Code::Done},
        {"one byte more, read-only", kLargestBagFile + 1ull, reading, BagStatus::Code::TooLarge},
        {"one byte more, writable", kLargestBagFile + 1ull, BagFileOptions{}, BagStatus::Code::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::resize_file(path, c.size);
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        FaultInjectingFileSystem counted;
        BagStatus opened;
        {
            counted.resetCount(kIoRead);
            BagFileOptions deferred = on(counted, c.options);
            deferred.opening = BagOpening::Deferred;
            BagFile store(path.c_str(), deferred);
            opened = store.open();
        }
        EXPECT_EQ(opened.code(), c.code);
        if (c.code == BagStatus::Code::TooLarge) {
            EXPECT_EQ(counted.count(), 0u) << "reads";
        }
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_blocks, before.st_blocks) << "the file was filled in";
        EXPECT_EQ(after.st_mtime, before.st_mtime);
    }
}
#else

// This process's user, as text.
std::string currentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    BYTE buffer[256];
    DWORD length = 0;
    std::string user;
    char* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
        user = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return user;
}

// An administrator who kept others from the file keeps them so: a DACL of its
// own, kept from what the directory would give, and the file's attributes.
TEST_F(BagFileOnDiskTest, TheReplacedFilesAccessRightsAndAttributesCarryOver) {
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(1, "one", 3).ok());
    }
    const std::string user = currentUser();
    ASSERT_NE(user, "");
    const std::string kept = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + user + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorA(kept.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    ASSERT_TRUE(SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor));
    LocalFree(descriptor);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::string restricted = daclOf(path);
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(2, "two", 3).ok());
        BagStatus committed = store.commit();
        ASSERT_TRUE(committed.ok());
        // Replaced where the system keeps a DACL as given; Wine keeps rights
        // as mode bits, and there the commit writes into the file instead.
        if (committed.inPlaceCause() != InPlaceCause::None) {
            EXPECT_EQ(committed.inPlaceCause(), InPlaceCause::IdentityNotKept);
            EXPECT_TRUE(committed.system().unsupported()) << committed.system().code();
        }
    }
    {
        BagFile reader(path.c_str(), BagFileOptions{});
        EXPECT_EQ(readRecord(reader, 2), "two");
    }
    EXPECT_EQ(daclOf(path), restricted);
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, DWORD{FILE_ATTRIBUTE_HIDDEN});
}
#endif

}  // namespace
}  // namespace gadr::testing
