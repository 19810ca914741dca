// The reliability tests' program. Run plainly it runs the sweeps and the
// contention test; the contention test starts a second copy of it with
// kContentionPublisherFlag, which makes it one of the two publishers instead.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/reliability/Contention.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], gadr::testing::kContentionPublisherFlag) == 0) {
        return gadr::testing::runContentionPublisher(argc - 2, argv + 2);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
