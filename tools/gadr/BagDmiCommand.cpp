// "gadr bag dmi": the DMI records of a bag file.
#include <cstdio>

#include "tools/gadr/Commands.h"

namespace gadr::tool {

int runBagDmi(int, char**) {
    std::fprintf(stderr, "gadr bag dmi: not available yet\n");
    return 2;
}

}  // namespace gadr::tool
