// Bag file commands.
#include <cstdio>

#include "tools/gadr/Commands.h"

namespace gadr::tool {

int runBag(int, char**) {
    std::fprintf(stderr, "gadr bag: not available yet\n");
    return 2;
}

}  // namespace gadr::tool
