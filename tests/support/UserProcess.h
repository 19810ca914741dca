// A forked child that runs part of a test as another user (the Linux leg): it
// takes the user's ids and groups, none of root's, before it runs anything, so
// the system judges what it does as it judges that user. What it reports comes
// back as text; a child told to stop finds out by asking. Only root can start
// one as another user: the tests that need one skip elsewhere, with
// rootOnlyReason() saying why.
#pragma once

#if !defined(_WIN32)

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace gadr::testing {

// Ids for users that have no entry in the password file: the system checks
// ids, not names. The service account is the system's nobody.
constexpr uid_t kServiceUser = 65534;
constexpr gid_t kServiceGroup = 65534;
constexpr uid_t kOtherUser = 4242;
constexpr gid_t kOtherGroup = 4242;
constexpr gid_t kSharedGroup = 4243;

struct UserIds {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;  // supplementary
};

// Empty when this process may start a UserProcess, else why not, for a skip.
std::string rootOnlyReason();

// Whether the parent asked the child to stop.
class StopRequest {
public:
    explicit StopRequest(int fd) : fd_(fd) {}
    bool requested() const;

private:
    int fd_;
};

class UserProcess {
public:
    // Returns what went wrong, or nothing when all went as it should.
    using Body = std::function<std::string(const StopRequest& stop)>;

    UserProcess(const UserIds& user, Body body);
    // The child as this process's user.
    explicit UserProcess(Body body);
    ~UserProcess();
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;

    // Asks the child to stop (one that runs to its own end need not ask),
    // and waits for it: its report, or why it gave none (it could not become
    // the user, was not started, or died).
    std::string wait();

private:
    void start(const UserIds* user, Body body);

    int pid_ = -1;
    int report_ = -1;  // the child's report, to its end
    int stop_ = -1;    // a byte written asks the child to stop
    bool waited_ = false;
    std::string result_;
};

// Runs `body` as the user in a child and waits: its report.
std::string runAsUser(const UserIds& user, const std::function<std::string()>& body);

}  // namespace gadr::testing

#endif
