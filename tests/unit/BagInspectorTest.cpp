// What the inspector behind "gadr bag check" finds in files another writer may
// have left: it walks the chain as the store does, ending where the store's
// walk ends, and names every extent over bytes that others hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/BagFileBuilder.h"

namespace gadr::testing {
namespace {

using namespace bagformat;
using Problems = std::vector<std::string>;

// Header, one block at 16 linking to `next` with these entries, then record
// data to `fileSize` bytes.
Bytes oneBlock(uint32_t next, const std::vector<IndexEntry>& entries, uint32_t fileSize = 280) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(next, entries));
    image.resize(fileSize, 0x5A);
    return image;
}

TEST(BagInspector, NamesTheDamageTheStoreStepsAround) {
    const IndexEntry record{1, 260, 20};
    struct Case {
        const char* name;
        Bytes image;
        Problems problems;
    };
    const Case cases[] = {
        {"a sound file", oneBlock(0, {record}), {}},
        {"an extent of no bytes past the end, as the store leaves them", oneBlock(0, {record, freeExtent(300, 0)}), {}},
        {"a free entry at offset 0 with a size",
         oneBlock(0, {record, {kFreeKey, 0, 280}}),
         {"entry 1 of block at 16 is free with offset 0 but size 280"}},
        {"a free extent over the header and the block",
         oneBlock(0, {record, freeExtent(4, 100)}),
         {"free extent (100 bytes at 4) overlaps the header",
          "index block at 16 overlaps free extent (100 bytes at 4)"}},
        {"a free extent over the record",
         oneBlock(0, {record, freeExtent(270, 10)}),
         {"free extent (10 bytes at 270) overlaps record 0x00000001 (20 bytes at 260)"}},
        {"two free extents over each other",
         oneBlock(0, {record, freeExtent(280, 20), freeExtent(290, 20)}, 310),
         {"free extent (20 bytes at 290) overlaps free extent (20 bytes at 280)"}},
        {"a block linking to itself",
         oneBlock(16, {record}),
         {"index chain loops: block at 16 links back to block at 16"}},
        {"a block linking into itself",
         oneBlock(40, {record}),
         {"index block at 40 (linked from block at 16) overlaps index block at 16; walk stopped there"}},
        {"a block linking over the header",
         oneBlock(4, {record}),
         {"index block at 4 (linked from block at 16) overlaps the header; walk stopped there"}},
        {"a first block over the header",
         [&] {
             Bytes image = oneBlock(0, {record});
             place(image, 0, bagHeader(20, 12));
             return image;
         }(),
         {"not a bag file: first block overlaps the header"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bagProblems(c.image), c.problems);
    }
}

}  // namespace
}  // namespace gadr::testing
