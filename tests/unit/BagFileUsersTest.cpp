// The commit on the Linux leg's real file system as root and as other users:
// root's replace keeps what the file is to everyone else (owner, group, mode
// with its set-id bits, the POSIX ACL and every extended attribute, none
// added) and leaves the file writable by its owner; another user's commit
// writes in place where a replace could not keep the file, and says why;
// the new file is nobody else's from its creation and the bag file's before
// its first byte; a bind mount at the bag file's name takes commits in place.
// The cases with other users fork a child that becomes them, which only root
// can: elsewhere they skip, saying so.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/support/ForwardingFileSystem.h"
#include "tests/support/StoreOn.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserProcess.h"

namespace gadr::testing {
namespace {

namespace fs = std::filesystem;

// A POSIX ACL as the kernel keeps it in system.posix_acl_access (and a
// directory's default one in system.posix_acl_default): a version word, then
// each entry's tag, permissions and id, little-endian, in the order of the
// tags.
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclMask = 0x10, kAclOther = 0x20;
constexpr uint16_t kRead = 4, kWrite = 2;
constexpr uint32_t kAclNoId = 0xFFFFFFFF;

struct AclEntry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id;
};

std::string littleEndian(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string aclBytes(const std::vector<AclEntry>& entries) {
    std::string out = littleEndian(kAclVersion, 4);
    for (const AclEntry& e : entries)
        out += littleEndian(e.tag, 2) + littleEndian(e.permissions, 2) + littleEndian(e.id, 4);
    return out;
}

// Read and write for the owner, the owning group and one more user.
std::string aclWithUser(uid_t user) {
    return aclBytes({{kAclUserObj, kRead | kWrite, kAclNoId},
                     {kAclUser, kRead | kWrite, user},
                     {kAclGroupObj, kRead | kWrite, kAclNoId},
                     {kAclMask, kRead | kWrite, kAclNoId},
                     {kAclOther, 0, kAclNoId}});
}

// What a file is to everyone else, and which file it is.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    std::map<std::string, std::string> attributes;

    // Everything but which file it is, for a failure to show.
    std::string seen() const {
        char text[64];
        std::snprintf(text, sizeof text, "owner %u group %u mode %04o", static_cast<unsigned>(uid),
                      static_cast<unsigned>(gid), static_cast<unsigned>(mode));
        std::string out = text;
        for (const auto& [name, value] : attributes) {
            out += ", " + name + " =";
            for (unsigned char c : value) {
                std::snprintf(text, sizeof text, " %02x", c);
                out += text;
            }
        }
        return out;
    }
};

Identity identityOf(const std::string& path) {
    Identity id;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return id;
    id.uid = st.st_uid;
    id.gid = st.st_gid;
    id.mode = st.st_mode & 07777;
    id.inode = st.st_ino;
    char names[4096];
    ssize_t length = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        ssize_t got = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        id.attributes[names + at] = got < 0 ? "(unreadable)" : std::string(value, static_cast<size_t>(got));
    }
    return id;
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

std::string readRecord(BagFile& store, uint32_t key) {
    uint32_t size = 0;
    if (store.read(key, nullptr, size) != BagRead::Done) return "(none)";
    std::string bytes(size, '\0');
    if (size > 0 && store.read(key, &bytes[0], size) != BagRead::Done) return "(unreadable)";
    return bytes;
}

// One writable store's open, put and commit: "committed" with the in-place
// cause, or where it failed.
std::string commitRecord(const std::string& path, uint32_t key, const std::string& data) {
    BagFileOptions options;
    options.opening = BagOpening::Deferred;
    BagFile store(path.c_str(), options);
    BagStatus status = store.open();
    if (!status.ok()) return "the open failed, code " + std::to_string(static_cast<int>(status.code()));
    status = store.write(key, data.data(), static_cast<uint32_t>(data.size()));
    if (status.ok()) status = store.close();
    if (!status.ok()) {
        char reason[128];
        describeOsStatus(status.system(), reason, sizeof reason);
        return "the commit failed at step " + std::to_string(static_cast<int>(status.step())) + ": " + reason;
    }
    return "committed, in place: " + std::to_string(static_cast<int>(status.inPlaceCause()));
}

std::string committed(InPlaceCause cause) { return "committed, in place: " + std::to_string(static_cast<int>(cause)); }

class BagFileUsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason = rootOnlyReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
    }

    // A bag file holding record 1, made by root.
    void makeBagFile() {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(1, "one", 3).ok());
        ASSERT_TRUE(store.close().ok());
    }

    std::string recordAt(uint32_t key) {
        BagFileOptions reading;
        reading.access = BagAccess::ReadOnly;
        BagFile reader(path.c_str(), reading);
        return readRecord(reader, key);
    }

    TempDir dir;
    std::string path = dir.file("TRDXDMI.BAG");
};

