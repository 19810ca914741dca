// The reliability tests' program. Run plainly it runs the sweeps, the
// contention test, the replace test and on Windows the commit tests; those
// start a second copy of it with a flag that makes it one of the two
// publishers, the process that holds the file, or (Windows) the reader, the
// other writer or the holder of names beside the file, instead.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/reliability/Contention.h"
#include "tests/reliability/Replace.h"
#include "tests/reliability/Win32Commit.h"

namespace {

struct Role {
    const char* flag;
    int (*entry)(int argc, char** argv);
};

const Role kRoles[] = {
    {gadr::testing::kContentionPublisherFlag, gadr::testing::runContentionPublisher},
    {gadr::testing::kHolderFlag, gadr::testing::holdFileForReading},
#if defined(_WIN32)
    {gadr::testing::kPollerFlag, gadr::testing::pollForReading},
    {gadr::testing::kReplacerFlag, gadr::testing::replaceWhenHeld},
    {gadr::testing::kNameHolderFlag, gadr::testing::holdNames},
#endif
};

}  // namespace

int main(int argc, char** argv) {
    for (const Role& role : kRoles) {
        if (argc >= 2 && std::strcmp(argv[1], role.flag) == 0) return role.entry(argc - 2, argv + 2);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
