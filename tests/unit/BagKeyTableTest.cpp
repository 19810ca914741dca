// The bag file index's records by key, against a plain map: random keys, so
// that many share a home slot, filed and taken out again in every order, with
// several records for some keys.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "bagfile/KeyTable.h"

namespace gadr {
namespace {

constexpr uint32_t kPositions = 6000;

TEST(BagKeyTable, FindsTheFirstAndLastRecordOfEveryKeyInPositionOrder) {
    KeyTable table;
    ASSERT_TRUE(table.reserve(kPositions / 2));
    ASSERT_TRUE(table.reserve(kPositions)) << "growing keeps what is filed";
    std::map<uint32_t, std::set<uint32_t>> model;
    std::map<uint32_t, uint32_t> keyAt;
    std::mt19937 random(7);
    std::vector<uint32_t> keys;
    for (int i = 0; i < 2500; ++i) keys.push_back(random());
    auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); };

    for (int step = 0; step < 60000; ++step) {
        uint32_t position = pick(kPositions);
        auto filed = keyAt.find(position);
        if (filed == keyAt.end()) {
            // A few keys get many records.
            uint32_t key = keys[pick(10) == 0 ? pick(5) : pick(static_cast<uint32_t>(keys.size()))];
            table.insert(key, position);
            model[key].insert(position);
            keyAt[position] = key;
        } else {
            table.erase(filed->second, position);
            model[filed->second].erase(position);
            if (model[filed->second].empty()) model.erase(filed->second);
            keyAt.erase(filed);
        }
        if (step % 1000 == 0 || step > 59000) {
            for (uint32_t key : keys) {
                auto m = model.find(key);
                uint32_t first = m == model.end() ? KeyTable::kNone : *m->second.begin();
                uint32_t last = m == model.end() ? KeyTable::kNone : *m->second.rbegin();
                ASSERT_EQ(table.first(key), first) << "key " << key << " at step " << step;
                ASSERT_EQ(table.last(key), last) << "key " << key << " at step " << step;
            }
        }
    }
    // Taking out the first record of a key shows the next one, and taking out
    // the last the one before it.
    for (int n = 0; n < 5; ++n) {
        uint32_t key = keys[n];
        bool fromTheFront = n % 2 == 0;
        while (model.count(key) != 0) {
            uint32_t first = *model[key].begin();
            uint32_t last = *model[key].rbegin();
            ASSERT_EQ(table.first(key), first);
            ASSERT_EQ(table.last(key), last);
            uint32_t taken = fromTheFront ? first : last;
            table.erase(key, taken);
            model[key].erase(taken);
            if (model[key].empty()) model.erase(key);
        }
        EXPECT_EQ(table.first(key), KeyTable::kNone);
        EXPECT_EQ(table.last(key), KeyTable::kNone);
    }
}

}  // namespace
}  // namespace gadr
