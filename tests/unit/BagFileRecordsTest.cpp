// Finding, reading, writing, replacing and removing records: where their bytes
// and entries go, and when removals compact.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

// The whole file, written out byte by byte: a header of two entries per block,
// a first block of two records, and a second block that the third record
// chains on behind its data.
TEST_F(BagFileTest, RecordsAndTheirBlocksByteForByte) {
    BagFileOptions twoPerBlock;
    twoPerBlock.entriesPerBlock = 2;
    auto store = makeStore(twoPerBlock);
    ASSERT_TRUE(store->write(0x00030001, "a", 1).ok());
    ASSERT_TRUE(store->write(0x00030002, "bc", 2).ok());
    ASSERT_TRUE(store->write(0x0003FFFF, "d", 1).ok());
    // The header, the first block at 16, the data at 44, the second block at 48.
    EXPECT_EQ(toHex(file()), toHex(hexBytes("31 49 4D 44  11 89 34 FE  02 00 00 00  10 00 00 00"
                                            "30 00 00 00"                            // the next block
                                            "01 00 03 00  2C 00 00 00  01 00 00 00"  // key, data offset, size
                                            "02 00 03 00  2D 00 00 00  02 00 00 00"
                                            "61 62 63 64"  // "a", "bc", "d"
                                            "00 00 00 00"  // the end of the chain
                                            "FF FF 03 00  2F 00 00 00  01 00 00 00"
                                            "FF FF FF FF  00 00 00 00  00 00 00 00")));  // an empty slot
}

TEST_F(BagFileTest, ReadingWithANullBufferOnlyReportsTheSize) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(4, data(50).data(), 50).ok());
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
    ASSERT_TRUE(store->write(4, record.data(), 50).ok());
    Bytes buffer(20, 0xEE);
    uint32_t size = 13;
    EXPECT_EQ(store->read(4, buffer.data(), size), BagRead::Done);
    EXPECT_EQ(size, 50u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 13), Bytes(record.begin(), record.begin() + 13));
    EXPECT_EQ(Bytes(buffer.begin() + 13, buffer.end()), Bytes(7, 0xEE)) << "nothing past the capacity";
}

TEST_F(BagFileTest, TheFirstRecordGoesRightAfterTheFirstBlock) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(0x00030001, "abcdefg", 7).ok());
    EXPECT_EQ(entriesAt(16)[0], (IndexEntry{0x00030001, 260, 7}));
    EXPECT_EQ(file().size(), 267u);
    EXPECT_EQ(readAll(*store, 0x00030001), Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
}

TEST_F(BagFileTest, TheTwentyFirstRecordAddsABlockAfterItsData) {
    auto store = makeStore();
    uint32_t end = 260;
    for (uint32_t key = 1; key <= 20; ++key) {
        ASSERT_TRUE(store->write(key, data(key).data(), key).ok());
        end += key;
    }
    ASSERT_EQ(end, 470u);
    ASSERT_TRUE(store->write(21, data(5).data(), 5).ok());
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
        {"as long: the old extent is taken whole and its entry reused",
         10,
         {{1, 260, 10}, {2, 270, 10}, emptySlot()},
         280},
        {"shorter: the old extent's tail stays free", 4, {freeExtent(264, 6), {2, 270, 10}, {1, 260, 4}}, 280},
        {"longer: the file grows", 12, {freeExtent(260, 10), {2, 270, 10}, {1, 280, 12}}, 292},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.dropFile(kPath);
        auto store = makeStore();
        ASSERT_TRUE(store->write(1, data(10).data(), 10).ok());
        ASSERT_TRUE(store->write(2, data(10, 50).data(), 10).ok());
        ASSERT_TRUE(store->write(1, data(c.newSize, 90).data(), c.newSize).ok());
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
    ASSERT_TRUE(store->write(9, data(5, 9).data(), 5).ok());
    std::vector<IndexEntry> entries = entriesAt(16);
    EXPECT_EQ(entries[1], freeExtent(264, 3)) << "too small";
    EXPECT_EQ(entries[3], freeExtent(276, 15));
    EXPECT_EQ(entries[5], (IndexEntry{9, 271, 5}));
    EXPECT_EQ(file().size(), 292u);
}

TEST_F(BagFileTest, AZeroLengthRecordTakesNoSpace) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(1, nullptr, 0).ok());
    EXPECT_EQ(entriesAt(16)[0], (IndexEntry{1, 260, 0})) << "at the end of the file";
    EXPECT_EQ(file().size(), 260u);
    uint32_t size = 8;
    uint8_t buffer[8];
    EXPECT_EQ(store->read(1, buffer, size), BagRead::Done);
    EXPECT_EQ(size, 0u);

    ASSERT_TRUE(store->write(2, data(6).data(), 6).ok());
    ASSERT_TRUE(store->remove(2).ok());
    ASSERT_TRUE(store->write(3, nullptr, 0).ok());
    std::vector<IndexEntry> entries = entriesAt(16);
    EXPECT_EQ(entries[1], freeExtent(260, 6)) << "the free extent keeps its bytes";
    EXPECT_EQ(entries[2], (IndexEntry{3, 260, 0})) << "at the first free extent";
    EXPECT_EQ(readAll(*store, 3), Bytes());
}

