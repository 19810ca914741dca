// An operation that fails leaves nothing of itself (the store's invariant 3):
// every allocation of each kind of change failed in turn, and the file
// growing past its maximum size, leave the store answering and committing as
// before the operation; the changes that the operations before it made stay
// for the commit; and when the image cannot be brought back, the file is let
// go and the next commit says that those changes were lost.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tests/support/AllocationFailure.h"
#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

// Twenty records of 30 bytes and three removed, with the removal count at 99:
// the next removal compacts.
class BagFileRollbackTest : public BagFileTest {
protected:
    Store served() {
        auto store = makeStore();
        for (uint32_t key = 1; key <= 20; ++key) EXPECT_TRUE(store->write(key, data(30, uint8_t(key)).data(), 30).ok());
        for (uint32_t key : {4u, 9u, 15u}) EXPECT_TRUE(store->remove(key).ok());
        for (uint32_t i = 0; i < 96; ++i) {
            EXPECT_TRUE(store->write(100, "x", 1).ok());
            EXPECT_TRUE(store->remove(100).ok());
        }
        EXPECT_TRUE(store->commit().ok());
        return store;
    }

    // Every key's record as the store answers it.
    std::map<uint32_t, std::optional<Bytes>> answers(BagFile& store) {
        std::map<uint32_t, std::optional<Bytes>> found;
        for (uint32_t key = 1; key <= 22; ++key) found[key] = readAll(store, key);
        found[100] = readAll(store, 100);
        return found;
    }
};

TEST_F(BagFileRollbackTest, EveryAllocationOfAChangeFailedLeavesTheStoreAsItWas) {
    const struct {
        const char* name;
        std::function<BagStatus(BagFile&)> change;
    } cases[] = {
        {"a write that adds a block and grows the file",
         [](BagFile& s) { return s.write(21, data(5000).data(), 5000); }},
        {"a write over a record, longer than it", [](BagFile& s) { return s.write(2, data(300).data(), 300); }},
        {"the removal that compacts", [](BagFile& s) { return s.remove(3); }},
        {"a write whose removal compacts", [](BagFile& s) { return s.write(5, data(10).data(), 10); }},
        {"a compaction", [](BagFile& s) { return s.compact(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs.dropFile(kPath);
        Bytes after;
        {
            auto store = served();
            ASSERT_TRUE(c.change(*store).ok());
            after = file();
        }
        fs.dropFile(kPath);
        auto store = served();
        const Bytes before = file();
        ASSERT_NE(toHex(after), toHex(before)) << "the change changes the file";
        const auto answered = answers(*store);
        uint32_t k = 1;
        for (;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k));
            BagStatus changed;
            bool fired;
            {
                AllocationFailure failure(k);
                changed = c.change(*store);
                fired = failure.fired();
            }
            // A change that did without the memory is made whole.
            if (changed.ok()) {
                EXPECT_EQ(toHex(file()), toHex(after));
                if (!fired) break;
                fs.dropFile(kPath);
                store = served();
                continue;
            }
            EXPECT_EQ(changed.code(), BagStatus::Code::OutOfMemory);
            EXPECT_TRUE(store->isOpen());
            EXPECT_EQ(answers(*store), answered);
            EXPECT_EQ(toHex(file()), toHex(before)) << "nothing of the failed change is committed";
        }
        EXPECT_GE(k, 2u) << "the change takes memory";
    }
}

// A write that finds no room keeps the key's old record.
TEST_F(BagFileRollbackTest, AWriteWithNoRoomKeepsTheOldRecord) {
    BagFileOptions options;
    options.maxSize = 600;
    auto store = makeStore(options);
    ASSERT_TRUE(store->write(1, data(50).data(), 50).ok());
    EXPECT_EQ(store->write(1, data(400, 9).data(), 400).code(), BagStatus::Code::NoRoom);
    EXPECT_EQ(readAll(*store, 1), data(50));
    store.reset();
    BagFile again(kPath, on(faults));
    EXPECT_EQ(readAll(again, 1), data(50));
}

// The operations before the failed one keep their changes for the commit.
TEST_F(BagFileRollbackTest, AFailedOperationKeepsTheChangesBeforeIt) {
    BagFileOptions options;
    options.maxSize = 600;
    auto store = makeStore(options);
    ASSERT_TRUE(store->open().ok());
    ASSERT_TRUE(store->write(1, data(50).data(), 50).ok());
    EXPECT_FALSE(store->write(2, data(400).data(), 400).ok());
    ASSERT_TRUE(store->write(3, data(20).data(), 20).ok());
    ASSERT_TRUE(store->close().ok());
    store.reset();
    BagFile again(kPath, on(faults));
    EXPECT_EQ(readAll(again, 1), data(50));
    EXPECT_FALSE(again.exists(2));
    EXPECT_EQ(readAll(again, 3), data(20));
}

// The image is brought back from the file; when the file cannot be read, the
// store lets it go, and the commit that was to take the changes made before
// says they were lost instead of answering done.
TEST_F(BagFileRollbackTest, ChangesLostWithAFileThatCouldNotBeReadAreReported) {
    auto store = makeStore();
    ASSERT_TRUE(store->write(1, "one", 3).ok());
    ASSERT_TRUE(store->commit().ok());
    ASSERT_TRUE(store->write(2, "two", 3).ok());
    faults.failAt(1, FaultKind::Fail, FaultSpan::Once, kIoRead);
    {
        // The image grows first; the record's bytes then find no memory.
        AllocationFailure failure(2);
        EXPECT_EQ(store->write(3, data(5000).data(), 5000).code(), BagStatus::Code::OutOfMemory);
    }
    EXPECT_TRUE(faults.fired()) << "the rollback read the file";
    faults.resetCount();
    EXPECT_EQ(store->state(), BagFile::State::Failed);
    BagStatus committed = store->commit();
    EXPECT_EQ(committed.step(), BagStatus::Step::ReadFile) << "the lost change is reported";
    EXPECT_TRUE(store->commit().ok()) << "once";
    EXPECT_EQ(readAll(*store, 1), (Bytes{'o', 'n', 'e'}));
    EXPECT_FALSE(store->exists(2));
}

}  // namespace
}  // namespace gadr::testing
