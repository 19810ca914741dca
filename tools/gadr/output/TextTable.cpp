/*
 * Prints rows as aligned columns in two passes, since the widest cell of a column is known only
 * after all rows are seen.
 */
#include "tools/gadr/output/TextTable.h"

#include <algorithm>

namespace gadr::tool {

void TextTable::print(std::FILE* out, const char* indent) const {
    std::vector<size_t> widths;
    for (const auto& row : rows_) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows_) {
        std::string line = indent;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // In a column 5 wide, a cell of 3 gets 5 - 3 + 2 = 4 spaces.
            if (c + 1 < row.size()) line.append(widths[c] - row[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

}  // namespace gadr::tool