TEST_F(BagFileTest, RemovalFreesTheRecordsBytesInPlace) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(1, data(10).data(), 10).ok());
    ASSERT_TRUE(store->write(2, data(10).data(), 10).ok());
    EXPECT_TRUE(store->remove(1).ok());
    EXPECT_FALSE(store->remove(1).ok()) << "no longer filed";
    EXPECT_FALSE(store->exists(1));
    EXPECT_EQ(entriesAt(16)[0], freeExtent(260, 10));
    EXPECT_EQ(file().size(), 280u) << "removal never shortens the file";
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
    EXPECT_FALSE(store->write(kFreeKey, "ab", 2).ok());
    EXPECT_FALSE(store->remove(kFreeKey).ok());
    EXPECT_EQ(toHex(file()), toHex(image));
}

TEST_F(BagFileTest, TheFileNeverGrowsPastItsMaximumSize) {
    BagFileOptions limited;
    limited.maxSize = 270;
    auto store = makeStore(limited);
    EXPECT_TRUE(store->write(1, data(10).data(), 10).ok());
    EXPECT_FALSE(store->write(2, "x", 1).ok());
    EXPECT_EQ(file().size(), 270u);
    EXPECT_EQ(readAll(*store, 1), data(10));
    EXPECT_FALSE(store->exists(2));
}

// Compaction, when it runs inside a removal, sorts the index: key 8's record,
// put after key 9's, moves ahead of it in the first block. Key 1's record is
// freed and put back in the same place by each rewrite until then; key 8's
// keeps its freed bytes off the end of the file, so compaction cuts nothing
// off.
TEST_F(BagFileTest, TheHundredthRemovalCompactsAndTheOnesBeforeDoNot) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(9, data(3).data(), 3).ok());
    ASSERT_TRUE(store->write(8, data(3).data(), 3).ok());
    ASSERT_TRUE(store->write(1, data(3).data(), 3).ok());
    auto firstKey = [&] { return entriesAt(16)[0].key; };
    for (int i = 1; i <= 60; ++i) {
        EXPECT_TRUE(store->remove(1).ok());
        ASSERT_TRUE(store->write(1, data(3).data(), 3).ok());
        EXPECT_EQ(firstKey(), 9u) << "removal " << i;
    }
    EXPECT_FALSE(store->remove(3).ok()) << "a missing key is no removal";
    // Rewriting an existing record counts as a removal.
    for (int i = 61; i <= 99; ++i) {
        ASSERT_TRUE(store->write(1, data(3).data(), 3).ok());
        EXPECT_EQ(firstKey(), 9u) << "removal " << i;
    }
    ASSERT_TRUE(store->write(1, data(3).data(), 3).ok());
    std::vector<IndexEntry> entries = entriesAt(16);
    EXPECT_EQ(entries[0].key, 8u) << "the hundredth removal compacts: keys ascending";
    EXPECT_EQ(entries[1].key, 9u);
    EXPECT_EQ(entries[2].key, 1u) << "put back after the compaction, in the first empty slot";
    // A new key is no removal; its rewrites count from the compaction on.
    ASSERT_TRUE(store->write(2, data(3).data(), 3).ok());
    for (int i = 1; i <= 99; ++i) {
        ASSERT_TRUE(store->write(2, data(3).data(), 3).ok());
        EXPECT_EQ(entriesAt(16)[0].key, 8u) << "the count restarts: removal " << i;
    }
    ASSERT_TRUE(store->write(2, data(3).data(), 3).ok());
    EXPECT_EQ(entriesAt(16)[0].key, 1u) << "the hundredth removal since";
    EXPECT_EQ(readAll(*store, 1), data(3));
}

