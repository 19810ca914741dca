// Files from another writer are untrusted: a chain that loops, lies over
// itself or leaves the file, and extents outside the file or over the bytes of
// others, end walks and are never used to read past the end, to grow the file,
// to place a record or to cut the file short; a key filed more than once is
// freed whole.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

std::vector<IndexEntry> fullBlock(uint32_t firstKey, uint32_t firstOffset) {
    std::vector<IndexEntry> entries;
    for (uint32_t m = 0; m < 20; ++m) entries.push_back({firstKey + m, firstOffset + m, 1});
    return entries;
}

// Full blocks at 16 and 260, with their 40 bytes of data at 504, the second
// block linking to `loopTo`.
Bytes chainTo(uint32_t loopTo) {
    Bytes image = bagHeader();
    place(image, 16, indexBlock(260, fullBlock(100, 504)));
    place(image, 260, indexBlock(loopTo, fullBlock(200, 524)));
    place(image, 504, Bytes(40, 0x5A));
    return image;
}

TEST_F(BagFileTest, AChainThatLoopsEndsEveryWalk) {
    const uint32_t targets[] = {16, 260};
    for (uint32_t target : targets) {
        SCOPED_TRACE("the second block links to " + std::to_string(target));
        Bytes image = chainTo(target);
        fs.setFile(kPath, image);
        auto store = makeStore();
        EXPECT_EQ(toHex(file()), toHex(image)) << "compaction leaves a looping chain alone";
        EXPECT_TRUE(store->exists(219));
        EXPECT_EQ(readAll(*store, 105), Bytes{0x5A});
        EXPECT_FALSE(store->exists(7));
        EXPECT_FALSE(store->write(7, "x", 1).ok()) << "no block can be added to a chain without an end";
        EXPECT_EQ(toHex(file()), toHex(image)) << "nothing is reserved once the walk failed";
        EXPECT_TRUE(store->remove(219).ok());
        EXPECT_FALSE(store->exists(219));
    }
}

// The walk fails where the chain leaves the file: what needs what lies
// beyond fails, the rest works, and the store holds the file throughout.
TEST_F(BagFileTest, AChainThatLeavesTheFileEndsTheWalkThere) {
    Bytes image = chainTo(100000);
    fs.setFile(kPath, image);
    auto store = makeStore();
    EXPECT_TRUE(store->isOpen());
    EXPECT_EQ(store->compact().code(), BagStatus::Code::BrokenChain) << "compaction could not read the chain";
    EXPECT_EQ(toHex(file()), toHex(image));
    EXPECT_TRUE(store->exists(105));
    EXPECT_FALSE(store->exists(7));
    EXPECT_EQ(store->write(7, "x", 1).code(), BagStatus::Code::BrokenChain);
    EXPECT_EQ(toHex(file()), toHex(image)) << "nothing is reserved once the walk failed";
    EXPECT_TRUE(store->isOpen());
}

Bytes headerOf(const Bytes& image) { return Bytes(image.begin(), image.begin() + kHeaderSize); }

// One block holding record 1 (4 bytes at 260) and empty slots, linking as the
// case says, in a file of 600 bytes (room for the blocks linked to).
Bytes loopingFile(uint32_t firstNext, uint32_t secondAt, uint32_t secondNext) {
    Bytes image = bagHeader();
    place(image, 16, indexBlock(firstNext, {{1, 260, 4}}));
    place(image, 260, hexBytes("A1 A2 A3 A4"));
    image.resize(600);
    if (secondAt != 0) place(image, secondAt, indexBlock(secondNext, {}));
    return image;
}

