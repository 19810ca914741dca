// A test double for the environment block: hands out a block that a test
// sets, and keeps count of handed-out blocks not yet released (a release of
// any other pointer does not count).
#pragma once

#include <string>
#include <vector>

#include "tests/support/ForwardingSystem.h"

namespace gadr {

class FakeEnvironment : public testing::ForwardingSystem {
public:
    bool blockFails = false;  // environmentBlock answers null
    int outstanding = 0;      // blocks handed out and not released

    // The block holds these strings, each with its NUL, and the empty string
    // that ends it.
    void setStrings(const std::vector<std::string>& strings) {
        block_.clear();
        for (const std::string& s : strings) {
            block_.insert(block_.end(), s.begin(), s.end());
            block_.push_back('\0');
        }
        block_.push_back('\0');
    }

    // The bytes that a gatherer should copy: the strings without the final empty one.
    std::string copiedBytes() const { return std::string(block_.data(), block_.size() - 1); }

    char* environmentBlock() override {
        if (blockFails) return nullptr;
        ++outstanding;
        return block_.data();
    }
    void freeEnvironmentBlock(char* block) override {
        if (block == block_.data()) --outstanding;
    }

private:
    std::vector<char> block_ = std::vector<char>(1, '\0');
};

}  // namespace gadr
