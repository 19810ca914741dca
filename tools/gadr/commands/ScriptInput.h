// Standard input as "gadr bag run" reads its op script: a stream buffer over a
// file descriptor whose get area holds only whole lines, so that in_avail() > 0
// says that a whole line is at hand, and a line still arriving is never taken
// for one. Asked for more (showmanyc), it takes what the system has ready
// without waiting; only underflow waits, for the rest of a line or the end.
#pragma once

#include <chrono>
#include <functional>
#include <streambuf>
#include <vector>

namespace gadr::tool {

class ScriptInput final : public std::streambuf {
public:
    // Reads fd (not owned). When a wait for input has lasted `idleAfter`, the
    // first one to is told with idle() once.
    explicit ScriptInput(int fd, std::chrono::milliseconds idleAfter = {}, std::function<void()> idle = {});

protected:
    int_type underflow() override;
    std::streamsize showmanyc() override;

private:
    // Moves what is not read yet to the front of the buffer.
    void compact();
    // Makes the whole lines in the buffer (everything, at the end) the get area.
    void exposeLines();
    // Appends what one read of fd gives; marks the end when it gives nothing.
    void readMore();
    // Whether a read of fd would give something (or the end) without waiting.
    bool ready();
    // Waits for input, telling idle() once when the wait lasts.
    void waitForInput();

    int fd_;
    std::chrono::milliseconds idleAfter_;
    std::function<void()> idle_;
    std::vector<char> buffer_;
    // The bytes read into buffer_ so far, whole lines and the start of one.
    size_t filled_ = 0;
    bool ended_ = false;
};

}  // namespace gadr::tool
