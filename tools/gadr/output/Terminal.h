// What the tool shows only to a person at a terminal: progress of long runs on
// standard error, one line rewritten in place, never written when standard
// error goes to a file or a pipe.
#pragma once

#include <cstdio>
#include <string>

namespace gadr::tool {

bool isTerminal(std::FILE* stream);

class Progress {
public:
    // Shows nothing unless standard error is a terminal.
    explicit Progress(const char* command);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Replaces the progress line with "gadr COMMAND: text".
    void show(const std::string& text);
    // Removes the progress line, before other output to the terminal and at the end.
    void clear();

private:
    std::string command_;
    bool enabled_;
    size_t shown_ = 0;
};

}  // namespace gadr::tool