// A chain that comes back to a block it holds, or to bytes one of its blocks
// or the header holds, ends at that link: the store holds each block once, so
// a write either finds room before the link and reads back, or fails; it never
// answers ok and leaves the old value (two copies of a block, the stale one
// written last).
TEST_F(BagFileTest, AChainThatComesBackOverItsOwnBytesEndsThere) {
    struct Case {
        const char* name;
        uint32_t firstNext;
        uint32_t secondAt;  // 0: no second block
        uint32_t secondNext;
    };
    const Case cases[] = {
        {"a block linking to itself", 16, 0, 0},
        {"a block linking into itself", 40, 0, 0},
        {"a block linking over the header", 8, 0, 0},
        {"a second block linking to itself", 300, 300, 300},
        {"a second block linking back to the first", 300, 300, 16},
        {"a second block linking into the first", 300, 300, 100},
        {"a second block linking into itself", 300, 300, 400},
    };
    struct Put {
        uint32_t key;
        uint32_t size;
        bool written;
    };
    // Only the record's own 4 bytes lie before the link: the file cannot grow
    // past a walk that fails, and a search for a key not filed fails there. A
    // put that fails leaves the key's record as it was.
    const Put puts[] = {{1, 4, true}, {1, 0, true}, {1, 8, false}, {1, 4, true}, {2, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = loopingFile(c.firstNext, c.secondAt, c.secondNext);
        fs.setFile(kPath, image);
        auto store = makeStore();
        EXPECT_EQ(toHex(file()), toHex(image)) << "compaction leaves such a chain alone";
        std::map<uint32_t, std::optional<Bytes>> held{{1, hexBytes("A1 A2 A3 A4")}, {2, std::nullopt}};
        EXPECT_EQ(readAll(*store, 1), held[1]);
        for (const Put& put : puts) {
            SCOPED_TRACE("put " + std::to_string(put.key) + " of " + std::to_string(put.size) + " bytes");
            Bytes value = data(put.size, uint8_t(put.key));
            EXPECT_EQ(store->write(put.key, value.data(), put.size).ok(), put.written);
            if (put.written) held[put.key] = value;
            EXPECT_EQ(readAll(*store, put.key), held[put.key]);
        }
        EXPECT_EQ(file().size(), image.size());
        EXPECT_EQ(headerOf(file()), headerOf(image));
        std::vector<IndexEntry> expected{{1, 260, 4}, freeExtent(260, 0)};
        expected.resize(20);
        EXPECT_EQ(entriesAt(16), expected) << "each key filed once, in the one copy of the block";
    }
}

// Blocks 4 bytes apart, each linking to the next: a chain of a thousand
// distinct blocks in a file with room for sixteen.
TEST_F(BagFileTest, AChainLongerThanTheFileCouldHoldIsNotRewritten) {
    Bytes image = bagHeader();
    const uint32_t words = 1000;
    for (uint32_t j = 0; j < words; ++j) place(image, 16 + 4 * j, hexBytes("00 00 00 00"));
    for (uint32_t j = 0; j + 1 < words; ++j) putU32(&image[16 + 4 * j], 16 + 4 * (j + 1));
    image.resize(16 + 4 * words + 244);
    fs.setFile(kPath, image);
    auto store = makeStore();
    EXPECT_EQ(toHex(file()), toHex(image));
    EXPECT_FALSE(store->exists(7));
    EXPECT_EQ(toHex(file()), toHex(image));
}

TEST_F(BagFileTest, AFreeExtentOutsideTheFileIsNeverReused) {
    struct Case {
        const char* name;
        IndexEntry extent;
    };
    const Case cases[] = {
        {"wholly past the end", freeExtent(1000, 50)},
        {"running past the end", freeExtent(270, 30)},
        {"wrapping around 32 bits", freeExtent(0xFFFFFFF0u, 0x20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = newBagFile();
        place(image, 16, indexBlock(0, {c.extent, {1, 260, 20}}));
        place(image, 260, data(20));
        fs.setFile(kPath, image);
        auto store = makeStoreOpenedLater();
        ASSERT_TRUE(store->write(2, data(5).data(), 5).ok());
        EXPECT_EQ(entriesAt(16)[0], c.extent);
        EXPECT_EQ(entriesAt(16)[2], (IndexEntry{2, 280, 5})) << "at the end of the file";
        EXPECT_EQ(file().size(), 285u);
        (void)store->compact();
        EXPECT_LE(file().size(), 285u) << "compaction never lengthens the file";
        EXPECT_EQ(readAll(*store, 1), data(20));
        EXPECT_EQ(readAll(*store, 2), data(5));
    }
}

// An extent past the end of the file describes bytes the file lacks: were it
// kept, the writes that grow the file over it would let it in as free space
// over their own records, and the next write there would overwrite them. A
// record there would read as whatever grows over it: a writable open removes
// it.
TEST_F(BagFileTest, AnExtentPastTheEndIsNeverLetInOverTheRecordsThatGrowTheFile) {
    struct Case {
        const char* name;
        IndexEntry entry;  // beside record 1 at 260, in a file of `fileSize` bytes
        uint32_t fileSize;
    };
    const Case cases[] = {
        {"a free extent wholly past the end", freeExtent(300, 20), 280},
        {"a free extent running past the end", freeExtent(280, 20), 290},
        {"a record running past the end", {9, 280, 20}, 290},
        {"a record wholly past the end", {9, 300, 20}, 280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = newBagFile();
        place(image, 16, indexBlock(0, {{1, 260, 20}, c.entry}));
        place(image, 260, data(c.fileSize - 260));
        fs.setFile(kPath, image);
        auto store = makeStore();
        EXPECT_FALSE(store->exists(9)) << "the writable open removed the record whose bytes are gone";
        const uint32_t sizes[] = {40, 10, 10, 20};
        for (uint32_t k = 0; k < 4; ++k) {
            ASSERT_TRUE(store->write(2 + k, data(sizes[k], uint8_t(2 + k)).data(), sizes[k]).ok());
        }
        EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
        EXPECT_EQ(readAll(*store, 1), data(20));
        EXPECT_FALSE(store->exists(9));
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(readAll(*store, 2 + k), data(sizes[k], uint8_t(2 + k))) << "key " << 2 + k;
        }
    }
}

// The file cut short after records 1 and 2 of three: record 3's bytes are
// gone. Record 2 removed and a record put that grows the file over where
// record 3's bytes were: 3 never answers the new record's bytes, nothing
// overlaps, and the file checks sound, as it does once the store has opened
// it for writing at all.
TEST_F(BagFileTest, ARecordOfAFileCutShortNeverAnswersAnotherRecordsBytes) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {{1, 260, 100}, {2, 360, 100}, {3, 460, 100}}));
    place(image, 260, data(200, 0x31));
    ASSERT_EQ(image.size(), 460u) << "cut right after record 2";
    fs.setFile(kPath, image);
    BagFileOptions reading;
    reading.access = BagAccess::ReadOnly;
    {
        BagFile reader(kPath, on(faults, reading));
        Bytes buffer(100);
        uint32_t size = 100;
        EXPECT_EQ(reader.read(3, buffer.data(), size), BagRead::Damaged) << "a reader reads it as damaged";
    }
    EXPECT_NE(bagProblems(image), std::vector<std::string>()) << "bag check finds the cut file unsound";
    auto store = makeStoreOpenedLater();
    ASSERT_TRUE(store->remove(2).ok());
    ASSERT_TRUE(store->write(4, data(200, 0x44).data(), 200).ok());
    EXPECT_EQ(readAll(*store, 4), data(200, 0x44));
    EXPECT_FALSE(store->exists(3));
    uint32_t size = 100;
    Bytes buffer(100);
    EXPECT_EQ(store->read(3, buffer.data(), size), BagRead::Absent);
    EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
    store.reset();
    BagFile again(kPath, on(faults, reading));
    EXPECT_EQ(again.read(3, buffer.data(), size), BagRead::Absent) << "nor after the commit";
}

