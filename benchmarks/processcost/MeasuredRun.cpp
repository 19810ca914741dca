#include "benchmarks/processcost/MeasuredRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace gadr::processcost {

namespace {

double nowMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

double microseconds(const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; }

// The process has ended but is not reaped yet, so its accounting is still
// there to read, the bytes of every thread and child it waited for included.
uint64_t bytesWrittenBy(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "wchar:") return value;
    }
    return 0;
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

// The file actions of a spawn, released with it.
class StandardStreams {
public:
    explicit StandardStreams(const Invocation& run) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, 0, run.input.empty() ? "/dev/null" : run.input.c_str(), O_RDONLY,
                                         0);
        posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, 2, run.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    ~StandardStreams() { posix_spawn_file_actions_destroy(&actions_); }
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

bool runMeasured(const Invocation& run, RunCost& cost, std::string& problem) {
    std::vector<char*> arguments = pointers(run.arguments);
    std::vector<char*> environment = pointers(run.environment);
    StandardStreams streams(run);
    pid_t pid = 0;
    double started = nowMicroseconds();
    int spawned = posix_spawn(&pid, arguments[0], streams.actions(), nullptr, arguments.data(), environment.data());
    if (spawned != 0) {
        problem = "cannot start " + run.arguments[0] + ": " + std::strerror(spawned);
        return false;
    }
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    cost.wallMicroseconds = nowMicroseconds() - started;
    cost.bytesWritten = bytesWrittenBy(pid);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    cost.cpuMicroseconds = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    problem = run.arguments[0] + (WIFEXITED(status) ? " exited with status " + std::to_string(WEXITSTATUS(status))
                                                    : " was ended by signal " + std::to_string(WTERMSIG(status)));
    return false;
}

}  // namespace gadr::processcost
