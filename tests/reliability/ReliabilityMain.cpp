// The reliability tests' program. Run plainly it runs the sweeps, the
// contention test and the replace test; those two start a second copy of it
// with kContentionPublisherFlag or kHolderFlag, which makes it one of the two
// publishers, or the process that holds the file, instead.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/reliability/Contention.h"
#include "tests/reliability/Replace.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], gadr::testing::kContentionPublisherFlag) == 0) {
        return gadr::testing::runContentionPublisher(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], gadr::testing::kHolderFlag) == 0) {
        return gadr::testing::holdFileForReading(argc - 2, argv + 2);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
