// Another writer holding a file open without sharing, as the host's DMI service
// provider or a second publishing process would: on the Linux leg a child
// process holding the file's exclusive lock, on Windows a handle opened with no
// sharing (the Wine server enforces it between handles, as Windows does).
#pragma once

#include <string>

namespace gadr::testing {

class ExclusiveHold {
public:
    explicit ExclusiveHold(const std::string& path);
    ~ExclusiveHold();
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

    bool held() const { return held_; }

private:
    bool held_ = false;
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int child_ = -1;
    int release_ = -1;  // closing it lets the child go
#endif
};

// Whether nobody else holds the file: it can be opened for writing with no
// sharing right now.
bool canHoldExclusively(const std::string& path);

}  // namespace gadr::testing