constexpr uint32_t kSecondBlock = 300;

// One block holding record 1 (its 20 bytes at 260) and the entries given
// after it, in a file of `fileSize` bytes; with entries for a second block,
// the first links to one at 300 that holds them.
Bytes besideRecordOne(const Bytes& record, const std::vector<IndexEntry>& others, uint32_t fileSize,
                      const std::vector<IndexEntry>& second = {}) {
    std::vector<IndexEntry> entries{{1, 260, 20}};
    entries.insert(entries.end(), others.begin(), others.end());
    Bytes image = newBagFile();
    place(image, 16, indexBlock(second.empty() ? 0 : kSecondBlock, entries));
    place(image, 260, record);
    image.resize(fileSize, 0xEE);
    if (!second.empty()) place(image, kSecondBlock, indexBlock(0, second));
    return image;
}

// Another writer may file a key more than once. Every record of the key is
// freed, by a removal and by the removal a write begins with: one left behind
// would be found once those before it are gone, so that a write whose entry
// lands after it would answer ok and read back the old bytes, and a removal
// would answer true and leave the key filed. Each case starts from record 1
// (20 bytes at 260) and copies of key 5 beside it, in a file of `fileSize`
// bytes; a put of key 5 is removed afterwards, so that every case ends with a
// removal.
TEST_F(BagFileTest, AKeyFiledMoreThanOnceIsFreedWhole) {
    struct Case {
        const char* name;
        std::optional<uint32_t> put;  // the bytes put under key 5; none: key 5 is removed
        uint32_t fileSize;
        std::vector<IndexEntry> others;       // beside record 1 in the first block
        std::vector<IndexEntry> after;        // the first block after the put or removal
        std::vector<IndexEntry> second = {};  // a second block at 300, when there are any
        std::vector<IndexEntry> secondAfter = {};
    };
    const Case cases[] = {
        {"twice, the new entry after the second copy",
         4,
         300,
         {{5, 280, 10}, {5, 290, 10}},
         {{1, 260, 20}, freeExtent(284, 6), freeExtent(290, 10), {5, 280, 4}}},
        {"twice, the new entry between the copies",
         4,
         300,
         {{5, 280, 10}, emptySlot(), {5, 290, 10}},
         {{1, 260, 20}, freeExtent(284, 6), {5, 280, 4}, freeExtent(290, 10)}},
        {"twice, the new entry in the first copy's slot, its extent taken whole",
         10,
         300,
         {{5, 280, 10}, {5, 290, 10}},
         {{1, 260, 20}, {5, 280, 10}, freeExtent(290, 10)}},
        {"twice, the new record larger than either copy, at the end",
         30,
         300,
         {{5, 280, 10}, {5, 290, 10}},
         {{1, 260, 20}, freeExtent(280, 10), freeExtent(290, 10), {5, 300, 30}}},
        {"twice, the new record of no bytes",
         0,
         300,
         {{5, 280, 10}, {5, 290, 10}},
         {{1, 260, 20}, freeExtent(280, 10), freeExtent(290, 10), {5, 280, 0}}},
        {"three times, out of file order, the new entry after them all",
         4,
         310,
         {{5, 290, 10}, {5, 280, 10}, {5, 300, 10}},
         {{1, 260, 20}, freeExtent(294, 6), freeExtent(280, 10), freeExtent(300, 10), {5, 290, 4}}},
        {"twice, the second copy in the second block",
         4,
         554,
         {{5, 280, 20}},
         {{1, 260, 20}, freeExtent(284, 16), {5, 280, 4}},
         {{5, 544, 10}},
         {freeExtent(544, 10)}},
        {"twice, removed",
         std::nullopt,
         300,
         {{5, 280, 10}, {5, 290, 10}},
         {{1, 260, 20}, freeExtent(280, 10), freeExtent(290, 10)}},
        {"three times, removed",
         std::nullopt,
         310,
         {{5, 280, 10}, {3, 300, 4}, {5, 290, 10}, {5, 304, 6}},
         {{1, 260, 20}, freeExtent(280, 10), {3, 300, 4}, freeExtent(290, 10), freeExtent(304, 6)}},
        {"twice, one copy past the end of the file, removed",
         std::nullopt,
         290,
         {{5, 280, 10}, {5, 400, 10}},
         {{1, 260, 20}, freeExtent(280, 10)}},
        {"twice, in two blocks, removed",
         std::nullopt,
         554,
         {{5, 280, 20}},
         {{1, 260, 20}, freeExtent(280, 20)},
         {{5, 544, 10}},
         {freeExtent(544, 10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.setFile(kPath, besideRecordOne(data(20), c.others, c.fileSize, c.second));
        auto store = makeStoreOpenedLater();
        if (c.put) {
            Bytes value = data(*c.put, 5);
            ASSERT_TRUE(store->write(5, value.data(), *c.put).ok());
            EXPECT_EQ(readAll(*store, 5), value) << "the key reads back what was written";
        } else {
            ASSERT_TRUE(store->remove(5).ok());
            EXPECT_FALSE(store->exists(5)) << "the key is gone";
        }
        std::vector<IndexEntry> expected = c.after;
        expected.resize(20);
        EXPECT_EQ(entriesAt(16), expected);
        if (!c.second.empty()) {
            expected = c.secondAfter;
            expected.resize(20);
            EXPECT_EQ(entriesAt(kSecondBlock), expected);
        }
        if (c.put) {
            EXPECT_TRUE(store->remove(5).ok());
        }
        EXPECT_FALSE(store->exists(5));
        EXPECT_EQ(readAll(*store, 5), std::nullopt);
        EXPECT_FALSE(store->remove(5).ok()) << "no record of the key is left";
        EXPECT_EQ(readAll(*store, 1), data(20));
        EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
    }
}

// Freeing every record of a key is one removal: the count that compacts at
// the hundredth goes up by one. Compaction, when it runs inside a removal,
// sorts the index: key 9's record comes first, ahead of the free extents.
TEST_F(BagFileTest, FreeingAKeyFiledThreeTimesCountsAsOneRemoval) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {{5, 260, 10}, {5, 270, 10}, {5, 280, 10}, {9, 290, 10}}));
    place(image, 260, data(40));
    fs.setFile(kPath, image);
    auto store = makeStoreOpenedLater();
    ASSERT_TRUE(store->write(1, data(3).data(), 3).ok());
    for (int i = 1; i <= 97; ++i) {
        ASSERT_TRUE(store->remove(1).ok()) << "removal " << i;
        ASSERT_TRUE(store->write(1, data(3).data(), 3).ok());
    }
    EXPECT_TRUE(store->remove(5).ok()) << "the ninety-eighth removal";
    EXPECT_TRUE(store->remove(1).ok());
    EXPECT_EQ(entriesAt(16)[0].key, kFreeKey) << "the ninety-ninth removal: no compaction";
    ASSERT_TRUE(store->write(1, data(3).data(), 3).ok());
    EXPECT_TRUE(store->remove(1).ok());
    EXPECT_EQ(entriesAt(16)[0].key, 9u) << "the hundredth removal compacts";
    EXPECT_FALSE(store->exists(5));
}

