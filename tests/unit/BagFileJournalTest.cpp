// Transactions and the journal: changes held until the commit and seen by the
// store's reads meanwhile; a commit whose journal fails changes nothing; one
// whose bag file writes fail is finished by the next writable open; torn and
// stale journals thrown away; read-only stores that only report a journal;
// the fallback without a journal; the bound on the changes held; and the
// flushes a commit costs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bagfile/Journal.h"
#include "common/Crc32.h"
#include "common/LittleEndian.h"
#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

const std::string kJournal = "TRDXDMI.BAG.jnl";

TEST(Crc32, IsTheCrcOfZlibAndPng) {
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("", 0), 0u);
    EXPECT_EQ(crc32("6789", 4, crc32("12345", 5)), 0xCBF43926u) << "taken in parts";
}

class BagFileJournalTest : public BagFileTest {
protected:
    // A file of 30 records, committed.
    void prepare() {
        auto store = makeStore();
        for (uint32_t key = 1; key <= 30; ++key) ASSERT_TRUE(store->write(key, data(10 + key, key).data(), 10 + key));
    }

    // A transaction whose writes into the bag file fail, twice over, after its
    // journal was written: the journal stays beside the old file. Returns the
    // file the transaction makes.
    Bytes leaveLiveJournal() {
        prepare();
        old = file();
        auto store = makeStore();
        EXPECT_TRUE(store->write(5, "fifth", 5));
        EXPECT_TRUE(store->remove(6));
        EXPECT_TRUE(store->write(40, data(300).data(), 300));
        faults.failAt(2, FaultKind::Fail, FaultSpan::FromThenOn, kIoWrite);
        EXPECT_FALSE(store->commit());
        faults.resetCount();
        EXPECT_TRUE(fs.hasFile(kJournal));
        store.reset();
        Bytes journal = fs.fileBytes(kJournal);
        // What it makes: the same changes, committed.
        fs.setFile(kPath, old);
        fs.dropFile(kJournal);
        {
            auto again = makeStore();
            EXPECT_TRUE(again->write(5, "fifth", 5));
            EXPECT_TRUE(again->remove(6));
            EXPECT_TRUE(again->write(40, data(300).data(), 300));
        }
        Bytes made = file();
        fs.setFile(kPath, old);
        fs.setFile(kJournal, journal);
        return made;
    }

    Bytes old;
};

TEST_F(BagFileJournalTest, ChangesAreHeldUntilTheCommitAndSeenMeanwhile) {
    prepare();
    Bytes before = fs.fileBytes(kPath);
    auto store = makeStore();
    ASSERT_TRUE(store->write(7, "seven", 5));
    ASSERT_TRUE(store->remove(8));
    EXPECT_EQ(fs.fileBytes(kPath), before) << "nothing reaches the file before the commit";
    EXPECT_EQ(readAll(*store, 7), Bytes({'s', 'e', 'v', 'e', 'n'}));
    EXPECT_FALSE(store->exists(8));
    store.reset();
    EXPECT_NE(fs.fileBytes(kPath), before);
    EXPECT_FALSE(fs.hasFile(kJournal));
    auto reader = makeStore(BagAccess::ReadOnly);
    EXPECT_EQ(readAll(*reader, 7), Bytes({'s', 'e', 'v', 'e', 'n'}));
    EXPECT_FALSE(reader->exists(8));
}

// A failed journal write or flush drops the transaction: the file stays as
// it was, the commit fails, the store closes, and the next operation works.
TEST_F(BagFileJournalTest, AFailedJournalDropsTheTransaction) {
    const struct {
        const char* name;
        unsigned counted;
    } cases[] = {
        {"the journal's write", kIoWrite},
        {"the journal's flush", kIoFlush},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs.dropFile(kPath);
        prepare();
        Bytes before = file();
        auto store = makeStore();
        ASSERT_TRUE(store->write(3, "three", 5));
        faults.failAt(1, FaultKind::Fail, FaultSpan::Once, c.counted);
        EXPECT_FALSE(store->commit());
        EXPECT_TRUE(faults.fired());
        EXPECT_FALSE(store->isOpen());
        EXPECT_EQ(toHex(fs.fileBytes(kPath)), toHex(before));
        EXPECT_FALSE(fs.hasFile(kJournal));
        EXPECT_EQ(readAll(*store, 3), data(13, 3)) << "the old record";
        EXPECT_TRUE(store->write(3, "three", 5));
        EXPECT_EQ(readAll(*store, 3), Bytes({'t', 'h', 'r', 'e', 'e'}));
    }
}

