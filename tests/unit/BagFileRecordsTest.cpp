// Finding, reading, writing, replacing and removing records: where their bytes
// and entries go, and when removals compact.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

TEST_F(BagFileTest, ReadingWithANullBufferOnlyReportsTheSize) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(4, data(50).data(), 50));
    uint32_t size = 999;
    faults.resetCount(kIoRead);
    EXPECT_EQ(store->read(4, nullptr, size), BagRead::Done);
    EXPECT_EQ(size, 50u);
    EXPECT_EQ(faults.count(), 0u) << "no data is read";
    size = 999;
    EXPECT_EQ(store->read(5, nullptr, size), BagRead::Absent);
    EXPECT_EQ(size, 0u);
}

TEST_F(BagFileTest, ASmallBufferGetsTheRecordsFirstBytesAndItsFullSize) {
    auto store = makeStore();
    Bytes record = data(50);
    ASSERT_TRUE(store->write(4, record.data(), 50));
    Bytes buffer(20, 0xEE);
    uint32_t size = 13;
    EXPECT_EQ(store->read(4, buffer.data(), size), BagRead::Done);
    EXPECT_EQ(size, 50u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 13), Bytes(record.begin(), record.begin() + 13));
    EXPECT_EQ(Bytes(buffer.begin() + 13, buffer.end()), Bytes(7, 0xEE)) << "nothing past the capacity";
}

TEST_F(BagFileTest, TheFirstRecordGoesRightAfterTheFirstBlock) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(0x00030001, "abcdefg", 7));
    EXPECT_EQ(entriesAt(16)[0], (IndexEntry{0x00030001, 260, 7}));
    EXPECT_EQ(file().size(), 267u);
    EXPECT_EQ(readAll(*store, 0x00030001), Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
}

TEST_F(BagFileTest, TheTwentyFirstRecordAddsABlockAfterItsData) {
    auto store = makeStore();
    uint32_t end = 260;
    for (uint32_t key = 1; key <= 20; ++key) {
        ASSERT_TRUE(store->write(key, data(key).data(), key));
        end += key;
    }
    ASSERT_EQ(end, 470u);
    ASSERT_TRUE(store->write(21, data(5).data(), 5));
    EXPECT_EQ(nextBlockAt(file(), 16), 475u) << "the new block lies after the data";
    EXPECT_EQ(file().size(), 475u + 244u);
    std::vector<IndexEntry> second = entriesAt(475);
    EXPECT_EQ(second[0], (IndexEntry{21, 470, 5}));
    for (uint32_t m = 1; m < 20; ++m) EXPECT_EQ(second[m], emptySlot()) << "entry " << m;
    EXPECT_EQ(nextBlockAt(file(), 475), 0u);
    for (uint32_t key = 1; key <= 21; ++key) EXPECT_EQ(readAll(*store, key), data(key <= 20 ? key : 5)) << key;
    EXPECT_TRUE(bagProblems(file()).empty());
}

TEST_F(BagFileTest, ARewriteReusesTheOldSpaceWhenItIsLargeEnough) {
    struct Case {
        const char* name;
        uint32_t newSize;
        std::vector<IndexEntry> entries;
        uint32_t fileSize;
    };
    const Case cases[] = {
        {"as long: the old extent is taken whole and its entry reused", 10,
         {{1, 260, 10}, {2, 270, 10}, emptySlot()}, 280},
        {"shorter: the old extent's tail stays free", 4, {freeExtent(264, 6), {2, 270, 10}, {1, 260, 4}}, 280},
        {"longer: the file grows", 12, {freeExtent(260, 10), {2, 270, 10}, {1, 280, 12}}, 292},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.removeFile(kPath);
        auto store = makeStore();
        ASSERT_TRUE(store->write(1, data(10).data(), 10));
        ASSERT_TRUE(store->write(2, data(10, 50).data(), 10));
        ASSERT_TRUE(store->write(1, data(c.newSize, 90).data(), c.newSize));
        std::vector<IndexEntry> entries = entriesAt(16);
        entries.resize(3);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(file().size(), c.fileSize);
        EXPECT_EQ(readAll(*store, 1), data(c.newSize, 90));
        EXPECT_EQ(readAll(*store, 2), data(10, 50));
    }
}

TEST_F(BagFileTest, FreeSpaceIsTakenFirstFitInChainOrderAndSplitFromTheFront) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {{1, 260, 4}, freeExtent(264, 3), {2, 267, 4}, freeExtent(271, 20), {3, 291, 1}}));
    place(image, 260, data(32));
    fs.setFile(kPath, image);
    auto store = makeStoreOpenedLater();
    ASSERT_TRUE(store->write(9, data(5, 9).data(), 5));
    std::vector<IndexEntry> entries = entriesAt(16);
    EXPECT_EQ(entries[1], freeExtent(264, 3)) << "too small";
    EXPECT_EQ(entries[3], freeExtent(276, 15));
    EXPECT_EQ(entries[5], (IndexEntry{9, 271, 5}));
    EXPECT_EQ(file().size(), 292u);
}

