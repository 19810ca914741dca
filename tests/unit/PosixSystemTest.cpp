// The Linux leg's stand-in for what the module tells a host: a line written to
// a pipe whose reader has gone fails with the system's reason and sends the
// host's process no SIGPIPE, which would end it.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/System.h"

namespace gadr {
namespace {

TEST(PosixSystemTest, APipeWithoutAReaderRefusesTheLineWithoutASignal) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const std::string line = "not written\t0\tTRDXDMI.BAG\twhy\n";
    OsStatus status =
        platformSystem().writeToHandle(static_cast<uint64_t>(ends[1]), line.data(), static_cast<uint32_t>(line.size()));
    ::close(ends[1]);
    EXPECT_EQ(status.code(), static_cast<uint32_t>(EPIPE));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left waiting";
}

TEST(PosixSystemTest, ALineReachesThePipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string line = "written\t0\tTRDXDMI.BAG\t\n";
    EXPECT_TRUE(platformSystem()
                    .writeToHandle(static_cast<uint64_t>(ends[1]), line.data(), static_cast<uint32_t>(line.size()))
                    .ok());
    ::close(ends[1]);
    char got[64] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), static_cast<ssize_t>(line.size()));
    ::close(ends[0]);
    EXPECT_EQ(std::string(got), line);
}

}  // namespace
}  // namespace gadr

#endif
