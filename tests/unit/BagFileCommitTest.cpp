// The commit: changes held until it and seen meanwhile; each of its steps
// refused in turn, leaving the file as it was and nothing beside it (or, for
// the directory's flush alone, the new file in place and said so); what an
// earlier commit or build left beside the file removed unread by a writable
// open; a creation that finds another writer's file in place opening that one;
// and a replace that another opener refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bagfile/Transaction.h"
#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

constexpr char kPath[] = "TRDXDMI.BAG";
const std::string kTemporary = std::string(kPath) + Transaction::kTemporarySuffix;
const std::string kCreation = std::string(kPath) + Transaction::kCreationSuffix;
const std::string kJournal = std::string(kPath) + ".jnl";

// The commit's calls into the system, one of which is refused.
enum class Step { None, RemoveTemporary, CreateTemporary, WriteTemporary, FlushTemporary, PutInPlace, FlushDirectory };

class RefusingStepOs : public BagTestOs {
public:
    Step refused = Step::None;
    // Run inside putInPlace once the store has let the old file go, before the
    // new one is put in place: another writer or opener coming in.
    std::function<void()> beforePlacing;

    OsStatus removeName(const char* path) override {
        if (refused == Step::RemoveTemporary && kTemporary == path) return fail();
        return BagTestOs::removeName(path);
    }
    std::unique_ptr<File> createNew(const char* path, OsStatus& status) override {
        if (refused == Step::CreateTemporary && kTemporary == path) {
            status = fail();
            return nullptr;
        }
        std::unique_ptr<File> file = BagTestOs::createNew(path, status);
        if (!file) return file;
        return std::make_unique<RefusingFile>(std::move(file), *this, kTemporary == path);
    }
    std::unique_ptr<File> putInPlace(std::unique_ptr<File> built, const char* temporary, std::unique_ptr<File> held,
                                     const char* path, OsStatus& status) override {
        std::unique_ptr<File> inner = std::move(static_cast<RefusingFile*>(built.get())->file);
        built.reset();
        if (held) {
            // The old file given up, as Windows needs it; what is handed on
            // only says that a file is being replaced. The new one stays held.
            held = std::make_unique<Placeholder>();
        }
        if (beforePlacing) beforePlacing();
        if (refused == Step::PutInPlace) {
            status = fail();
            return nullptr;
        }
        return BagTestOs::putInPlace(std::move(inner), temporary, std::move(held), path, status);
    }
    OsStatus flushDirectory(const char* path) override {
        if (refused == Step::FlushDirectory) return fail();
        return BagTestOs::flushDirectory(path);
    }

private:
    // A new file; a commit's write or flush of it may be refused.
    struct RefusingFile final : File {
        RefusingFile(std::unique_ptr<File> inner, RefusingStepOs& owner, bool temporary)
            : file(std::move(inner)), os(owner), commits(temporary) {}
        OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
            return file->read(offset, buf, n, got);
        }
        OsStatus write(uint32_t offset, const void* buf, uint32_t n) override {
            if (commits && os.refused == Step::WriteTemporary) return osStatusOf(OsCondition::NoSpace);
            return file->write(offset, buf, n);
        }
        OsStatus setEnd(uint32_t size) override { return file->setEnd(size); }
        OsStatus size(uint64_t& size) override { return file->size(size); }
        OsStatus flush() override { return commits && os.refused == Step::FlushTemporary ? os.fail() : file->flush(); }
        std::unique_ptr<File> file;
        RefusingStepOs& os;
        bool commits;
    };
    struct Placeholder final : File {
        OsStatus read(uint32_t, void*, uint32_t, uint32_t& got) override {
            got = 0;
            return osStatusOf(OsCondition::IoError);
        }
        OsStatus write(uint32_t, const void*, uint32_t) override { return osStatusOf(OsCondition::IoError); }
        OsStatus setEnd(uint32_t) override { return osStatusOf(OsCondition::IoError); }
        OsStatus size(uint64_t&) override { return osStatusOf(OsCondition::IoError); }
        OsStatus flush() override { return osStatusOf(OsCondition::IoError); }
    };

    OsStatus fail() { return osStatusOf(OsCondition::IoError); }
};