TEST_F(BagFileTest, AZeroLengthRecordTakesNoSpace) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(1, nullptr, 0));
    EXPECT_EQ(entriesAt(16)[0], (IndexEntry{1, 260, 0})) << "at the end of the file";
    EXPECT_EQ(file().size(), 260u);
    uint32_t size = 8;
    uint8_t buffer[8];
    EXPECT_EQ(store->read(1, buffer, size), BagRead::Done);
    EXPECT_EQ(size, 0u);

    ASSERT_TRUE(store->write(2, data(6).data(), 6));
    ASSERT_TRUE(store->remove(2));
    ASSERT_TRUE(store->write(3, nullptr, 0));
    std::vector<IndexEntry> entries = entriesAt(16);
    EXPECT_EQ(entries[1], freeExtent(260, 6)) << "the free extent keeps its bytes";
    EXPECT_EQ(entries[2], (IndexEntry{3, 260, 0})) << "at the first free extent";
    EXPECT_EQ(readAll(*store, 3), Bytes());
}

TEST_F(BagFileTest, RemovalFreesTheRecordsBytesInPlace) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(1, data(10).data(), 10));
    ASSERT_TRUE(store->write(2, data(10).data(), 10));
    EXPECT_TRUE(store->remove(1));
    EXPECT_FALSE(store->remove(1)) << "no longer filed";
    EXPECT_FALSE(store->exists(1));
    EXPECT_EQ(entriesAt(16)[0], freeExtent(260, 10));
    EXPECT_EQ(file().size(), 280u) << "removal never shortens the file";
}

// One flush after each write of an index block or of record data, and one after
// the file grows, before any entry names the new bytes.
TEST_F(BagFileTest, EveryChangeIsFlushedAtOnce) {
    auto store = makeStore();
    struct Case {
        const char* name;
        std::function<bool()> op;
        uint32_t flushes;
    };
    const Case cases[] = {
        {"a new record at the end: the new length, its entry, its data",
         [&] { return store->write(1, "abc", 3); }, 3},
        {"a removal: its entry", [&] { return store->remove(1); }, 1},
        {"a record in freed space: the split extent, the entry, the data",
         [&] { return store->write(2, "ab", 2); }, 3},
        {"a compaction: the first block, then the end of the file cut off",
         [&] {
             store->compact();
             return true;
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        faults.resetCount(kIoFlush);
        ASSERT_TRUE(c.op());
        EXPECT_EQ(faults.count(), c.flushes);
    }
}

TEST_F(BagFileTest, TheReservedKeyIsRefused) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {freeExtent(260, 4)}));
    place(image, 260, data(4));
    fs.setFile(kPath, image);
    auto store = makeStoreOpenedLater();
    EXPECT_FALSE(store->exists(kFreeKey)) << "a free extent is no record";
    uint32_t size = 4;
    uint8_t buffer[4];
    EXPECT_EQ(store->read(kFreeKey, buffer, size), BagRead::Absent);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(store->write(kFreeKey, "ab", 2));
    EXPECT_FALSE(store->remove(kFreeKey));
    EXPECT_EQ(toHex(file()), toHex(image));
}

TEST_F(BagFileTest, TheFileNeverGrowsPastItsMaximumSize) {
    BagFileOptions limited;
    limited.maxSize = 270;
    auto store = makeStore(limited);
    EXPECT_TRUE(store->write(1, data(10).data(), 10));
    EXPECT_FALSE(store->write(2, "x", 1));
    EXPECT_EQ(file().size(), 270u);
    EXPECT_EQ(readAll(*store, 1), data(10));
    EXPECT_FALSE(store->exists(2));
}

// Compaction, when it runs inside a removal, writes the first block back once
// more than the removal itself does. Key 2's record keeps key 1's freed bytes
// off the end of the file, so compaction cuts nothing off.
TEST_F(BagFileTest, TheHundredthRemovalCompactsAndTheOnesBeforeDoNot) {
    auto store = makeStore();
    auto blockWritesOf = [&](auto op) {
        faults.resetCount(kIoWrite);
        op();
        return faults.count();
    };
    ASSERT_TRUE(store->write(1, data(3).data(), 3));
    ASSERT_TRUE(store->write(2, data(3).data(), 3));
    for (int i = 1; i <= 60; ++i) {
        EXPECT_EQ(blockWritesOf([&] { EXPECT_TRUE(store->remove(1)); }), 1u) << "removal " << i;
        ASSERT_TRUE(store->write(1, data(3).data(), 3));
    }
    EXPECT_EQ(blockWritesOf([&] { EXPECT_FALSE(store->remove(3)); }), 0u) << "a missing key is no removal";
    // Rewriting an existing record counts as a removal.
    uint32_t rewrite = blockWritesOf([&] { ASSERT_TRUE(store->write(1, data(3).data(), 3)); });
    for (int i = 62; i <= 99; ++i) {
        EXPECT_EQ(blockWritesOf([&] { ASSERT_TRUE(store->write(1, data(3).data(), 3)); }), rewrite) << "removal " << i;
    }
    EXPECT_EQ(blockWritesOf([&] { ASSERT_TRUE(store->write(1, data(3).data(), 3)); }), rewrite + 1)
        << "the hundredth removal";
    EXPECT_EQ(blockWritesOf([&] { ASSERT_TRUE(store->write(1, data(3).data(), 3)); }), rewrite) << "the count restarts";
    EXPECT_EQ(readAll(*store, 1), data(3));
}

}  // namespace
}  // namespace gadr::testing
