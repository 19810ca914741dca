// Files from another writer are untrusted: a chain that loops or leaves the
// file, and extents outside the file, end walks and are never used to read
// past the end or to grow the file.
#include <gtest/gtest.h>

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
        EXPECT_FALSE(store->write(7, "x", 1)) << "no block can be added to a chain without an end";
        EXPECT_EQ(toHex(file()), toHex(image)) << "nothing is reserved once the walk failed";
        EXPECT_TRUE(store->remove(219));
        EXPECT_FALSE(store->exists(219));
    }
}

TEST_F(BagFileTest, AChainThatLeavesTheFileEndsTheWalkAndClosesTheFile) {
    Bytes image = chainTo(100000);
    fs.setFile(kPath, image);
    auto store = makeStore();
    EXPECT_FALSE(store->isOpen()) << "compaction could not read the chain";
    EXPECT_EQ(toHex(file()), toHex(image));
    EXPECT_TRUE(store->exists(105));
    EXPECT_FALSE(store->exists(7));
    EXPECT_FALSE(store->write(7, "x", 1));
    EXPECT_EQ(toHex(file()), toHex(image)) << "nothing is reserved once the walk failed";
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
        ASSERT_TRUE(store->write(2, data(5).data(), 5));
        EXPECT_EQ(entriesAt(16)[0], c.extent);
        EXPECT_EQ(entriesAt(16)[2], (IndexEntry{2, 280, 5})) << "at the end of the file";
        EXPECT_EQ(file().size(), 285u);
        store->compact();
        EXPECT_LE(file().size(), 285u) << "compaction never lengthens the file";
        EXPECT_EQ(readAll(*store, 1), data(20));
        EXPECT_EQ(readAll(*store, 2), data(5));
    }
}

// An extent past the end of the file describes bytes the file lacks: were it
// kept, the writes that grow the file over it would let it in as free space
// over their own records, and the next write there would overwrite them.
TEST_F(BagFileTest, AnExtentPastTheEndIsNeverLetInOverTheRecordsThatGrowTheFile) {
    struct Case {
        const char* name;
        IndexEntry entry;      // beside record 1 at 260, in a file of `fileSize` bytes
        uint32_t fileSize;
        bool removeIt;         // the entry is record 9, removed first
    };
    const Case cases[] = {
        {"a free extent wholly past the end", freeExtent(300, 20), 280, false},
        {"a free extent running past the end", freeExtent(280, 20), 290, false},
        {"a removed record running past the end", {9, 280, 20}, 290, true},
        {"a removed record wholly past the end", {9, 300, 20}, 280, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = newBagFile();
        place(image, 16, indexBlock(0, {{1, 260, 20}, c.entry}));
        place(image, 260, data(c.fileSize - 260));
        fs.setFile(kPath, image);
        auto store = makeStore();
        if (c.removeIt) {
            EXPECT_TRUE(store->remove(9));
        }
        const uint32_t sizes[] = {40, 10, 10, 20};
        for (uint32_t k = 0; k < 4; ++k) {
            ASSERT_TRUE(store->write(2 + k, data(sizes[k], uint8_t(2 + k)).data(), sizes[k]));
        }
        EXPECT_EQ(bagProblems(file()), std::vector<std::string>());
        EXPECT_EQ(readAll(*store, 1), data(20));
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(readAll(*store, 2 + k), data(sizes[k], uint8_t(2 + k))) << "key " << 2 + k;
        }
    }
}

TEST_F(BagFileTest, ARecordPastTheEndIsNeverReadPastIt) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {{1, 250, 100}}));
    fs.setFile(kPath, image);
    auto store = makeStoreOpenedLater();
    Bytes buffer(100, 0xEE);
    uint32_t size = 100;
    EXPECT_EQ(store->read(1, buffer.data(), size), BagRead::Damaged);
    EXPECT_EQ(size, 100u);
    EXPECT_FALSE(store->isOpen());
    size = 10;
    EXPECT_EQ(store->read(1, buffer.data(), size), BagRead::Done) << "the first 10 bytes are in the file";
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), Bytes(image.begin() + 250, image.begin() + 260));
    store->compact();
    EXPECT_EQ(file().size(), 260u);
}

// The DMI rows tell the two apart by the read's outcome: a damaged record they
// replace, one the file failed to give they leave alone.
TEST_F(BagFileTest, ARecordPastTheEndFailsItsReadWithoutClosingTheFileAndAFailingReadCloses) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {{1, 260, 10}, {2, 270, 100}}));
    place(image, 260, data(10));
    fs.setFile(kPath, image);
    auto store = makeStore();
    Bytes buffer(100);
    uint32_t size = 100;
    EXPECT_EQ(store->read(2, buffer.data(), size), BagRead::Damaged);
    EXPECT_TRUE(store->isOpen()) << "a record past the end is damage, not a failing file";
    faults.failAt(1, FaultKind::Fail, FaultSpan::Once, kIoRead);
    size = 10;
    EXPECT_EQ(store->read(1, buffer.data(), size), BagRead::Failed);
    EXPECT_FALSE(store->isOpen()) << "a read the file failed closes it";
    faults.resetCount();
    EXPECT_EQ(readAll(*store, 1), data(10));
}

}  // namespace
}  // namespace gadr::testing
