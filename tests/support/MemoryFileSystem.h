// A test double for the file calls of the seam: files live in memory, keyed by
// their path as given, and the share modes are enforced the way Windows does
// (an open must admit every handle already open, and be admitted by them), so
// a second writable store on a path fails to open it. Everything else is
// forwarded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tests/support/Bytes.h"
#include "tests/support/ForwardingOs.h"

namespace gadr::testing {

class MemoryFileSystemOs : public ForwardingOs {
public:
    explicit MemoryFileSystemOs(Os& target = platformOs());
    ~MemoryFileSystemOs() override;

    std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                       OpenStatus& status) override;
    std::unique_ptr<File> createNew(const char* path) override;

    // Puts a file in place (replacing any), or takes it away; open handles keep
    // the content they had.
    void setFile(const std::string& path, const Bytes& content);
    void removeFile(const std::string& path);
    bool hasFile(const std::string& path) const;
    // The file's content; empty when there is none.
    Bytes fileBytes(const std::string& path) const;
    // Handles open on the file.
    int openHandles(const std::string& path) const;

    // No file may grow beyond this many bytes (a full disk): writes past it come
    // back short, setEnd past it fails. 64 MiB unless set.
    void setCapacity(uint32_t bytes) { *capacity_ = bytes; }
    static constexpr uint32_t kDefaultCapacity = 64u << 20;

    struct Node;

private:
    std::map<std::string, std::shared_ptr<Node>> files_;
    std::shared_ptr<uint32_t> capacity_;
};

}  // namespace gadr::testing
