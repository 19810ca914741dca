// Columns lined up for people: every cell padded to its column's widest cell,
// two spaces between columns, the last column unpadded.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace gadr::tool {

class TextTable {
public:
    void addRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    bool empty() const { return rows_.empty(); }
    // Prints every row, each line begun with the indent.
    void print(std::FILE* out, const char* indent) const;

private:
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace gadr::tool