// Record 1 (20 bytes at 260) and another writer's free extents over bytes
// that others hold: the header, the index block, the record, each other. A
// write never takes them and goes to the end of the file; the compaction of the
// next store empties them, so that they are never joined, cut off or reused.
TEST_F(BagFileTest, AFreeExtentOverOthersBytesIsNeverHandedOut) {
    struct Case {
        const char* name;
        std::vector<IndexEntry> extents;
        uint32_t fileSize;
        uint32_t placedAt;  // where a put of 10 bytes goes
        uint32_t sizeAfterReopening;
    };
    const Case cases[] = {
        {"over the header and the block", {freeExtent(4, 100)}, 280, 280, 290},
        {"over the header only", {freeExtent(8, 8)}, 280, 280, 290},
        {"on the header's last byte", {freeExtent(15, 10)}, 280, 280, 290},
        {"over the block only", {freeExtent(100, 20)}, 280, 280, 290},
        {"over the block's last byte", {freeExtent(259, 10)}, 280, 280, 290},
        {"over the record", {freeExtent(270, 10)}, 280, 280, 290},
        {"the record's own bytes", {freeExtent(260, 20)}, 280, 280, 290},
        {"two over each other", {freeExtent(280, 20), freeExtent(290, 20)}, 310, 310, 320},
        {"one the same as another", {freeExtent(280, 20), freeExtent(280, 20)}, 300, 300, 310},
        // The extent just before the second in file order ends before it; the
        // record, two before it, reaches over it.
        {"over the record, past one over it that ends first", {freeExtent(262, 2), freeExtent(270, 10)}, 280, 280, 290},
        // Near variants that touch without sharing a byte are reused.
        {"touching the record", {freeExtent(280, 20)}, 300, 280, 290},
        {"two touching", {freeExtent(280, 20), freeExtent(300, 20)}, 320, 280, 290},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = besideRecordOne(data(20), c.extents, c.fileSize);
        fs.setFile(kPath, image);
        auto store = makeStoreOpenedLater();
        ASSERT_TRUE(store->write(2, data(10, 2).data(), 10).ok());
        uint32_t size = 0;
        ASSERT_EQ(store->read(2, nullptr, size), BagRead::Done);
        EXPECT_EQ(entriesAt(16)[c.extents.size() + 1], (IndexEntry{2, c.placedAt, 10}))
            << "the first empty slot names the bytes placed";
        EXPECT_EQ(headerOf(file()), headerOf(image));
        EXPECT_EQ(readAll(*store, 1), data(20));
        EXPECT_EQ(readAll(*store, 2), data(10, 2));
        store.reset();
        store = makeStore();
        EXPECT_TRUE(store->isOpen()) << "the header is whole";
        EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
        EXPECT_EQ(file().size(), c.sizeAfterReopening);
        EXPECT_EQ(readAll(*store, 1), data(20));
        EXPECT_EQ(readAll(*store, 2), data(10, 2));
    }
}

