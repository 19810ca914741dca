// The grown bag files that the benchmarks start from are the files the store
// itself makes: records put one after another into a new file.
#include <gtest/gtest.h>

#include "bagfile/BagFile.h"
#include "tests/support/GrownBag.h"
#include "tests/support/MemoryFileSystem.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

constexpr char kPath[] = "grown.bag";

TEST(GrownBag, IsWhatTheStoreMakesFromPutsIntoANewFile) {
    struct Case {
        uint32_t records;
        uint32_t recordSize;
    };
    // Around the points where the chain gains a block: 20 fill the first, the
    // 21st and the 41st each add one.
    for (Case c : {Case{0, 50}, Case{1, 50}, Case{20, 50}, Case{21, 50}, Case{22, 7}, Case{41, 200}, Case{59, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.records << " records of " << c.recordSize << " bytes");
        MemoryFileSystem files;
        std::vector<uint32_t> keys;
        {
            BagFileOptions options;
            options.fileSystem = &files;
            BagFile store(kPath, options);
            for (uint32_t i = 0; i < c.records; ++i) {
                uint32_t key = 0x00030000u + 7 * i;
                Bytes data = grownRecordData(key, c.recordSize);
                ASSERT_TRUE(store.write(key, data.data(), c.recordSize).ok());
                keys.push_back(key);
            }
        }
        Bytes image = grownBagImage(keys, c.recordSize);
        ASSERT_EQ(toHex(files.fileBytes(kPath)), toHex(image));
        uint32_t last = getHeader(image.data()).firstBlockOffset;
        while (getNextBlockOffset(image.data() + last) != kNoOffset) last = getNextBlockOffset(image.data() + last);
        EXPECT_EQ(grownLastBlockOffset(c.records, c.recordSize), last);
    }
}

}  // namespace
}  // namespace gadr::testing
