#include "tests/support/MemoryFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/support/InProcessMutex.h"

namespace gadr::testing {

namespace {

// The unit in which crashImage keeps or loses written data.
constexpr uint32_t kSectorSize = 512;

}  // namespace

struct OpenMode {
    FileAccess access;
    FileShare share;
};

struct MemoryFileSystem::Node {
    Bytes content;
    FileState state;  // content == durable with the pending changes applied
    std::vector<const OpenMode*> handles;
    std::shared_ptr<const uint32_t> capacity;
    std::string owner;
    uint32_t links = 1;
};

namespace {

bool writes(FileAccess access) { return access == FileAccess::ReadWrite; }

// Windows' rule: each side's sharing must cover the other side's access. The
// only sharing there is admits readers.
bool admits(FileShare share, FileAccess access) { return share == FileShare::Read && !writes(access); }

// Two readers that both share Read can coexist. A ReadWrite handle goes with no other, whatever it
// shares, because no sharing mode admits a writer.
bool compatible(const OpenMode& held, const OpenMode& wanted) {
    return admits(held.share, wanted.access) && admits(wanted.share, held.access);
}

void applyChange(Bytes& content, const MemoryFileSystem::PendingChange& change) {
    if (change.setsEnd) {
        content.resize(change.offset);
        return;
    }
    size_t end = static_cast<size_t>(change.offset) + change.bytes.size();
    if (end > content.size()) content.resize(end);
    std::copy(change.bytes.begin(), change.bytes.end(), content.begin() + change.offset);
}

}  // namespace

class MemoryFile final : public File {
public:
    MemoryFile(MemoryFileSystem& fs, std::shared_ptr<MemoryFileSystem::Node> node, OpenMode mode)
        : fs_(fs), node_(std::move(node)), mode_(mode) {
        node_->handles.push_back(&mode_);
    }
    ~MemoryFile() override {
        auto& handles = node_->handles;
        handles.erase(std::find(handles.begin(), handles.end(), &mode_));
    }

    std::shared_ptr<MemoryFileSystem::Node> node() const { return node_; }

    // Reading at or past the end succeeds with got = 0. In a 10-byte file, 4 bytes asked for at
    // offset 8 give got = 2.
    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
        const Bytes& content = node_->content;
        got = offset >= content.size() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(n, content.size() - offset));
        if (got > 0) std::memcpy(buf, content.data() + offset, got);
        return OsStatus();
    }

    OsStatus write(uint32_t offset, const void* buf, uint32_t n) override {
        if (!writes(mode_.access)) return osStatusOf(OsCondition::AccessDenied);
        uint64_t room = offset >= *node_->capacity ? 0 : *node_->capacity - offset;
        uint32_t put = static_cast<uint32_t>(std::min<uint64_t>(n, room));
        if (put > 0) {
            fs_.noteChange();
            const uint8_t* bytes = static_cast<const uint8_t*>(buf);
            MemoryFileSystem::PendingChange change{false, offset, Bytes(bytes, bytes + put)};
            applyChange(node_->content, change);
            node_->state.pending.push_back(std::move(change));
        }
        return put == n ? OsStatus() : osStatusOf(OsCondition::NoSpace);
    }

    OsStatus setEnd(uint32_t size) override {
        if (!writes(mode_.access)) return osStatusOf(OsCondition::AccessDenied);
        if (size > *node_->capacity) return osStatusOf(OsCondition::NoSpace);
        fs_.noteChange();
        MemoryFileSystem::PendingChange change{true, size, Bytes()};
        applyChange(node_->content, change);
        node_->state.pending.push_back(std::move(change));
        return OsStatus();
    }

    OsStatus size(uint64_t& size) override {
        size = node_->content.size();
        return OsStatus();
    }

    OsStatus links(uint32_t& count) override {
        count = node_->links;
        return OsStatus();
    }

    // Makes the content durable but not the name: a new file can still vanish in a crash until
    // flushDirectory. The snapshot comes first, while the pending changes can still be lost.
    OsStatus flush() override {
        fs_.noteChange();
        node_->state.durable = node_->content;
        node_->state.pending.clear();
        return OsStatus();
    }

private:
    MemoryFileSystem& fs_;
    std::shared_ptr<MemoryFileSystem::Node> node_;
    OpenMode mode_;
};

MemoryFileSystem::MemoryFileSystem() : capacity_(std::make_shared<uint32_t>(kDefaultCapacity)) {}

std::unique_ptr<OsMutex> MemoryFileSystem::createMutex() { return makeInProcessMutex(); }

MemoryFileSystem::~MemoryFileSystem() = default;

