/*
 * Keeps one status line on standard error by going back to its start with \r and writing over it,
 * with shown_ carrying the line's length from one call to the next.
 */
#include "tools/gadr/output/Terminal.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace gadr::tool {

bool isTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

Progress::Progress(const char* command) : command_(command), enabled_(isTerminal(stderr)) {}

void Progress::show(const std::string& text) {
    if (!enabled_) return;
    std::string line = "gadr " + command_ + ": " + text;
    // Spaces cover what a longer line before left.
    std::string padding(line.size() < shown_ ? shown_ - line.size() : 0, ' ');
    std::fprintf(stderr, "\r%s%s", line.c_str(), padding.c_str());
    std::fflush(stderr);
    // The padding is not counted: after 30 characters then 20, ten spaces are written but 20 is
    // stored.
    shown_ = line.size();
}

void Progress::clear() {
    if (!enabled_ || shown_ == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
    std::fflush(stderr);
    shown_ = 0;
}

}  // namespace gadr::tool
