#include <gtest/gtest.h>

#include <chrono>
#include <istream>
#include <string>
#include <thread>

#include "tools/gadr/commands/ScriptInput.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace gadr::tool {
namespace {

// A pipe whose far end the test writes as a client of "bag run" would.
class Pipe {
public:
    Pipe() {
#if defined(_WIN32)
        EXPECT_EQ(_pipe(fds_, 4096, _O_BINARY), 0);
#else
        EXPECT_EQ(::pipe(fds_), 0);
#endif
    }
    ~Pipe() {
        closeEnd(fds_[0]);
        closeEnd(fds_[1]);
    }
    int reader() const { return fds_[0]; }
    void write(const std::string& text) {
#if defined(_WIN32)
        EXPECT_EQ(_write(fds_[1], text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
#else
        EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
#endif
    }
    void closeWriter() { closeEnd(fds_[1]); }

private:
    static void closeEnd(int& fd) {
        if (fd < 0) return;
#if defined(_WIN32)
        _close(fd);
#else
        ::close(fd);
#endif
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

std::string nextLine(std::istream& in) {
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    return line;
}

// The runner ends a batch when in_avail() says no whole line is at hand: a
// line of which only a part has come is not, so that the ops before it are
// answered at once instead of after the rest of it arrives.
TEST(GadrScriptInput, OnlyAWholeLineIsAtHand) {
    Pipe pipe;
    ScriptInput input(pipe.reader());
    std::istream script(&input);
    EXPECT_EQ(input.in_avail(), 0) << "nothing has come";
    pipe.write("put 1 01\nput 2 0");
    EXPECT_GT(input.in_avail(), 0) << "the first line has come whole";
    EXPECT_EQ(nextLine(script), "put 1 01");
    EXPECT_EQ(input.in_avail(), 0) << "only part of the second has come";
    pipe.write("2\nget 1\nget");
    EXPECT_GT(input.in_avail(), 0) << "the second line is whole now";
    EXPECT_EQ(nextLine(script), "put 2 02");
    EXPECT_EQ(nextLine(script), "get 1");
    EXPECT_EQ(input.in_avail(), 0);
    pipe.write(" 2");
    pipe.closeWriter();
    EXPECT_GT(input.in_avail(), 0) << "at the end the last line is whole without its newline";
    EXPECT_EQ(nextLine(script), "get 2");
    EXPECT_EQ(input.in_avail(), -1) << "the end";
    std::string none;
    EXPECT_FALSE(std::getline(script, none));
}

TEST(GadrScriptInput, ALineReadWaitsForItsRest) {
    Pipe pipe;
    ScriptInput input(pipe.reader());
    std::istream script(&input);
    pipe.write("put 1 0");
    std::thread client([&pipe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pipe.write("1\n");
        pipe.closeWriter();
    });
    EXPECT_EQ(nextLine(script), "put 1 01");
    client.join();
}

// A person who leaves the run waiting is told once that it holds the file,
// however often it waits; a run that never waits that long says nothing.
TEST(GadrScriptInput, AWaitThatLastsIsToldOnce) {
    const struct {
        const char* what;
        std::chrono::milliseconds pause;
        int told;
    } cases[] = {
        {"two long waits", std::chrono::milliseconds(300), 1},
        {"input at hand", std::chrono::milliseconds(0), 0},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        int told = 0;
        ScriptInput input(pipe.reader(), std::chrono::milliseconds(c.pause.count() > 0 ? 30 : 60000),
                          [&told] { ++told; });
        std::istream script(&input);
        std::thread client([&pipe, &c] {
            for (const char* line : {"get 1\n", "get 2\n"}) {
                std::this_thread::sleep_for(c.pause);
                pipe.write(line);
            }
            pipe.closeWriter();
        });
        EXPECT_EQ(nextLine(script), "get 1") << c.what;
        EXPECT_EQ(nextLine(script), "get 2") << c.what;
        client.join();
        EXPECT_EQ(told, c.told) << c.what;
    }
}

}  // namespace
}  // namespace gadr::tool
