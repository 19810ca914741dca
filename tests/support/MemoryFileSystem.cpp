#include "tests/support/MemoryFileSystem.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gadr::testing {

struct OpenMode {
    FileAccess access;
    FileShare share;
};

struct MemoryFileSystemOs::Node {
    Bytes content;
    std::vector<const OpenMode*> handles;
    std::shared_ptr<const uint32_t> capacity;
};

namespace {

bool writes(FileAccess access) { return access == FileAccess::ReadWrite; }

// Windows' rule: each side's sharing must cover the other side's access. The
// only sharing there is admits readers.
bool admits(FileShare share, FileAccess access) { return share == FileShare::Read && !writes(access); }

bool compatible(const OpenMode& held, const OpenMode& wanted) {
    return admits(held.share, wanted.access) && admits(wanted.share, held.access);
}

class MemoryFile final : public File {
public:
    MemoryFile(std::shared_ptr<MemoryFileSystemOs::Node> node, OpenMode mode) : node_(std::move(node)), mode_(mode) {
        node_->handles.push_back(&mode_);
    }
    ~MemoryFile() override {
        auto& handles = node_->handles;
        handles.erase(std::find(handles.begin(), handles.end(), &mode_));
    }

    uint32_t read(uint32_t offset, void* buf, uint32_t n) override {
        const Bytes& content = node_->content;
        if (offset >= content.size()) return 0;
        uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(n, content.size() - offset));
        std::memcpy(buf, content.data() + offset, got);
        return got;
    }

    uint32_t write(uint32_t offset, const void* buf, uint32_t n) override {
        if (!writes(mode_.access)) return 0;
        uint64_t room = offset >= *node_->capacity ? 0 : *node_->capacity - offset;
        uint32_t put = static_cast<uint32_t>(std::min<uint64_t>(n, room));
        if (put == 0) return 0;
        Bytes& content = node_->content;
        if (static_cast<uint64_t>(offset) + put > content.size()) content.resize(static_cast<size_t>(offset) + put);
        std::memcpy(content.data() + offset, buf, put);
        return put;
    }

    bool setEnd(uint32_t size) override {
        if (!writes(mode_.access) || size > *node_->capacity) return false;
        node_->content.resize(size);
        return true;
    }

    bool size(uint64_t& size) override {
        size = node_->content.size();
        return true;
    }

    bool flush() override { return true; }

private:
    std::shared_ptr<MemoryFileSystemOs::Node> node_;
    OpenMode mode_;
};

}  // namespace

MemoryFileSystemOs::MemoryFileSystemOs(Os& target)
    : ForwardingOs(target), capacity_(std::make_shared<uint32_t>(kDefaultCapacity)) {}

MemoryFileSystemOs::~MemoryFileSystemOs() = default;

std::unique_ptr<File> MemoryFileSystemOs::openExisting(const char* path, FileAccess access, FileShare share,
                                                       OpenStatus& status) {
    auto it = files_.find(path);
    if (it == files_.end()) {
        status = OpenStatus::NotFound;
        return nullptr;
    }
    OpenMode wanted{access, share};
    for (const OpenMode* held : it->second->handles) {
        if (!compatible(*held, wanted)) {
            status = OpenStatus::Failed;
            return nullptr;
        }
    }
    status = OpenStatus::Ok;
    return std::make_unique<MemoryFile>(it->second, wanted);
}

std::unique_ptr<File> MemoryFileSystemOs::createNew(const char* path) {
    if (files_.count(path) != 0) return nullptr;
    auto node = std::make_shared<Node>();
    node->capacity = capacity_;
    files_[path] = node;
    return std::make_unique<MemoryFile>(node, OpenMode{FileAccess::ReadWrite, FileShare::None});
}

void MemoryFileSystemOs::setFile(const std::string& path, const Bytes& content) {
    auto node = std::make_shared<Node>();
    node->content = content;
    node->capacity = capacity_;
    files_[path] = node;
}

void MemoryFileSystemOs::removeFile(const std::string& path) { files_.erase(path); }

bool MemoryFileSystemOs::hasFile(const std::string& path) const { return files_.count(path) != 0; }

Bytes MemoryFileSystemOs::fileBytes(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? Bytes() : it->second->content;
}

int MemoryFileSystemOs::openHandles(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? 0 : static_cast<int>(it->second->handles.size());
}

}  // namespace gadr::testing
