// The commit: changes held until it and seen meanwhile; each of its steps
// refused in turn, leaving the file as it was and nothing beside it (or, for
// the directory's flush alone, the new file in place and said so); each cause
// for writing into the file itself, which keeps the file and its names and
// says why; what an earlier commit or build left beside the file removed
// unread by a writable open, and nothing else; a name that stands where a new
// file would go never in the way; a creation that finds another writer's file
// in place opening that one; and a replace that another opener or writer
// comes into.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bagfile/BagImage.h"
#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

constexpr char kPath[] = "TRDXDMI.BAG";
// The names the in-memory files give the temporaries, in the order they are
// made.
std::string temporary(uint32_t made) {
    char digits[kTemporaryNameDigits + 1];
    std::snprintf(digits, sizeof digits, "%012x", made);
    return std::string(kPath) + BagImage::kTemporaryInfix + digits;
}

// The commit's calls into the system, one of which is refused.
enum class Step { None, WriteTemporary, FlushTemporary, PutInPlace, FlushDirectory };

class RefusingStepOs : public MemoryFileSystem {
public:
    Step refused = Step::None;

    std::unique_ptr<File> createTemporary(const char* prefix, NewFileRights rights, char* name, uint32_t nameSize,
                                          OsStatus& status) override {
        std::unique_ptr<File> file = MemoryFileSystem::createTemporary(prefix, rights, name, nameSize, status);
        if (!file) return file;
        return std::make_unique<RefusingFile>(std::move(file), *this);
    }
    OsStatus giveIdentity(File& built, File& held) override {
        return MemoryFileSystem::giveIdentity(*static_cast<RefusingFile&>(built).file, held);
    }
    std::unique_ptr<File> putInPlace(std::unique_ptr<File> built, const char* temporary, std::unique_ptr<File>& held,
                                     const char* path, OsStatus& status) override {
        if (refused == Step::PutInPlace) {
            status = fail();
            return nullptr;
        }
        std::unique_ptr<File> inner = std::move(static_cast<RefusingFile&>(*built).file);
        return MemoryFileSystem::putInPlace(std::move(inner), temporary, held, path, status);
    }
    OsStatus flushDirectory(const char* path) override {
        if (refused == Step::FlushDirectory) return fail();
        return MemoryFileSystem::flushDirectory(path);
    }

private:
    // A new file; a commit's write or flush of it may be refused.
    struct RefusingFile final : File {
        RefusingFile(std::unique_ptr<File> inner, RefusingStepOs& owner) : file(std::move(inner)), os(owner) {}
        OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
            return file->read(offset, buf, n, got);
        }
        OsStatus write(uint32_t offset, const void* buf, uint32_t n) override {
            if (os.refused == Step::WriteTemporary) return osStatusOf(OsCondition::NoSpace);
            return file->write(offset, buf, n);
        }
        OsStatus setEnd(uint32_t size) override { return file->setEnd(size); }
        OsStatus size(uint64_t& size) override { return file->size(size); }
        OsStatus flush() override { return os.refused == Step::FlushTemporary ? os.fail() : file->flush(); }
        OsStatus links(uint32_t& count) override { return file->links(count); }
        std::unique_ptr<File> file;
        RefusingStepOs& os;
    };

    OsStatus fail() { return osStatusOf(OsCondition::IoError); }
};

class BagFileCommitTest : public ::testing::Test {
protected:
    // A store whose file holds record 1.
    std::unique_ptr<BagFile> storeWithRecordOne() {
        auto store = std::make_unique<BagFile>(kPath, on(fs));
        EXPECT_TRUE(store->write(1, "one", 3).ok());
        EXPECT_TRUE(store->commit().ok());
        return store;
    }

    RefusingStepOs fs;
};

TEST_F(BagFileCommitTest, ChangesAreHeldUntilTheCommitAndSeenMeanwhile) {
    auto store = storeWithRecordOne();
    const Bytes before = fs.fileBytes(kPath);
    ASSERT_TRUE(store->write(2, "two", 3).ok());
    ASSERT_TRUE(store->remove(1).ok());
    EXPECT_EQ(readAll(*store, 2), (Bytes{'t', 'w', 'o'}));
    EXPECT_FALSE(store->exists(1));
    EXPECT_EQ(fs.fileBytes(kPath), before) << "the file is as it was until the commit";
    BagStatus committed = store->commit();
    ASSERT_TRUE(committed.ok());
    EXPECT_EQ(committed.inPlaceCause(), InPlaceCause::None) << "the file was replaced";
    EXPECT_NE(fs.fileBytes(kPath), before);
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath}) << "nothing left beside the file";
    store.reset();
    BagFile again(kPath, on(fs));
    EXPECT_EQ(readAll(again, 2), (Bytes{'t', 'w', 'o'}));
    EXPECT_FALSE(again.exists(1));
}

