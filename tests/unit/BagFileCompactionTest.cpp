// Compaction: sorting, cutting surplus blocks, joining free extents and giving
// back free space at the end of the file.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

// Fills the list up with empty slots to the 20 of a whole block, so that a comparison also proves
// the remaining slots empty.
std::vector<IndexEntry> padded(std::vector<IndexEntry> entries, size_t count = 20) {
    entries.resize(count, emptySlot());
    return entries;
}

// A block that compaction leaves as it was is not written again, and with
// nothing written nothing is flushed.
TEST_F(BagFileTest, ANewFileStays260BytesAndCompactionWritesNothing) {
    fs.setFile(kPath, newBagFile());
    // Counting starts after the file is set up and before the store is made, so it covers whatever
    // opening does.
    faults.resetCount(kIoWrite | kIoFlush | kIoSetEnd);
    auto store = makeStore();
    EXPECT_EQ(faults.count(), 0u);
    EXPECT_EQ(toHex(file()), toHex(newBagFile()));
}

// An index block and file size before opening, and what they must be after. Entries read key,
// offset, length; `after` leaves out the trailing empty slots, which padded adds.
struct OneBlockCase {
    const char* name;
    std::vector<IndexEntry> before;
    uint32_t fileSize;
    std::vector<IndexEntry> after;
    uint32_t sizeAfter;
};

// Making the store is enough to compact. In the first case 270 + 30 meets 300, so the two extents
// become 50 bytes, kept because record 2 follows at 320; in the second they reach the end at 320
// and the file shrinks to 270. In the last, 270 + 10 stops short of 290, so nothing is joined, and
// the two entries of key 7 are ordered by offset.
TEST_F(BagFileTest, CompactionSortsJoinsAndTrims) {
    const OneBlockCase cases[] = {
        {"records by key, free extents joined, nothing at the end",
         {{5, 260, 10}, freeExtent(270, 30), freeExtent(300, 20), {2, 320, 5}},
         325,
         {{2, 320, 5}, {5, 260, 10}, freeExtent(270, 50)},
         325},
        {"joined free extents reaching the end are cut off",
         {{5, 260, 10}, freeExtent(270, 30), freeExtent(300, 20)},
         320,
         {{5, 260, 10}},
         270},
        {"a free extent short of the end stays, however large",
         {freeExtent(260, 100000), {1, 100260, 5}},
         100265,
         {{1, 100260, 5}, freeExtent(260, 100000)},
         100265},
        {"free extents by offset, empty slots after them",
         {emptySlot(), freeExtent(290, 5), {7, 300, 1}, emptySlot(), freeExtent(270, 10), {7, 260, 10}},
         301,
         {{7, 260, 10}, {7, 300, 1}, freeExtent(270, 10), freeExtent(290, 5)},
         301},
    };
    for (const OneBlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = newBagFile();
        place(image, 16, indexBlock(0, c.before));
        // The block ends at 260; growing the image to fileSize puts the extents of all entries
        // inside the file.
        image.resize(c.fileSize);
        fs.setFile(kPath, image);
        auto store = makeStore();
        EXPECT_EQ(entriesAt(16), padded(c.after));
        EXPECT_EQ(nextBlockAt(file(), 16), 0u);
        EXPECT_EQ(file().size(), c.sizeAfter);
    }
}

// Two blocks, the second at the end of the file holding 20 empty slots.
Bytes twoBlocks(uint32_t recordsInFirst, uint32_t& second) {
    std::vector<IndexEntry> first;
    // Keys fall while offsets rise, so sorting has to reverse the block: with 19 records, key 19
    // is at 260 and key 1 at 278.
    for (uint32_t i = 0; i < recordsInFirst; ++i) first.push_back({recordsInFirst - i, 260 + i, 1});
    second = 260 + recordsInFirst;
    Bytes image = newBagFile();
    place(image, 16, indexBlock(second, first));
    place(image, 260, Bytes(recordsInFirst, 0xAB));
    place(image, second, indexBlock(0, {}));
    return image;
}

