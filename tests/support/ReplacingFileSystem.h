// The platform's file system, except that a system which does not keep rights as they
// are given is no reason for a commit to write in place: the new file keeps
// the private rights it was made with. Wine keeps rights as Unix mode bits
// (os/Win32FileSystem.cpp), so that there every commit writes in place, and the
// replace, its rename by handle and its retries would never run under the
// tests without this double.
#pragma once

#include "tests/support/ForwardingFileSystem.h"

namespace gadr::testing {

class ReplacingFileSystem : public ForwardingFileSystem {
public:
    OsStatus giveIdentity(File& built, File& held) override {
        OsStatus given = ForwardingFileSystem::giveIdentity(built, held);
        return given.unsupported() ? OsStatus() : given;
    }
};

}  // namespace gadr::testing