// Until the new file is in place, a refused step changes nothing: the file is
// as it was, the new file is gone, and the next read answers what the file
// holds. The directory's flush comes after: the new file is in place, and the
// status says that a power loss may take it back. A full disk is no cause to
// write into the file instead: the commit fails with nothing changed.
TEST_F(BagFileCommitTest, EachRefusedStepLeavesTheFileAsItWasAndNothingBesideIt) {
    const struct {
        const char* name;
        Step step;
        bool diskFull;
        BagStatus::Step reported;
    } cases[] = {
        {"making the new file (a full disk)", Step::None, true, BagStatus::Step::CreateTemporary},
        {"writing it (a full disk)", Step::WriteTemporary, false, BagStatus::Step::WriteTemporary},
        {"flushing it", Step::FlushTemporary, false, BagStatus::Step::FlushTemporary},
        {"putting it in place", Step::PutInPlace, false, BagStatus::Step::PutInPlace},
        {"flushing the directory", Step::FlushDirectory, false, BagStatus::Step::FlushDirectory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs.dropFile(kPath);
        auto store = storeWithRecordOne();
        const Bytes before = fs.fileBytes(kPath);
        ASSERT_TRUE(store->write(1, "uno", 3).ok());
        fs.refused = c.step;
        if (c.diskFull) fs.refuseTemporaries(OsCondition::NoSpace);
        BagStatus status = store->commit();
        fs.refused = Step::None;
        fs.refuseTemporaries(std::nullopt);
        EXPECT_EQ(status.code(), BagStatus::Code::SystemFailed);
        EXPECT_EQ(status.step(), c.reported);
        EXPECT_FALSE(store->isOpen()) << "the store lets the file go";
        EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath}) << "something left beside the file";
        bool replaced = c.step == Step::FlushDirectory;
        EXPECT_EQ(status.fileChanged(), replaced);
        EXPECT_EQ(fs.fileBytes(kPath) == before, !replaced);
        EXPECT_EQ(readAll(*store, 1), replaced ? (Bytes{'u', 'n', 'o'}) : (Bytes{'o', 'n', 'e'}))
            << "a read after the failure answers what the file holds";
    }
}

// Where a new file would not be the same file to everyone else, or cannot be
// made or put in place, the commit writes into the file itself: the same
// bytes a replace would leave, in the same file (its other names see them, its
// owner stays), nothing left beside it, and the status says why.
TEST_F(BagFileCommitTest, EachCauseToWriteInPlaceKeepsTheFileAndSaysWhy) {
    const struct {
        const char* name;
        std::function<void(RefusingStepOs&)> arrange;
        InPlaceCause cause;
    } cases[] = {
        {"other hard links", [](RefusingStepOs& fs) { fs.setLinks(kPath, 2); }, InPlaceCause::OtherLinks},
        {"an owner the writer may not give",
         [](RefusingStepOs& fs) {
             fs.setOwner(kPath, "alice");
             fs.refuseOwner("alice");
         },
         InPlaceCause::IdentityNotKept},
        {"a directory that takes no new file",
         [](RefusingStepOs& fs) { fs.refuseTemporaries(OsCondition::AccessDenied); }, InPlaceCause::NoNewFile},
        {"a mount point", [](RefusingStepOs& fs) { fs.setMountPoint(kPath); }, InPlaceCause::MountPoint},
        {"a system without a rename by handle",
         [](RefusingStepOs& fs) { fs.refuseTemporaries(OsCondition::Unsupported); }, InPlaceCause::NoReplaceByHandle},
    };
    Bytes replaced;
    {
        auto store = storeWithRecordOne();
        ASSERT_TRUE(store->write(2, "two", 3).ok());
        ASSERT_TRUE(store->remove(1).ok());
        ASSERT_TRUE(store->commit().ok());
        replaced = fs.fileBytes(kPath);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs.dropFile(kPath);
        fs.refuseTemporaries(std::nullopt);
        fs.setMountPoint("");
        fs.refuseOwner("");
        auto store = storeWithRecordOne();
        fs.setOwner(kPath, "service");
        c.arrange(fs);
        const void* node = fs.node(kPath);
        ASSERT_TRUE(store->write(2, "two", 3).ok());
        ASSERT_TRUE(store->remove(1).ok());
        BagStatus committed = store->commit();
        ASSERT_TRUE(committed.ok()) << static_cast<int>(committed.step());
        EXPECT_EQ(committed.inPlaceCause(), c.cause);
        EXPECT_EQ(fs.fileBytes(kPath), replaced) << "the bytes a replace leaves";
        EXPECT_EQ(fs.node(kPath), node) << "the same file, not a new one";
        EXPECT_EQ(fs.owner(kPath), c.cause == InPlaceCause::IdentityNotKept ? "alice" : "service");
        EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath}) << "nothing left beside the file";
        EXPECT_TRUE(store->isOpen());
        EXPECT_EQ(readAll(*store, 2), (Bytes{'t', 'w', 'o'}));
    }
}

