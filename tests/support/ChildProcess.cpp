/*
 * Starts the second process in the constructor and collects its exit status in wait, which the
 * destructor also calls. The flags started_ and waited_ make wait block at most once; later calls
 * return the stored status.
 */
#include "tests/support/ChildProcess.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace gadr::testing {

#if defined(_WIN32)

namespace {

// Quoted the way the C runtime splits a command line: backslashes before a
// quote and the quote itself escaped.
std::string quoted(const std::string& argument) {
    std::string out = "\"";
    // Backslashes are held back until the next character shows whether they stand before a quote.
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3 and then the quote; before other
        // characters the count is unchanged.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Doubled, since the closing quote follows and would otherwise be escaped.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

ChildProcess::ChildProcess(const char* flag, Entry, const std::vector<std::string>& arguments) {
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::string commandLine = quoted(program) + " " + quoted(flag);
    for (const std::string& argument : arguments) commandLine += " " + quoted(argument);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    started_ = true;
}

int ChildProcess::wait() {
    if (!started_ || waited_) return status_;
    // Set before waiting, so that the destructor does not close the handle a second time.
    waited_ = true;
    DWORD code = 0;
    if (WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &code)) {
        status_ = static_cast<int>(code);
    }
    CloseHandle(process_);
    return status_;
}

#else

ChildProcess::ChildProcess(const char*, Entry entry, const std::vector<std::string>& arguments) {
    // Copied because argv needs writable strings; argv[0] is the first argument here, not a
    // program name.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    pid_ = fork();
    // _exit skips the exit handlers and stream buffers that the child inherited from the test
    // program.
    if (pid_ == 0) _exit(entry(static_cast<int>(copies.size()), argv.data()));
    started_ = pid_ > 0;
}

int ChildProcess::wait() {
    if (!started_ || waited_) return status_;
    waited_ = true;
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) status_ = WEXITSTATUS(status);
    return status_;
}

#endif

ChildProcess::~ChildProcess() { wait(); }

}  // namespace gadr::testing