class BagFileCommitTest : public ::testing::Test {
protected:
    // A store whose file holds record 1.
    std::unique_ptr<BagFile> storeWithRecordOne() {
        auto store = std::make_unique<BagFile>(kPath, BagFileOptions{});
        EXPECT_TRUE(store->write(1, "one", 3).ok());
        EXPECT_TRUE(store->commit().ok());
        return store;
    }

    RefusingStepOs fs;
    ScopedOs scoped{fs};
};

TEST_F(BagFileCommitTest, ChangesAreHeldUntilTheCommitAndSeenMeanwhile) {
    auto store = storeWithRecordOne();
    const Bytes before = fs.fileBytes(kPath);
    ASSERT_TRUE(store->write(2, "two", 3).ok());
    ASSERT_TRUE(store->remove(1).ok());
    EXPECT_EQ(readAll(*store, 2), (Bytes{'t', 'w', 'o'}));
    EXPECT_FALSE(store->exists(1));
    EXPECT_EQ(fs.fileBytes(kPath), before) << "the file is as it was until the commit";
    ASSERT_TRUE(store->commit().ok());
    EXPECT_NE(fs.fileBytes(kPath), before);
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath}) << "nothing left beside the file";
    store.reset();
    BagFile again(kPath, BagFileOptions{});
    EXPECT_EQ(readAll(again, 2), (Bytes{'t', 'w', 'o'}));
    EXPECT_FALSE(again.exists(1));
}

// Until the new file is in place, a refused step changes nothing: the file is
// as it was, the new file is gone, and the next read answers what the file
// holds. The directory's flush comes after: the new file is in place, and the
// status says that a power loss may take it back.
TEST_F(BagFileCommitTest, EachRefusedStepLeavesTheFileAsItWasAndNothingBesideIt) {
    const struct {
        const char* name;
        Step step;
        BagStatus::Step reported;
    } cases[] = {
        {"removing what stands at the new file's name", Step::RemoveTemporary, BagStatus::Step::RemoveTemporary},
        {"making the new file", Step::CreateTemporary, BagStatus::Step::CreateTemporary},
        {"writing it (a full disk)", Step::WriteTemporary, BagStatus::Step::WriteTemporary},
        {"flushing it", Step::FlushTemporary, BagStatus::Step::FlushTemporary},
        {"putting it in place", Step::PutInPlace, BagStatus::Step::PutInPlace},
        {"flushing the directory", Step::FlushDirectory, BagStatus::Step::FlushDirectory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs.dropFile(kPath);
        auto store = storeWithRecordOne();
        const Bytes before = fs.fileBytes(kPath);
        ASSERT_TRUE(store->write(1, "uno", 3).ok());
        fs.refused = c.step;
        BagStatus status = store->commit();
        fs.refused = Step::None;
        EXPECT_EQ(status.code(), BagStatus::Code::SystemFailed);
        EXPECT_EQ(status.step(), c.reported);
        EXPECT_FALSE(store->isOpen()) << "the store lets the file go";
        EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath}) << "something left beside the file";
        bool replaced = c.step == Step::FlushDirectory;
        EXPECT_EQ(status.fileReplaced(), replaced);
        EXPECT_EQ(fs.fileBytes(kPath) == before, !replaced);
        EXPECT_EQ(readAll(*store, 1), replaced ? (Bytes{'u', 'n', 'o'}) : (Bytes{'o', 'n', 'e'}))
            << "a read after the failure answers what the file holds";
    }
}

