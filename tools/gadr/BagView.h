// What a collect found in the bag file it published into.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gadr/JsonWriter.h"

namespace gadr::tool {

struct BagView {
    std::string path;
    bool present = false;
    uint64_t size = 0;
    std::vector<std::string> problems;

    bool sound() const { return problems.empty(); }
};

BagView viewBagFile(const std::string& path);

void printBagView(std::FILE* out, const BagView& view);
void writeBagView(JsonWriter& json, const BagView& view);

}  // namespace gadr::tool