// Their names are removed, never opened: a leftover is never read, let alone
// applied. Names that only look like theirs stay, and so does a leftover that
// cannot be removed, which is in no commit's way. A reader changes nothing.
TEST_F(BagFileCommitTest, AWritableOpenRemovesWhatWasLeftBesideTheFileUnreadAndNothingElse) {
    storeWithRecordOne().reset();
    const Bytes bag = fs.fileBytes(kPath);
    const Bytes leftover(1000, 0x4C);
    const std::string base = std::string(kPath) + BagImage::kTemporaryInfix;
    const std::vector<std::string> leftovers = {base + "0123456789ab", base + "ffffffffffff",
                                                std::string(kPath) + ".new", std::string(kPath) + ".tmp",
                                                std::string(kPath) + ".jnl"};
    const std::vector<std::string> others = {base + "0123456789AB",
                                             base + "0123456789a",
                                             base + "0123456789abc",
                                             base + "0123456789ag",
                                             std::string("OTHER.BAG") + BagImage::kTemporaryInfix + "0123456789ab",
                                             std::string(kPath) + ".old",
                                             "dir/" + base + "0123456789ab"};
    for (const std::string& name : leftovers) fs.setFile(name, leftover);
    for (const std::string& name : others) fs.setFile(name, leftover);
    const std::string heldOpen = base + "aaaaaaaaaaaa";
    fs.setFile(heldOpen, leftover);
    OsStatus opened;
    std::unique_ptr<File> holder = fs.openExisting(heldOpen.c_str(), FileAccess::Read, FileShare::Read, opened);
    ASSERT_NE(holder, nullptr);
    const size_t all = fs.paths().size();
    BagFileOptions reading = on(fs);
    reading.access = BagAccess::ReadOnly;
    BagFile reader(kPath, reading);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(fs.paths().size(), all) << "a reader leaves them";
    (void)reader.close();
    FaultInjectingFileSystem counted(fs);
    counted.resetCount(kIoRead);
    BagFile writer(kPath, on(counted));
    ASSERT_TRUE(writer.isOpen());
    EXPECT_EQ(counted.count(), 1u) << "only the bag file is read";
    std::vector<std::string> expected = others;
    expected.push_back(kPath);
    expected.push_back(heldOpen);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fs.paths(), expected);
    EXPECT_EQ(fs.fileBytes(kPath), bag);
    EXPECT_EQ(readAll(writer, 1), (Bytes{'o', 'n', 'e'}));
    ASSERT_TRUE(writer.write(2, "two", 3).ok());
    EXPECT_TRUE(writer.commit().ok()) << "the leftover it could not remove is in no commit's way";
    for (const std::string& name : others) EXPECT_EQ(fs.fileBytes(name), leftover) << name;
}

// A name that stands where the next new file would go is left alone: the
// commit makes its file under another, and the bag file comes out exactly as
// long as its content.
TEST_F(BagFileCommitTest, ANameThatStandsWhereTheNewFileWouldGoIsNeverInTheWay) {
    auto store = storeWithRecordOne();
    ASSERT_TRUE(store->write(2, "two", 3).ok());
    const std::string taken = temporary(fs.temporariesMade() + 1);
    fs.setFile(taken, Bytes(1000, 0x4C));
    ASSERT_TRUE(store->commit().ok());
    EXPECT_EQ(fs.fileBytes(kPath).size(), 260u + 3 + 3);
    EXPECT_EQ(fs.fileBytes(taken), Bytes(1000, 0x4C));
    EXPECT_EQ(fs.paths(), (std::vector<std::string>{kPath, taken}));
}