// Their names are removed, never opened: a leftover is never read, let alone
// applied. A reader changes nothing.
TEST_F(BagFileCommitTest, AWritableOpenRemovesWhatWasLeftBesideTheFileUnread) {
    storeWithRecordOne().reset();
    const Bytes bag = fs.fileBytes(kPath);
    const Bytes leftover(1000, 0x4C);
    for (const std::string& name : {kTemporary, kCreation, kJournal}) fs.setFile(name, leftover);
    BagFileOptions reading;
    reading.access = BagAccess::ReadOnly;
    BagFile reader(kPath, reading);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(fs.paths().size(), 4u) << "a reader leaves them";
    (void)reader.close();
    FaultInjectingOs counted(fs);
    ScopedOs counting(counted);
    counted.resetCount(kIoRead);
    BagFile writer(kPath, BagFileOptions{});
    ASSERT_TRUE(writer.isOpen());
    EXPECT_EQ(counted.count(), 1u) << "only the bag file is read";
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
    EXPECT_EQ(fs.fileBytes(kPath), bag);
    EXPECT_EQ(readAll(writer, 1), (Bytes{'o', 'n', 'e'}));
}

// The new file is made anew, never written over the one found at its name:
// the bag file comes out exactly as long as its content.
TEST_F(BagFileCommitTest, ALeftoverAtTheNewFilesNameNeverLengthensTheFile) {
    auto store = storeWithRecordOne();
    ASSERT_TRUE(store->write(2, "two", 3).ok());
    fs.setFile(kTemporary, Bytes(1000, 0x4C));
    ASSERT_TRUE(store->commit().ok());
    EXPECT_EQ(fs.fileBytes(kPath).size(), 260u + 3 + 3);
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
}

// Two writers found no file: the second to put its new file in place finds the
// first one's there, and opens that, whose record stays.
TEST_F(BagFileCommitTest, ACreationThatFindsAnotherWritersFileInPlaceOpensIt) {
    {
        BagFile first(kPath, BagFileOptions{});
        ASSERT_TRUE(first.write(7, "seven", 5).ok());
        ASSERT_TRUE(first.close().ok());
    }
    const Bytes other = fs.fileBytes(kPath);
    fs.dropFile(kPath);
    fs.beforePlacing = [&] {
        fs.beforePlacing = nullptr;
        fs.setFile(kPath, other);
    };
    BagFile second(kPath, BagFileOptions{});
    ASSERT_TRUE(second.isOpen());
    EXPECT_EQ(readAll(second, 7), (Bytes{'s', 'e', 'v', 'e', 'n'})) << "the first writer's record";
    ASSERT_TRUE(second.write(8, "eight", 5).ok());
    ASSERT_TRUE(second.commit().ok());
    EXPECT_EQ(readAll(second, 7), (Bytes{'s', 'e', 'v', 'e', 'n'}));
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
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

// A writer that comes in then, while the new file is not yet in place, cannot
// commit (the new file's name is held), so neither writer's records are lost:
// the first one's commit goes through once the other has let go.
TEST_F(BagFileCommitTest, AWriterThatComesInWhileTheFileIsReplacedCannotCommitOverIt) {
    auto store = storeWithRecordOne();
    ASSERT_TRUE(store->write(2, "two", 3).ok());
    BagStatus second;
    fs.beforePlacing = [&] {
        fs.beforePlacing = nullptr;
        BagFile other(kPath, BagFileOptions{});
        ASSERT_TRUE(other.isOpen());
        ASSERT_TRUE(other.write(3, "three", 5).ok());
        second = other.commit();
    };
    ASSERT_TRUE(store->commit().ok());
    EXPECT_EQ(second.step(), BagStatus::Step::RemoveTemporary) << "the other writer's commit fails";
    store.reset();
    BagFile after(kPath, BagFileOptions{});
    EXPECT_EQ(readAll(after, 2), (Bytes{'t', 'w', 'o'}));
    EXPECT_FALSE(after.exists(3));
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
}

}  // namespace
}  // namespace gadr::testing
