// The bag file index's records by key, against a plain map: random keys, so
// that many share a home slot, filed and taken out again in every order, with
// several records for some keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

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

// The smallest table: 16 slots for up to 8 positions. Its home slots come
// from the multiplicative hash, the top 4 bits of key × 2654435769; the keys
// below are chosen for their homes, so that runs of keys cross from the last
// slot to slot 0.
constexpr uint32_t kSmallTablePositions = 8;

uint32_t homeInSmallTable(uint32_t key) { return (key * 2654435769u) >> 28; }

// Distinct keys with the given home slots, in order.
std::vector<uint32_t> keysHomedAt(const std::vector<uint32_t>& homes) {
    std::vector<uint32_t> keys;
    std::set<uint32_t> taken;
    for (uint32_t home : homes) {
        uint32_t key = 1;
        while (homeInSmallTable(key) != home || taken.count(key) != 0) ++key;
        taken.insert(key);
        keys.push_back(key);
    }
    return keys;
}

// Taking a key out of a run that wraps around the end of the table keeps every
// other key of the run where a search finds it.
TEST(BagKeyTable, ErasingInARunAcrossTheEndKeepsTheOthersFound) {
    struct Case {
        const char* name;
        std::vector<uint32_t> homes;  // of the keys filed at positions 0, 1, …
    } cases[] = {
        {"homed at the last two slots, the third in slot 0", {14, 15, 15}},
        {"two homed at the last slot, one at slot 0", {15, 15, 0}},
        {"four homed at slot 13, the last in slot 0", {13, 13, 13, 13}},
        {"three homed at the last slot, two behind it past the end", {15, 15, 15, 1}},
        {"a run from slot 14 to slot 2", {14, 14, 0, 15, 1}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> keys = keysHomedAt(c.homes);
        for (size_t erased = 0; erased < keys.size(); ++erased) {
            SCOPED_TRACE(std::string(c.name) + ", erasing the key at position " + std::to_string(erased));
            KeyTable table;
            ASSERT_TRUE(table.reserve(kSmallTablePositions));
            for (uint32_t p = 0; p < keys.size(); ++p) table.insert(keys[p], p);
            table.erase(keys[erased], static_cast<uint32_t>(erased));
            for (uint32_t p = 0; p < keys.size(); ++p) {
                EXPECT_EQ(table.first(keys[p]), p == erased ? KeyTable::kNone : p) << "key " << keys[p];
            }
        }
    }
}

// Full small tables, filed and emptied in random orders: runs cross the end of
// the table often, whatever the hash makes of the keys.
TEST(BagKeyTable, SmallFullTablesEmptyInAnyOrder) {
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        KeyTable table;
        ASSERT_TRUE(table.reserve(kSmallTablePositions));
        std::map<uint32_t, uint32_t> positionOf;
        while (positionOf.size() < kSmallTablePositions) {
            uint32_t key = random() % 64;
            if (positionOf.count(key) != 0) continue;
            uint32_t position = static_cast<uint32_t>(positionOf.size());
            positionOf[key] = position;
            table.insert(key, position);
        }
        std::vector<uint32_t> order;
        for (const auto& entry : positionOf) order.push_back(entry.first);
        std::shuffle(order.begin(), order.end(), random);
        for (uint32_t key : order) {
            table.erase(key, positionOf[key]);
            positionOf.erase(key);
            for (const auto& [other, position] : positionOf) {
                ASSERT_EQ(table.first(other), position)
                    << "round " << round << ", key " << other << " after erasing " << key;
            }
            ASSERT_EQ(table.first(key), KeyTable::kNone) << "round " << round << ", key " << key;
        }
    }
}

}  // namespace
}  // namespace gadr