// A free entry at offset 0 describes no extent, whatever its size: it is
// never the extent cut off the end, and the file is never cut below the bytes
// the header, the blocks and the records hold.
TEST_F(BagFileTest, CompactionNeverCutsTheFileBelowTheBytesInUse) {
    struct Case {
        const char* name;
        std::vector<IndexEntry> entries;  // beside record 1 (20 bytes at 260)
        uint32_t fileSize;
        uint32_t sizeAfter;
    };
    const Case cases[] = {
        {"an entry at 0 the size of the file", {{kFreeKey, 0, 280}}, 280, 280},
        {"an entry at 0 of 10 bytes", {{kFreeKey, 0, 10}}, 280, 280},
        {"an entry at 0 as long as the file and a half", {{kFreeKey, 0, 420}}, 280, 280},
        {"an entry at 0 beside free space at the end", {{kFreeKey, 0, 300}, freeExtent(280, 20)}, 300, 280},
        {"free space at the end beside an entry at 0", {freeExtent(280, 20), {kFreeKey, 0, 300}}, 300, 280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = besideRecordOne(data(20), c.entries, c.fileSize);
        fs.setFile(kPath, image);
        auto store = makeStore();
        EXPECT_EQ(file().size(), c.sizeAfter);
        EXPECT_EQ(readAll(*store, 1), data(20));
        store.reset();
        store = makeStore();
        EXPECT_TRUE(store->isOpen());
        EXPECT_EQ(readAll(*store, 1), data(20));
    }
}

// Blocks of one entry (16 bytes): the third block, cut off the chain as
// surplus, lies under the last 8 bytes of record 1 at the end of the file.
// Its bytes become a free extent that reaches the end, but the file keeps the
// record's bytes.
TEST_F(BagFileTest, ACutBlockUnderARecordIsNotCutOffWithTheEnd) {
    Bytes image = bagHeader(1);
    place(image, 16, indexBlock(32, {{1, 56, 8}}, 1));
    place(image, 32, indexBlock(48, {}, 1));
    place(image, 48, indexBlock(0, {}, 1));
    place(image, 56, hexBytes("B1 B2 B3 B4 B5 B6 B7 B8"));
    fs.setFile(kPath, image);
    auto store = makeStoreWithEntries(1);
    EXPECT_EQ(file().size(), 64u);
    EXPECT_EQ(nextBlockAt(file(), 32), 0u) << "the third block left the chain";
    EXPECT_EQ(entriesAt(32, 1), std::vector<IndexEntry>{freeExtent(48, 16)});
    EXPECT_EQ(readAll(*store, 1), hexBytes("B1 B2 B3 B4 B5 B6 B7 B8"));
    ASSERT_TRUE(store->write(2, "xy", 2).ok());
    EXPECT_EQ(readAll(*store, 1), hexBytes("B1 B2 B3 B4 B5 B6 B7 B8")) << "the cut block's bytes are not reused";
}

// A reader keeps a record whose bytes run past the end, and never reads past
// the end for it; a writer removes it.
TEST_F(BagFileTest, ARecordPastTheEndIsNeverReadPastIt) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {{1, 250, 100}}));
    fs.setFile(kPath, image);
    BagFileOptions reading;
    reading.access = BagAccess::ReadOnly;
    auto reader = makeStore(reading);
    Bytes buffer(100, 0xEE);
    uint32_t size = 100;
    EXPECT_EQ(reader->read(1, buffer.data(), size), BagRead::Damaged);
    EXPECT_EQ(size, 100u);
    EXPECT_TRUE(reader->isOpen()) << "a record past the end is damage, not a failing file";
    size = 10;
    EXPECT_EQ(reader->read(1, buffer.data(), size), BagRead::Done) << "the first 10 bytes are in the file";
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), Bytes(image.begin() + 250, image.begin() + 260));
    reader.reset();
    auto store = makeStoreOpenedLater();
    EXPECT_FALSE(store->exists(1));
    (void)store->compact();
    EXPECT_EQ(file().size(), 260u);
}

// The DMI rows tell the two apart by the read's outcome: a damaged record they
// replace, one the file failed to give they leave alone.
TEST_F(BagFileTest, AFileThatCannotBeReadFailsTheRead) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {{1, 260, 10}}));
    place(image, 260, data(10));
    fs.setFile(kPath, image);
    auto store = makeStoreOpenedLater();
    faults.failAt(1, FaultKind::Fail, FaultSpan::Once, kIoRead);
    Bytes buffer(10);
    uint32_t size = 10;
    EXPECT_EQ(store->read(1, buffer.data(), size), BagRead::Failed);
    EXPECT_FALSE(store->isOpen()) << "a file that could not be read is not held";
    faults.resetCount();
    EXPECT_EQ(readAll(*store, 1), data(10));
}

}  // namespace
}  // namespace gadr::testing
