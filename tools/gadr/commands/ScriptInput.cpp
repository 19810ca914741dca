#include "tools/gadr/commands/ScriptInput.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace gadr::tool {

namespace {

// What one read asks for at most.
constexpr size_t kReadSize = 64 * 1024;

#if defined(_WIN32)

// A pipe has no handle to wait on: it is looked at this often.
constexpr DWORD kPipeLookMilliseconds = 20;

// Whether fd has input (or its end) ready within the time given. A console
// counts as having none without a wait, since what it holds may be a line
// still being typed, which a read would wait for; waited on, any input event
// of it ends the wait.
bool inputWithin(int fd, std::chrono::milliseconds wait) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR:
            return wait.count() > 0 && WaitForSingleObject(handle, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
        case FILE_TYPE_PIPE:
            for (auto deadline = std::chrono::steady_clock::now() + wait;;) {
                DWORD available = 0;
                // A pipe whose writer has gone fails here: its end is ready.
                if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) return true;
                if (std::chrono::steady_clock::now() >= deadline) return false;
                Sleep(kPipeLookMilliseconds);
            }
        default:
            return true;
    }
}

int readSome(int fd, char* into, size_t size) { return _read(fd, into, static_cast<unsigned>(size)); }

#else

bool inputWithin(int fd, std::chrono::milliseconds wait) {
    pollfd watched = {fd, POLLIN, 0};
    int found;
    do {
        found = ::poll(&watched, 1, static_cast<int>(wait.count()));
    } while (found < 0 && errno == EINTR);
    // A failed poll leaves the answer to the read.
    return found != 0;
}

int readSome(int fd, char* into, size_t size) {
    ssize_t got;
    do {
        got = ::read(fd, into, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

#endif

}  // namespace

ScriptInput::ScriptInput(int fd, std::chrono::milliseconds idleAfter, std::function<void()> idle)
    : fd_(fd), idleAfter_(idleAfter), idle_(std::move(idle)), buffer_(kReadSize) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

void ScriptInput::compact() {
    size_t read = static_cast<size_t>(gptr() - buffer_.data());
    if (read > 0) std::memmove(buffer_.data(), buffer_.data() + read, filled_ - read);
    filled_ -= read;
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

void ScriptInput::exposeLines() {
    char* start = buffer_.data();
    size_t whole = filled_;
    if (!ended_) {
        const char* lastNewline = nullptr;
        for (size_t i = filled_; i-- > 0;) {
            if (start[i] == '\n') {
                lastNewline = start + i;
                break;
            }
        }
        whole = lastNewline == nullptr ? 0 : static_cast<size_t>(lastNewline - start) + 1;
    }
    setg(start, gptr(), start + whole);
}

void ScriptInput::readMore() {
    size_t at = static_cast<size_t>(gptr() - eback());
    if (buffer_.size() < filled_ + kReadSize) buffer_.resize(filled_ + kReadSize);
    int got = readSome(fd_, buffer_.data() + filled_, kReadSize);
    // An error ends the script as its end does: what came before it runs.
    if (got <= 0) {
        ended_ = true;
    } else {
        filled_ += static_cast<size_t>(got);
    }
    setg(buffer_.data(), buffer_.data() + at, buffer_.data() + at);
    exposeLines();
}

bool ScriptInput::ready() { return ended_ || inputWithin(fd_, std::chrono::milliseconds(0)); }

void ScriptInput::waitForInput() {
    if (!idle_ || ended_) return;
    if (inputWithin(fd_, idleAfter_)) return;
    idle_();
    idle_ = nullptr;
}

ScriptInput::int_type ScriptInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    compact();
    for (;;) {
        exposeLines();
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (ended_) return traits_type::eof();
        waitForInput();
        readMore();
    }
}

std::streamsize ScriptInput::showmanyc() {
    compact();
    exposeLines();
    while (gptr() == egptr() && !ended_ && ready()) readMore();
    if (gptr() < egptr()) return egptr() - gptr();
    return ended_ ? -1 : 0;
}

}  // namespace gadr::tool
