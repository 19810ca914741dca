#include "tests/support/UserProcess.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gadr::testing {

namespace {

// The child's own failure to become the user, as its report.
std::string becomeUser(const UserIds& user) {
    if (::setgroups(user.groups.size(), user.groups.data()) != 0) return std::string("setgroups: ") + strerror(errno);
    if (::setresgid(user.gid, user.gid, user.gid) != 0) return std::string("setresgid: ") + strerror(errno);
    if (::setresuid(user.uid, user.uid, user.uid) != 0) return std::string("setresuid: ") + strerror(errno);
    return "";
}

void writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<size_t>(put);
    }
}

}  // namespace

std::string rootOnlyReason() {
    return ::geteuid() == 0 ? "" : "needs root, to act as other users and give files to them";
}

bool StopRequest::requested() const {
    struct pollfd p = {fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

UserProcess::UserProcess(const UserIds& user, Body body) { start(&user, std::move(body)); }

UserProcess::UserProcess(Body body) { start(nullptr, std::move(body)); }

void UserProcess::start(const UserIds* user, Body body) {
    int report[2], stop[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stop) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(report[0]);
        ::close(stop[1]);
        std::string failure = user != nullptr ? becomeUser(*user) : "";
        if (failure.empty()) failure = body(StopRequest(stop[0]));
        writeAll(report[1], failure);
        _exit(0);
    }
    ::close(report[1]);
    ::close(stop[0]);
    if (pid_ < 0) {
        ::close(report[0]);
        ::close(stop[1]);
        result_ = std::string("fork: ") + strerror(errno);
        waited_ = true;
        return;
    }
    report_ = report[0];
    stop_ = stop[1];
}

UserProcess::~UserProcess() { (void)wait(); }

std::string UserProcess::wait() {
    if (waited_) return result_;
    waited_ = true;
    if (pid_ < 0) return result_ = "the child was not started";
    // A byte, not the end of the stream: children forked later hold copies
    // of this end. One that has ended takes no byte, and is no signal.
    (void)::send(stop_, "s", 1, MSG_NOSIGNAL);
    ::close(stop_);
    char buffer[512];
    for (;;) {
        ssize_t got = ::read(report_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result_.append(buffer, static_cast<size_t>(got));
    }
    ::close(report_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result_ += "the child died (wait status " + std::to_string(status) + ")";
    }
    return result_;
}

std::string runAsUser(const UserIds& user, const std::function<std::string()>& body) {
    UserProcess child(user, [&](const StopRequest&) { return body(); });
    return child.wait();
}

}  // namespace gadr::testing

#endif
