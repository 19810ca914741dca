// The file in memory: read once, whole, for the store's life, read again only
// after an error let the file go; a commit is one write of the whole file and
// two flushes, and none when nothing changed.
#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

// Forty-five records of 3 bytes put one after another: three blocks.
void fill(BagFile& store) {
    for (uint32_t key = 1; key <= 45; ++key) ASSERT_TRUE(store.write(key, "abc", 3).ok());
}

TEST_F(BagFileTest, TheFileIsReadOnceForTheStoresLife) {
    {
        auto store = makeStore();
        fill(*store);
    }
    faults.resetCount(kIoRead);
    auto store = makeStore();
    EXPECT_EQ(faults.count(), 1u) << "the whole file in one read";
    faults.resetCount(kIoRead);
    for (uint32_t key = 1; key <= 60; ++key) {
        BagRead expected = key <= 45 ? BagRead::Done : BagRead::Absent;
        EXPECT_EQ(store->exists(key), key <= 45) << key;
        uint32_t size = 0;
        EXPECT_EQ(store->read(key, nullptr, size), expected) << key;
    }
    for (uint32_t key = 40; key <= 50; ++key) ASSERT_TRUE(store->write(key, "abcd", 4).ok());
    for (uint32_t key = 1; key <= 10; ++key) ASSERT_TRUE(store->remove(key).ok());
    (void)store->compact();
    EXPECT_EQ(readAll(*store, 44), (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(faults.count(), 0u) << "nothing is read again";
    faults.resetCount();
    ASSERT_TRUE(store->commit().ok());
    EXPECT_EQ(faults.count(kIoRead), 0u) << "a file that changed in its length is not compared";
    EXPECT_EQ(readAll(*store, 44), (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(faults.count(kIoRead), 0u) << "nor read again after the commit";
}

TEST_F(BagFileTest, AfterAFailedCommitTheFileIsReadAgain) {
    auto store = makeStore();
    fill(*store);
    ASSERT_TRUE(store->commit().ok());
    faults.failAt(1, FaultKind::Fail, FaultSpan::Once, kIoWrite);
    EXPECT_TRUE(store->write(50, "x", 1).ok()) << "held";
    BagStatus failed = store->commit();
    EXPECT_EQ(failed.step(), BagStatus::Step::WriteTemporary) << "the new file's write failed: nothing changed";
    EXPECT_FALSE(store->isOpen());
    faults.resetCount(kIoRead);
    EXPECT_TRUE(store->exists(45));
    EXPECT_EQ(faults.count(), 1u) << "the whole file";
    EXPECT_FALSE(store->exists(50));
}

// A commit writes the whole file once and flushes it and its directory; one
// whose bytes come out as the file's, changed or not on the way, writes and
// flushes nothing, and no read but the comparison's is made.
TEST_F(BagFileTest, ACommitIsOneWriteAndTwoFlushesOrNothing) {
    auto store = makeStore();
    fill(*store);
    ASSERT_TRUE(store->commit().ok());
    struct Case {
        const char* name;
        std::function<void()> op;
        uint32_t writes;
        uint32_t flushes;
        uint32_t reads;
    };
    const Case cases[] = {
        {"a zero-length record into an empty slot", [&] { EXPECT_TRUE(store->write(50, nullptr, 0).ok()); }, 1, 2, 1},
        {"a rewrite with other bytes of the same length", [&] { EXPECT_TRUE(store->write(7, "xyz", 3).ok()); }, 1, 2,
         1},
        {"a rewrite with the same bytes: freed and taken again", [&] { EXPECT_TRUE(store->write(7, "xyz", 3).ok()); },
         0, 0, 1},
        {"a removal", [&] { EXPECT_TRUE(store->remove(3).ok()); }, 1, 2, 1},
        {"a compaction", [&] { EXPECT_TRUE(store->compact().ok()); }, 1, 2, 1},
        {"a compaction of a compacted index", [&] { EXPECT_TRUE(store->compact().ok()); }, 0, 0, 0},
        {"reading and testing",
         [&] {
             EXPECT_TRUE(readAll(*store, 7));
             EXPECT_TRUE(store->exists(8));
         },
         0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        faults.resetCount();
        c.op();
        ASSERT_TRUE(store->commit().ok());
        EXPECT_EQ(faults.count(kIoWrite), c.writes);
        EXPECT_EQ(faults.count(kIoFlush), c.flushes);
        EXPECT_EQ(faults.count(kIoRead), c.reads) << "the changed bytes compared with the file's";
    }
}

}  // namespace
}  // namespace gadr::testing