// Two blocks have 40 slots; 19 records leave 21 empty, so one block is enough with a slot to
// spare. The file shrinks from 523 bytes to 279.
TEST_F(BagFileTest, TheTwentyFirstEmptyEntryCutsTheLastBlock) {
    uint32_t second = 0;
    fs.setFile(kPath, twoBlocks(19, second));
    auto store = makeStore();
    std::vector<IndexEntry> expected;
    for (uint32_t key = 1; key <= 19; ++key) expected.push_back({key, 260 + 19 - key, 1});
    EXPECT_EQ(entriesAt(16), padded(expected));
    EXPECT_EQ(nextBlockAt(file(), 16), 0u);
    EXPECT_EQ(file().size(), second) << "the cut block was free space at the end";
}

// One record more fills the first block exactly and leaves 20 empty. Sorting still takes place,
// which brings key 1, at 279, to the front, but the second block stays linked.
TEST_F(BagFileTest, TwentyEmptyEntriesCutNothing) {
    uint32_t second = 0;
    fs.setFile(kPath, twoBlocks(20, second));
    auto store = makeStore();
    EXPECT_EQ(nextBlockAt(file(), 16), second);
    EXPECT_EQ(entriesAt(second), padded({}));
    EXPECT_EQ(entriesAt(16)[0], (IndexEntry{1, 279, 1}));
    EXPECT_EQ(file().size(), second + 244u);
}

TEST_F(BagFileTest, ACutBlockShortOfTheEndBecomesAFreeExtent) {
    uint32_t second = 0;
    Bytes image = twoBlocks(19, second);
    place(image, second + 244, data(4));
    // One 19-byte record replaces the 19 single bytes and covers the same 260 to 279. Record 2
    // sits at 523, right behind the second block, so the 244 bytes freed by the cut can't be
    // trimmed and must be listed as a free extent.
    Bytes first = indexBlock(second, {{1, 260, 19}, {2, second + 244, 4}});
    place(image, 16, first);
    fs.setFile(kPath, image);
    auto store = makeStore();
    EXPECT_EQ(entriesAt(16), padded({{1, 260, 19}, {2, second + 244, 4}, freeExtent(second, 244)}));
    EXPECT_EQ(file().size(), second + 248u);
    EXPECT_EQ(readAll(*store, 2), data(4));
    EXPECT_TRUE(bagProblems(file()).empty());
}

// Runs random writes and removals against a map as the model, with a fixed seed so that a failure
// repeats.
TEST_F(BagFileTest, CompactionLosesNoRecord) {
    std::mt19937 random(7);
    BagFileOptions options;
    // Small blocks make the index chain long: 120 keys would need at least 30 blocks of four
    // entries.
    options.entriesPerBlock = 4;
    auto store = makeStore(options);
    std::map<uint32_t, Bytes> model;
    for (int op = 0; op < 2000; ++op) {
        uint32_t key = random() % 120;
        if (random() % 3 == 0) {
            // Removal must succeed exactly when the model held the key, so removing an absent key
            // has to report failure.
            EXPECT_EQ(store->remove(key).ok(), model.erase(key) == 1);
        } else {
            // Lengths run from 0 to 39, so empty records are covered too.
            Bytes bytes = data(random() % 40, static_cast<uint8_t>(op));
            ASSERT_TRUE(store->write(key, bytes.data(), static_cast<uint32_t>(bytes.size())).ok());
            model[key] = bytes;
        }
        // Compacts at steps 0, 250 and so on up to 1750, so later changes work on an already
        // compacted file.
        if (op % 250 == 0) (void)store->compact();
    }
    (void)store->compact();
    for (uint32_t key = 0; key < 120; ++key) {
        auto it = model.find(key);
        // A removed or never written key must read as nullopt, which differs from a record of
        // length 0.
        EXPECT_EQ(readAll(*store, key), it == model.end() ? std::nullopt : std::optional<Bytes>(it->second))
            << "key " << key;
    }
    EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
}

}  // namespace
}  // namespace gadr::testing
