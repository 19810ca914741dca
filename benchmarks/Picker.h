// Record numbers picked at random, the same sequence in every run.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace gadr::bench {

class Picker {
public:
    explicit Picker(uint32_t records) : records_(records), random_(kSeed + records) {}

    uint32_t any() { return std::uniform_int_distribution<uint32_t>(0, records_ - 1)(random_); }

    // Distinct record numbers, ascending.
    std::vector<uint32_t> distinctAscending(uint32_t count) {
        std::set<uint32_t> picked;
        while (picked.size() < count) picked.insert(any());
        return std::vector<uint32_t>(picked.begin(), picked.end());
    }

private:
    static constexpr uint32_t kSeed = 20240611u;

    uint32_t records_;
    std::mt19937 random_;
};

}  // namespace gadr::bench