std::unique_ptr<File> MemoryFileSystem::openExisting(const char* path, FileAccess access, FileShare share,
                                                     OsStatus& status) {
    auto it = files_.find(path);
    if (it == files_.end()) {
        status = osStatusOf(OsCondition::NotFound);
        return nullptr;
    }
    OpenMode wanted{access, share};
    for (const OpenMode* held : it->second->handles) {
        if (!compatible(*held, wanted)) {
            status = osStatusOf(OsCondition::InUse);
            return nullptr;
        }
    }
    status = OsStatus();
    return std::make_unique<MemoryFile>(*this, it->second, wanted);
}

std::unique_ptr<File> MemoryFileSystem::createNew(const char* path, OsStatus& status) {
    if (files_.count(path) != 0) {
        status = osStatusOf(OsCondition::Exists);
        return nullptr;
    }
    noteChange();
    auto node = std::make_shared<Node>();
    node->capacity = capacity_;
    files_[path] = node;
    pendingNames_.push_back({path, node, ""});
    status = OsStatus();
    return std::make_unique<MemoryFile>(*this, node, OpenMode{FileAccess::ReadWrite, FileShare::None});
}

std::unique_ptr<File> MemoryFileSystem::createTemporary(const char* prefix, NewFileRights, char* name,
                                                        uint32_t nameSize, OsStatus& status) {
    if (refusedTemporaries_) {
        status = osStatusOf(*refusedTemporaries_);
        return nullptr;
    }
    for (;;) {
        char digits[kTemporaryNameDigits + 1];
        std::snprintf(digits, sizeof digits, "%012x", ++temporaries_);
        std::string made = std::string(prefix) + digits;
        if (made.size() + 1 > nameSize) {
            status = osStatusOf(OsCondition::IoError);
            return nullptr;
        }
        std::memcpy(name, made.c_str(), made.size() + 1);
        std::unique_ptr<File> file = createNew(name, status);
        if (file || !status.exists()) return file;
    }
}

OsStatus MemoryFileSystem::giveIdentity(File& built, File& held) {
    const Node& from = *static_cast<MemoryFile&>(held).node();
    if (!refusedOwner_.empty() && from.owner == refusedOwner_) return osStatusOf(OsCondition::NotPermitted);
    static_cast<MemoryFile&>(built).node()->owner = from.owner;
    return OsStatus();
}

// A file that another handle holds is not replaced, as on Windows; the
// caller's own hold is let go first, as Windows must.
std::unique_ptr<File> MemoryFileSystem::putInPlace(std::unique_ptr<File> built, const char* temporary,
                                                   std::unique_ptr<File>& held, const char* path, OsStatus& status) {
    std::shared_ptr<Node> node = static_cast<MemoryFile&>(*built).node();
    bool replacing = held != nullptr;
    auto from = files_.find(temporary);
    if (from == files_.end() || from->second != node) {
        status = osStatusOf(OsCondition::Exists);
        return nullptr;
    }
    if (replacing && path == mountPoint_) {
        status = osStatusOf(OsCondition::MountPoint);
        return nullptr;
    }
    if (!replacing && refusesPlacing_) {
        status = osStatusOf(OsCondition::Unsupported);
        return nullptr;
    }
    std::shared_ptr<Node> heldNode = replacing ? static_cast<MemoryFile&>(*held).node() : nullptr;
    held.reset();
    if (beforePlacing) beforePlacing();
    auto to = files_.find(path);
    if (replacing && to == files_.end()) {
        status = osStatusOf(OsCondition::NotFound);
        return nullptr;
    }
    if (!replacing && to != files_.end()) {
        status = osStatusOf(OsCondition::Exists);
        return nullptr;
    }
    if (replacing && !to->second->handles.empty()) {
        status = osStatusOf(OsCondition::InUse);
        return nullptr;
    }
    if (replacing && to->second != heldNode) {
        status = osStatusOf(OsCondition::Exists);
        return nullptr;
    }
    noteChange();
    files_.erase(from);
    files_[path] = node;
    if (replacing) {
        pendingNames_.push_back({path, node, temporary});
    } else {
        pendingNames_.push_back({path, node, ""});
        pendingNames_.push_back({temporary, nullptr, ""});
    }
    status = OsStatus();
    return built;
}

// As Windows has it: a file that a handle holds stays.
OsStatus MemoryFileSystem::removeName(const char* path) {
    auto it = files_.find(path);
    if (it == files_.end()) return OsStatus();
    if (!it->second->handles.empty()) return osStatusOf(OsCondition::InUse);
    noteChange();
    files_.erase(it);
    pendingNames_.push_back({path, nullptr, ""});
    return OsStatus();
}