void setAttribute(const std::string& path, const std::string& name, const std::string& value) {
    ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
        << name << ": " << std::strerror(errno);
}

// Root's commit replaces the file and keeps all it is to others; then the
// file's owner, a service account, still commits to it.
TEST_F(BagFileUsersTest, RootsReplaceKeepsTheFileAsOthersSeeItAndItsOwnerStillWritesIt) {
    const struct {
        const char* name;
        UserIds owner;
        gid_t group;
        mode_t mode;
        std::vector<std::pair<std::string, std::string>> attributes;
        // Given to the directory once the file is there, for the new file to
        // inherit.
        std::string directoryDefaultAcl;
    } cases[] = {
        {"another owner and group, an ACL entry for a third user, extended attributes",
         {kServiceUser, kServiceGroup, {}},
         kServiceGroup,
         0660,
         {{kAccessAcl, aclWithUser(kOtherUser)}, {"user.inventory", "scanned"}, {"trusted.gadr", "root's own"}},
         ""},
        {"set-user-id and set-group-id bits for another owner and a group of the owner's",
         {kOtherUser, kOtherGroup, {kSharedGroup}},
         kSharedGroup,
         06770,
         {},
         ""},
        {"no ACL, in a directory whose default ACL a new file gets",
         {kServiceUser, kServiceGroup, {}},
         kServiceGroup,
         0600,
         {},
         aclWithUser(kOtherUser)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        ::removexattr(dir.path().c_str(), kDefaultAcl);
        ASSERT_NO_FATAL_FAILURE(makeBagFile());
        ASSERT_EQ(::chown(path.c_str(), c.owner.uid, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        for (const auto& [name, value] : c.attributes) ASSERT_NO_FATAL_FAILURE(setAttribute(path, name, value));
        if (!c.directoryDefaultAcl.empty()) {
            ASSERT_NO_FATAL_FAILURE(setAttribute(dir.path(), kDefaultAcl, c.directoryDefaultAcl));
        }
        const Identity before = identityOf(path);
        ASSERT_EQ(before.mode, c.mode) << before.seen();

        EXPECT_EQ(commitRecord(path, 2, "two"), committed(InPlaceCause::None));
        const Identity after = identityOf(path);
        EXPECT_NE(after.inode, before.inode) << "replaced";
        EXPECT_EQ(after.seen(), before.seen());
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"TRDXDMI.BAG"});
        EXPECT_EQ(recordAt(2), "two");

        // In its own directory, as a service keeps its files.
        ASSERT_EQ(::chown(dir.path().c_str(), c.owner.uid, c.owner.gid), 0);
        EXPECT_EQ(runAsUser(c.owner, [&] { return commitRecord(path, 3, "three"); }), committed(InPlaceCause::None));
        ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
        EXPECT_EQ(recordAt(2), "two");
        EXPECT_EQ(recordAt(3), "three");
    }
}

// A writer that is not root, where a new file could not be what the bag file
// is: the commit writes into the file itself and says why, and the file is
// the same file, to everyone as it was.
TEST_F(BagFileUsersTest, AnotherUsersCommitWritesInPlaceWhereAReplaceWouldNotKeepTheFile) {
    const UserIds writer{kOtherUser, kOtherGroup, {kSharedGroup}};
    const struct {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        mode_t directoryMode;
        InPlaceCause cause;
    } cases[] = {
        {"another owner's file that the writer's group may write", 0, kSharedGroup, 0660, 0777,
         InPlaceCause::IdentityNotKept},
        {"the writer's own file, of a group it is not in", kOtherUser, kServiceGroup, 0640, 0777,
         InPlaceCause::IdentityNotKept},
        {"the writer's own file in a directory it may not write", kOtherUser, kOtherGroup, 0644, 0755,
         InPlaceCause::NoNewFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        ASSERT_NO_FATAL_FAILURE(makeBagFile());
        ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), c.directoryMode), 0);
        const Identity before = identityOf(path);

        EXPECT_EQ(runAsUser(writer, [&] { return commitRecord(path, 2, "two"); }), committed(c.cause));
        const Identity after = identityOf(path);
        EXPECT_EQ(after.inode, before.inode) << "the same file";
        EXPECT_EQ(after.seen(), before.seen());
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"TRDXDMI.BAG"}) << "nothing left beside it";
        EXPECT_EQ(recordAt(1), "one");
        EXPECT_EQ(recordAt(2), "two");
    }
}