// Two writers found no file: the second to put its new file in place finds the
// first one's there, and opens that, whose record stays.
TEST_F(BagFileCommitTest, ACreationThatFindsAnotherWritersFileInPlaceOpensIt) {
    {
        BagFile first(kPath, on(fs));
        ASSERT_TRUE(first.write(7, "seven", 5).ok());
        ASSERT_TRUE(first.close().ok());
    }
    const Bytes other = fs.fileBytes(kPath);
    fs.dropFile(kPath);
    fs.beforePlacing = [&] {
        fs.beforePlacing = nullptr;
        fs.setFile(kPath, other);
    };
    BagFile second(kPath, on(fs));
    ASSERT_TRUE(second.isOpen());
    EXPECT_EQ(readAll(second, 7), (Bytes{'s', 'e', 'v', 'e', 'n'})) << "the first writer's record";
    ASSERT_TRUE(second.write(8, "eight", 5).ok());
    ASSERT_TRUE(second.commit().ok());
    EXPECT_EQ(readAll(second, 7), (Bytes{'s', 'e', 'v', 'e', 'n'}));
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
}

// Where the file system cannot put a file in place without replacing one, a
// creation makes the file where it is to stay, and says so.
TEST_F(BagFileCommitTest, ACreationWhereNoFileCanBePlacedWithoutReplacingIsMadeInPlace) {
    fs.refusePlacingWithoutReplacing(true);
    BagFile store(kPath, on(fs));
    ASSERT_TRUE(store.isOpen());
    EXPECT_EQ(fs.fileBytes(kPath).size(), 260u);
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
    ASSERT_TRUE(store.write(1, "one", 3).ok());
    ASSERT_TRUE(store.commit().ok());
    EXPECT_EQ(readAll(store, 1), (Bytes{'o', 'n', 'e'}));
}

// On Windows the old file is let go right before the replace; a reader that
// comes in then makes the replace fail, and the file stays as it was.
TEST_F(BagFileCommitTest, AReplaceThatAnotherOpenerRefusesLeavesTheFileAsItWas) {
    auto store = storeWithRecordOne();
    const Bytes before = fs.fileBytes(kPath);
    ASSERT_TRUE(store->write(1, "uno", 3).ok());
    std::unique_ptr<File> reader;
    fs.beforePlacing = [&] {
        OsStatus opened;
        reader = fs.openExisting(kPath, FileAccess::Read, FileShare::Read, opened);
    };
    BagStatus status = store->commit();
    fs.beforePlacing = nullptr;
    ASSERT_NE(reader, nullptr) << "the reader came in";
    EXPECT_EQ(status.step(), BagStatus::Step::PutInPlace);
    reader.reset();
    EXPECT_EQ(fs.fileBytes(kPath), before);
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
    EXPECT_EQ(readAll(*store, 1), (Bytes{'o', 'n', 'e'}));
}

// A writer that comes in then, and commits before the first one's new file is
// in place, keeps what it committed: the first one's commit, which no longer
// finds the file it held, fails and puts nothing in its place.
TEST_F(BagFileCommitTest, AWriterThatComesInWhileTheFileIsReplacedKeepsItsCommit) {
    auto store = storeWithRecordOne();
    ASSERT_TRUE(store->write(2, "two", 3).ok());
    BagStatus second;
    fs.beforePlacing = [&] {
        fs.beforePlacing = nullptr;
        BagFile other(kPath, on(fs));
        ASSERT_TRUE(other.isOpen());
        ASSERT_TRUE(other.write(3, "three", 5).ok());
        second = other.commit();
    };
    BagStatus first = store->commit();
    EXPECT_TRUE(second.ok()) << "the other writer's commit";
    EXPECT_EQ(first.step(), BagStatus::Step::PutInPlace);
    EXPECT_TRUE(first.system().exists());
    store.reset();
    BagFile after(kPath, on(fs));
    EXPECT_EQ(readAll(after, 3), (Bytes{'t', 'h', 'r', 'e', 'e'}));
    EXPECT_FALSE(after.exists(2));
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
}

}  // namespace
}  // namespace gadr::testing