OsStatus MemoryFileSystem::flushDirectory(const char*) {
    noteChange();
    durableNames_ = files_;
    pendingNames_.clear();
    return OsStatus();
}

namespace {

// Where the file name begins in a path.
size_t fileNameAt(const std::string& path) {
    size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

}  // namespace

OsStatus MemoryFileSystem::listDirectory(const char* path, void (*visit)(const char* name, void* context),
                                         void* context) {
    std::string directory(path, fileNameAt(path));
    std::vector<std::string> names;
    for (const auto& entry : files_) {
        size_t at = fileNameAt(entry.first);
        if (entry.first.compare(0, at, directory) == 0 && at == directory.size())
            names.push_back(entry.first.substr(at));
    }
    for (const std::string& name : names) visit(name.c_str(), context);
    return OsStatus();
}

void MemoryFileSystem::setOwner(const std::string& path, const std::string& owner) { files_.at(path)->owner = owner; }

std::string MemoryFileSystem::owner(const std::string& path) const { return files_.at(path)->owner; }

void MemoryFileSystem::setLinks(const std::string& path, uint32_t links) { files_.at(path)->links = links; }

void MemoryFileSystem::setFile(const std::string& path, const Bytes& content) {
    auto node = std::make_shared<Node>();
    node->content = content;
    node->state.durable = content;
    node->capacity = capacity_;
    files_[path] = node;
    durableNames_[path] = node;
}

void MemoryFileSystem::dropFile(const std::string& path) {
    files_.erase(path);
    durableNames_.erase(path);
}

bool MemoryFileSystem::hasFile(const std::string& path) const { return files_.count(path) != 0; }

Bytes MemoryFileSystem::fileBytes(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? Bytes() : it->second->content;
}

int MemoryFileSystem::openHandles(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? 0 : static_cast<int>(it->second->handles.size());
}

std::vector<std::string> MemoryFileSystem::paths() const {
    std::vector<std::string> result;
    for (const auto& entry : files_) result.push_back(entry.first);
    return result;
}

std::map<std::string, Bytes> MemoryFileSystem::files() const {
    std::map<std::string, Bytes> result;
    for (const auto& [path, node] : files_) result[path] = node->content;
    return result;
}

void MemoryFileSystem::recordCrashPoints(bool on) { recording_ = on; }

void MemoryFileSystem::noteChange() {
    if (recording_) takeCrashPoint();
}

void MemoryFileSystem::takeCrashPoint() {
    CrashPoint point;
    std::map<const Node*, int> numbers;
    auto number = [&](const std::shared_ptr<Node>& node) {
        if (!node) return -1;
        auto found = numbers.find(node.get());
        if (found != numbers.end()) return found->second;
        int n = static_cast<int>(point.nodes.size());
        numbers[node.get()] = n;
        point.nodes.push_back(node->state);
        return n;
    };
    for (const auto& [path, node] : durableNames_) point.durableNames[path] = number(node);
    for (const PendingName& name : pendingNames_) {
        point.pendingNames.push_back({name.path, number(name.node), name.movedFrom});
    }
    crashPoints_.push_back(std::move(point));
}

std::map<std::string, Bytes> MemoryFileSystem::crashImage(const CrashPoint& point, std::mt19937& random) {
    auto chance = [&random]() { return std::uniform_int_distribution<int>(0, 1)(random) == 1; };
    std::map<std::string, int> names = point.durableNames;
    size_t kept = std::uniform_int_distribution<size_t>(0, point.pendingNames.size())(random);
    for (size_t i = 0; i < kept; ++i) {
        const NameChange& change = point.pendingNames[i];
        if (change.node < 0) {
            names.erase(change.path);
        } else {
            names[change.path] = change.node;
        }
        if (!change.movedFrom.empty()) names.erase(change.movedFrom);
    }
    std::map<std::string, Bytes> image;
    for (const auto& [path, node] : names) {
        const FileState& state = point.nodes[static_cast<size_t>(node)];
        Bytes content = state.durable;
        for (const PendingChange& change : state.pending) {
            if (change.setsEnd) {
                if (chance()) applyChange(content, change);
                continue;
            }
            for (uint32_t at = 0; at < change.bytes.size();) {
                uint32_t offset = change.offset + at;
                uint32_t piece = std::min<uint32_t>(kSectorSize - offset % kSectorSize,
                                                    static_cast<uint32_t>(change.bytes.size()) - at);
                if (chance()) {
                    applyChange(content,
                                PendingChange{false, offset,
                                              Bytes(change.bytes.begin() + at, change.bytes.begin() + at + piece)});
                }
                at += piece;
            }
        }
        image[path] = std::move(content);
    }
    return image;
}

}  // namespace gadr::testing