// The new file as it is at its creation and at its first write, by name.
struct Sighting {
    std::string name;
    struct stat created;
    struct stat firstWritten;
    bool written = false;
};

// The platform's files, with a look at each new file when it is made and when
// its first byte is about to be written.
class TemporaryWatchingOs : public ForwardingFileSystem {
public:
    std::unique_ptr<File> createTemporary(const char* prefix, NewFileRights rights, char* name, uint32_t nameSize,
                                          OsStatus& status) override {
        std::unique_ptr<File> file = ForwardingFileSystem::createTemporary(prefix, rights, name, nameSize, status);
        if (!file) return file;
        sightings.push_back(Sighting{name, {}, {}});
        ::lstat(name, &sightings.back().created);
        return std::make_unique<Watched>(std::move(file), *this, sightings.back());
    }

    std::vector<Sighting> sightings;

private:
    struct Watched final : ForwardingFile {
        Watched(std::unique_ptr<File> inner, const FileSystem& owner, Sighting& seen)
            : ForwardingFile(std::move(inner), owner), sighting(seen) {}
        OsStatus write(uint32_t offset, const void* buf, uint32_t n) override {
            if (!sighting.written) {
                sighting.written = true;
                ::lstat(sighting.name.c_str(), &sighting.firstWritten);
            }
            return inner().write(offset, buf, n);
        }
        Sighting& sighting;
    };
};

// Nobody but the writer may open the new file when it is made, and before
// its first byte it is already the bag file's, owner and group: nobody else
// ever finds the content in a file that is not yet the bag file.
TEST(BagFileTemporaryTest, TheNewFileIsTheWritersAloneAtFirstAndTheBagFilesBeforeItsFirstByte) {
    struct Case {
        const char* name;
        uid_t uid;
        gid_t gid;
    };
    std::vector<Case> cases = {{"the writer's own file", ::geteuid(), ::getegid()}};
    if (rootOnlyReason().empty()) {
        cases.push_back({"a service account's file", kServiceUser, kServiceGroup});
    } else {
        std::cout << "a service account's file: " << rootOnlyReason() << "\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("TRDXDMI.BAG");
        {
            BagFile store(path.c_str(), BagFileOptions{});
            ASSERT_TRUE(store.write(1, "one", 3).ok());
        }
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        if (c.uid != ::geteuid()) {
            ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
        }
        TemporaryWatchingOs watching;
        {
            BagFile store(path.c_str(), on(watching));
            ASSERT_TRUE(store.write(2, "two", 3).ok());
            BagStatus status = store.commit();
            ASSERT_TRUE(status.ok());
            EXPECT_EQ(status.inPlaceCause(), InPlaceCause::None);
        }
        ASSERT_EQ(watching.sightings.size(), 1u);
        const Sighting& seen = watching.sightings[0];
        EXPECT_EQ(seen.created.st_mode & 077, 0u) << "others could open it at its creation";
        EXPECT_EQ(seen.created.st_uid, ::geteuid());
        ASSERT_TRUE(seen.written);
        EXPECT_EQ(seen.firstWritten.st_mode & 07777, 0600u) << "at its first byte";
        EXPECT_EQ(seen.firstWritten.st_uid, c.uid) << "at its first byte";
        EXPECT_EQ(seen.firstWritten.st_gid, c.gid) << "at its first byte";
    }
}

// The file bound over the bag file's name is the one written; the file under
// the mount, and the directory, stay as they were. The mount is made in a
// child's own mount namespace, which ends with it.
TEST_F(BagFileUsersTest, ABindMountedBagFileTakesCommitsInPlace) {
    TempDir elsewhere;
    const std::string bound = elsewhere.file("bound.bag");
    ASSERT_NO_FATAL_FAILURE(makeBagFile());
    fs::copy_file(path, bound);
    const std::string under = readFileBytes(path);
    std::string report = runAsUser(UserIds{0, 0, {}}, [&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(bound.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string("mount: ") + std::strerror(errno);
        }
        return commitRecord(path, 2, "two");
    });
    if (report.rfind("unshare: ", 0) == 0) GTEST_SKIP() << "no mount namespace for the test: " << report;
    EXPECT_EQ(report, committed(InPlaceCause::MountPoint));
    EXPECT_EQ(readFileBytes(path), under) << "the file under the mount";
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"TRDXDMI.BAG"});
    BagFileOptions reading;
    reading.access = BagAccess::ReadOnly;
    BagFile reader(bound.c_str(), reading);
    EXPECT_EQ(readRecord(reader, 1), "one");
    EXPECT_EQ(readRecord(reader, 2), "two");
}

}  // namespace
}  // namespace gadr::testing

#endif