// Records of no bytes point where the record operations put them, also past
// the end of the file once compaction has cut it, and keep pointing there:
// extents of no bytes hold nothing the file could lack. Each step's file is
// written out by hand: header, one block with these entries, the data.
TEST_F(BagFileTest, ZeroLengthRecordsKeepTheOffsetsTheyWereGiven) {
    struct Step {
        const char* name;
        std::function<void(BagFile&)> op;
        std::vector<IndexEntry> entries;
        Bytes data;  // from 260 to the end of the file
    };
    auto put = [](uint32_t key, uint32_t size) {
        return [key, size](BagFile& store) { EXPECT_TRUE(store.write(key, data(size).data(), size).ok()); };
    };
    auto del = [](uint32_t key) { return [key](BagFile& store) { EXPECT_TRUE(store.remove(key).ok()); }; };
    auto compact = [](BagFile& store) { (void)store.compact(); };
    const Step steps[] = {
        {"put 1 of 20 bytes", put(1, 20), {{1, 260, 20}}, data(20)},
        {"put 2 of no bytes: at the end of the file", put(2, 0), {{1, 260, 20}, {2, 280, 0}}, data(20)},
        {"del 1", del(1), {freeExtent(260, 20), {2, 280, 0}}, data(20)},
        {"compact: 1's bytes are cut off, 2 still points at 280", compact, {{2, 280, 0}}, {}},
        {"del 2: an extent of no bytes at 280", del(2), {freeExtent(280, 0)}, {}},
        {"compact: it stays", compact, {freeExtent(280, 0)}, {}},
        {"put 3 of no bytes: it takes that extent whole", put(3, 0), {{3, 280, 0}}, {}},
        {"put 4 of 5 bytes: at the end", put(4, 5), {{3, 280, 0}, {4, 260, 5}}, data(5)},
        {"del 3", del(3), {freeExtent(280, 0), {4, 260, 5}}, data(5)},
        {"put 5 of no bytes: the first free extent", put(5, 0), {{5, 280, 0}, {4, 260, 5}}, data(5)},
    };
    auto store = makeStore();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.op(*store);
        Bytes expected = newBagFile();
        place(expected, 16, indexBlock(0, step.entries));
        place(expected, 260, step.data);
        EXPECT_EQ(toHex(file()), toHex(expected));
    }
    EXPECT_EQ(readAll(*store, 5), Bytes());
    EXPECT_EQ(readAll(*store, 4), data(5));
}

// Another writer's file of three blocks, E entries each, filled in chain
// order: records 1 to E of 10 bytes after the first block, the second block
// after them holding record E + 1 (4 bytes, right after that block), and a
// third block is added. The golden file is laid out by hand from these sizes.
TEST_F(BagFileTest, WritesIntoAnExistingChainOfBlocksGoWhereTheWalkFindsRoom) {
    for (uint32_t e : {2u, 3u, 20u}) {
        SCOPED_TRACE(std::to_string(e) + " entries per block");
        const uint32_t block = 4 + 12 * e;
        const uint32_t firstData = 16 + block;
        const uint32_t second = firstData + 10 * e;
        const uint32_t end0 = second + block + 4;  // the file's size to begin with

        std::vector<IndexEntry> first;
        for (uint32_t k = 1; k <= e; ++k) first.push_back({k, firstData + 10 * (k - 1), 10});
        Bytes image = bagHeader(e);
        place(image, 16, indexBlock(second, first, e));
        for (uint32_t k = 1; k <= e; ++k) place(image, firstData + 10 * (k - 1), data(10, uint8_t(k)));
        place(image, second, indexBlock(0, {{e + 1, second + block, 4}}, e));
        place(image, second + block, data(4, uint8_t(e + 1)));
        fs.setFile(kPath, image);
        auto store = makeStoreWithEntries(e);
        ASSERT_EQ(toHex(file()), toHex(image)) << "a sorted index needs no compaction";

        // Record 2 again, as long: into its own bytes.
        ASSERT_TRUE(store->write(2, data(10, 0x22).data(), 10).ok());
        // E - 1 records of 6 bytes: at the end, into the second block's slots.
        for (uint32_t i = 1; i < e; ++i)
            ASSERT_TRUE(store->write(e + 1 + i, data(6, uint8_t(0x40 + i)).data(), 6).ok());
        const uint32_t end1 = end0 + 6 * (e - 1);
        // One more: its 5 bytes at the end, then a third block after them.
        ASSERT_TRUE(store->write(2 * e + 1, data(5, 0x55).data(), 5).ok());
        const uint32_t third = end1 + 5;
        // Record 1's bytes freed; 4 bytes split off their front, filed in the
        // third block's second entry.
        ASSERT_TRUE(store->remove(1).ok());
        ASSERT_TRUE(store->write(2 * e + 2, data(4, 0x66).data(), 4).ok());

        Bytes golden = image;
        std::vector<IndexEntry> firstAfter = first;
        firstAfter[0] = freeExtent(firstData + 4, 6);
        place(golden, 16, indexBlock(second, firstAfter, e));
        place(golden, firstData, data(4, 0x66));
        place(golden, firstData + 10, data(10, 0x22));
        std::vector<IndexEntry> secondAfter{{e + 1, second + block, 4}};
        for (uint32_t i = 1; i < e; ++i) {
            secondAfter.push_back({e + 1 + i, end0 + 6 * (i - 1), 6});
            place(golden, end0 + 6 * (i - 1), data(6, uint8_t(0x40 + i)));
        }
        place(golden, second, indexBlock(third, secondAfter, e));
        place(golden, end1, data(5, 0x55));
        place(golden, third, indexBlock(0, {{2 * e + 1, end1, 5}, {2 * e + 2, firstData, 4}}, e));
        EXPECT_EQ(toHex(file()), toHex(golden));
        EXPECT_EQ(readAll(*store, 1), std::nullopt);
        EXPECT_EQ(readAll(*store, 2), data(10, 0x22));
        for (uint32_t k = 3; k <= e; ++k) EXPECT_EQ(readAll(*store, k), data(10, uint8_t(k)));
        EXPECT_EQ(readAll(*store, 2 * e + 2), data(4, 0x66));
        EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
    }
}

}  // namespace
}  // namespace gadr::testing
