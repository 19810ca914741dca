// Writes the manual page gadr(1) at build time, made from the same command
// descriptions as the tool's help (tools/gadr/commands/Manual.cpp), dated
// DATE (YYYY-MM-DD):
//   gadr-make-manual OUTPUT DATE
#include <cstdio>
#include <string>

#include "tools/gadr/commands/Help.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gadr-make-manual OUTPUT DATE\n");
        return 2;
    }
    std::string page = gadr::tool::manualPage(argv[2]);
    std::FILE* out = std::fopen(argv[1], "wb");
    bool written = out != nullptr && std::fwrite(page.data(), 1, page.size(), out) == page.size();
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "gadr-make-manual: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 2;
    }
    return 0;
}