TEST_F(BagFileJournalTest, AFailedWriteIntoTheFileIsTriedAgainAtOnce) {
    prepare();
    auto store = makeStore();
    ASSERT_TRUE(store->write(3, "three", 5));
    faults.failAt(2, FaultKind::Fail, FaultSpan::Once, kIoWrite);
    EXPECT_TRUE(store->commit());
    EXPECT_TRUE(faults.fired());
    EXPECT_FALSE(fs.hasFile(kJournal));
    store.reset();
    EXPECT_EQ(readAll(*makeStore(BagAccess::ReadOnly), 3), Bytes({'t', 'h', 'r', 'e', 'e'}));
}

// A live journal is finished by the next writable open, whatever part of it
// had reached the file, sector by sector.
TEST_F(BagFileJournalTest, TheNextWritableOpenFinishesALiveJournal) {
    Bytes made = leaveLiveJournal();
    Bytes journal = fs.fileBytes(kJournal);
    struct Case {
        const char* name;
        std::function<Bytes()> file;
    };
    const Case cases[] = {
        {"nothing written yet", [&] { return old; }},
        {"all written, the journal not yet deleted", [&] { return made; }},
        {"the first sector written, the rest not",
         [&] {
             Bytes half = old;
             half.resize(made.size());
             std::copy(made.begin(), made.begin() + 512, half.begin());
             return half;
         }},
        {"all but the first sector written",
         [&] {
             Bytes half = made;
             std::copy(old.begin(), old.begin() + 512, half.begin());
             return half;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.setFile(kPath, c.file());
        fs.setFile(kJournal, journal);
        auto store = makeStoreOpenedLater();
        ASSERT_TRUE(store->open());
        EXPECT_EQ(toHex(fs.fileBytes(kPath)), toHex(made));
        EXPECT_FALSE(fs.hasFile(kJournal));
        EXPECT_EQ(readAll(*store, 5), (Bytes{'f', 'i', 'f', 't', 'h'}));
        EXPECT_EQ(readAll(*store, 40), data(300));
        EXPECT_FALSE(store->exists(6));
    }
}

// A journal torn before its flush, or one whose regions the file no longer
// holds (another writer changed it since), is deleted and never applied.
TEST_F(BagFileJournalTest, ATornOrStaleJournalIsDeletedUnused) {
    leaveLiveJournal();
    const Bytes journal = fs.fileBytes(kJournal);
    ASSERT_GT(journal.size(), 100u);
    auto flipped = [&](size_t at) {
        Bytes j = journal;
        j[at] ^= 0x01;
        return j;
    };
    auto cut = [&](size_t n) { return Bytes(journal.begin(), journal.begin() + n); };
    // The first region's first old byte, changed in the file.
    uint32_t firstRegion = getU32(&journal[journalformat::kHeaderSize + journalformat::kRegionOffsetOffset]);
    ASSERT_LT(firstRegion, old.size());
    Bytes changed = old;
    changed[firstRegion] ^= 0xFF;
    Bytes longer = old;
    longer.resize(old.size() + 5000, 0x11);
    struct Case {
        const char* name;
        Bytes journal;
        Bytes file;
    };
    const Case cases[] = {
        {"empty", Bytes(), old},
        {"the header cut short", cut(20), old},
        {"the body cut short", cut(journal.size() - 1), old},
        {"a flipped header byte", flipped(13), old},
        {"a flipped body byte", flipped(journal.size() - 3), old},
        {"the file changed in a region since", journal, changed},
        {"the file grown past both lengths since", journal, longer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.setFile(kPath, c.file);
        fs.setFile(kJournal, c.journal);
        auto store = makeStoreOpenedLater();
        ASSERT_TRUE(store->open());
        EXPECT_EQ(toHex(fs.fileBytes(kPath)), toHex(c.file)) << "left as it was";
        EXPECT_FALSE(fs.hasFile(kJournal));
    }
}

TEST_F(BagFileJournalTest, AReadOnlyStoreReportsAJournalAndChangesNothing) {
    leaveLiveJournal();
    Bytes journal = fs.fileBytes(kJournal);
    auto reader = makeStore(BagAccess::ReadOnly);
    EXPECT_TRUE(reader->isOpen());
    EXPECT_TRUE(reader->journalPresent());
    EXPECT_TRUE(journalPresent(kPath));
    EXPECT_EQ(readAll(*reader, 40), std::nullopt) << "the file as it stands";
    reader.reset();
    EXPECT_EQ(fs.fileBytes(kPath), old);
    EXPECT_EQ(fs.fileBytes(kJournal), journal);
    fs.dropFile(kJournal);
    EXPECT_FALSE(makeStore(BagAccess::ReadOnly)->journalPresent());
    EXPECT_FALSE(journalPresent(kPath));
}

// A half-built new file a crash left beside the bag file is removed, or taken
// over when the bag file is still missing.
TEST_F(BagFileJournalTest, AHalfBuiltFileIsRemovedAtTheNextOpen) {
    const std::string temporary = std::string(kPath) + ".new";
    fs.setFile(temporary, Bytes(16, 0x31));
    makeStore();
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
    EXPECT_EQ(toHex(fs.fileBytes(kPath)), toHex(newBagFile()));
    fs.setFile(temporary, Bytes(16, 0x31));
    makeStore();
    EXPECT_EQ(fs.paths(), std::vector<std::string>{kPath});
}

// Without a journal (its directory cannot be written), a commit makes the
// changes in place, in their order, each flushed; the bytes are the same.
TEST_F(BagFileJournalTest, WithoutAJournalTheChangesAreMadeInPlaceToTheSameBytes) {
    prepare();
    const Bytes before = file();
    auto run = [&] {
        auto store = makeStore();
        EXPECT_TRUE(store->write(5, "fifth", 5));
        EXPECT_TRUE(store->remove(6));
        EXPECT_TRUE(store->write(40, data(300).data(), 300));
        store->compact();
    };
    run();
    const Bytes journaled = file();
    fs.setFile(kPath, before);
    fs.refuseJournals(true);
    faults.resetCount();
    run();
    EXPECT_EQ(toHex(file()), toHex(journaled));
    EXPECT_FALSE(fs.hasFile(kJournal));
    EXPECT_EQ(faults.count(kIoFlush), faults.count(kIoWrite) + faults.count(kIoSetEnd)) << "each change flushed";
}

// A store held open by its construction commits at the end of the operation
// that takes what it holds past the bound, and goes on.
TEST_F(BagFileJournalTest, PastTheBoundTheChangesHeldAreCommitted) {
    constexpr uint32_t kRecord = 256 * 1024;
    const uint32_t records = static_cast<uint32_t>(BagFile::kCommitBound / kRecord) - 1;
    auto store = makeStore();
    Bytes record = data(kRecord);
    for (uint32_t key = 1; key <= records; ++key) {
        ASSERT_TRUE(store->write(key, record.data(), kRecord));
    }
    EXPECT_EQ(fs.fileBytes(kPath).size(), 260u) << "within the bound: held";
    ASSERT_TRUE(store->write(records + 1, record.data(), kRecord));
    EXPECT_GT(fs.fileBytes(kPath).size(), BagFile::kCommitBound) << "past it: committed";
    EXPECT_TRUE(store->isOpen());
    EXPECT_EQ(readAll(*store, records + 1), record);
}

// A commit: the journal, its directory and the bag file, one flush each.
TEST_F(BagFileJournalTest, APutCommitsWithThreeFlushes) {
    prepare();
    auto store = makeStoreOpenedLater();
    const struct {
        const char* name;
        std::function<bool()> op;
    } cases[] = {
        {"a new key", [&] { return store->write(50, "new", 3); }},
        {"a key rewritten", [&] { return store->write(7, data(17).data(), 17); }},
        {"a key removed", [&] { return store->remove(9); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        faults.resetCount();
        ASSERT_TRUE(c.op());
        EXPECT_EQ(faults.count(kIoFlush), 3u);
    }
}

}  // namespace
}  // namespace gadr::testing
