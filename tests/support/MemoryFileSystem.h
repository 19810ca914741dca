// A test double for the file calls of the seam: files live in memory, keyed by
// their path as given, and the share modes are enforced the way Windows does
// (an open must admit every handle already open, and be admitted by them), so
// a second writable store on a path fails to open it; a file that any handle
// holds is neither replaced nor removed. Its mutexes stay in the process.
//
// It also models what a power loss leaves. Each file keeps the bytes its last
// flush made durable and the writes and length changes made since; the names
// keep what the last directory flush made durable and the creations,
// replacements, links and removals made since (one directory: a flush of any
// directory flushes all names; a replacement is one change, as rename(2) is,
// while putting a file in place without replacing is a link and then the
// temporary's removal, two). With crash points recorded, the state is taken
// before every write, length change, flush and change of a name; crashImage
// then makes from such a point the files as a power loss there could leave
// them: a prefix of the unflushed name changes kept, and of each file's
// unflushed writes a random subset kept, each torn at 512-byte sectors (sector
// by sector kept or lost), and each length change kept or lost.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "os/FileSystem.h"
#include "tests/support/Bytes.h"

namespace gadr::testing {

class MemoryFileSystem : public FileSystem {
public:
    MemoryFileSystem();
    ~MemoryFileSystem() override;

    std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share, OsStatus& status) override;
    std::unique_ptr<File> createNew(const char* path, OsStatus& status) override;
    // Temporaries are named with a count in place of random digits: the
    // first one made ends in 000000000001.
    std::unique_ptr<File> createTemporary(const char* prefix, NewFileRights rights, char* name, uint32_t nameSize,
                                          OsStatus& status) override;
    OsStatus giveIdentity(File& built, File& held) override;
    std::unique_ptr<File> putInPlace(std::unique_ptr<File> built, const char* temporary, std::unique_ptr<File>& held,
                                     const char* path, OsStatus& status) override;
    OsStatus removeName(const char* path) override;
    OsStatus flushDirectory(const char* path) override;
    OsStatus listDirectory(const char* path, void (*visit)(const char* name, void* context), void* context) override;
    std::unique_ptr<OsMutex> createMutex() override;

    // What makes a file more than its bytes, as the store must keep it: its
    // owner (a name; "" for the writer itself) and its number of names. A
    // new file is the writer's, with one name; giveIdentity gives a file
    // another's owner unless that owner is refused.
    void setOwner(const std::string& path, const std::string& owner);
    std::string owner(const std::string& path) const;
    // giveIdentity refuses to give this owner ("": none is refused).
    void refuseOwner(const std::string& owner) { refusedOwner_ = owner; }
    // Which file the name leads to: the same value while it is the same file.
    const void* node(const std::string& path) const { return files_.at(path).get(); }
    void setLinks(const std::string& path, uint32_t links);
    // createTemporary refuses with this condition from now on (AccessDenied:
    // no right to make a file there; Unsupported: a system without a rename
    // by handle; NoSpace: a full disk), or no longer with none.
    void refuseTemporaries(std::optional<OsCondition> condition) { refusedTemporaries_ = condition; }
    // The name is a mount point: no file can be put in its place.
    void setMountPoint(const std::string& path) { mountPoint_ = path; }
    // The file system can put no file in place without replacing one.
    void refusePlacingWithoutReplacing(bool refuse) { refusesPlacing_ = refuse; }
    // Temporaries made so far.
    uint32_t temporariesMade() const { return temporaries_; }
    // Run inside putInPlace once the caller's hold is let go, before the new
    // file is put in place: another writer or opener coming in.
    std::function<void()> beforePlacing;

    // Puts a file in place (replacing any), or takes it away; open handles keep
    // the content they had. Both count as flushed.
    void setFile(const std::string& path, const Bytes& content);
    void dropFile(const std::string& path);
    bool hasFile(const std::string& path) const;
    // The file's content; empty when there is none.
    Bytes fileBytes(const std::string& path) const;
    // Handles open on the file.
    int openHandles(const std::string& path) const;
    // The paths of all files, in order.
    std::vector<std::string> paths() const;

    // No file may grow beyond this many bytes (a full disk): writes past it come
    // back short, setEnd past it fails. 64 MiB unless set.
    void setCapacity(uint32_t bytes) { *capacity_ = bytes; }
    static constexpr uint32_t kDefaultCapacity = 64u << 20;

    // One change that has not been flushed yet: a write, a length change.
    struct PendingChange {
        bool setsEnd;
        uint32_t offset;  // or the new length
        Bytes bytes;
    };
    struct FileState {
        Bytes durable;
        std::vector<PendingChange> pending;
    };
    // One change of a name: `node` linked under `path`, or the name removed;
    // a replacement also removes the name it came from, in the same step.
    struct NameChange {
        std::string path;
        int node;  // -1: removed
        std::string movedFrom;
    };
    // The state at one moment, enough to make any image a power loss would
    // leave.
    struct CrashPoint {
        std::map<std::string, int> durableNames;
        std::vector<NameChange> pendingNames;
        std::vector<FileState> nodes;
    };

    // Takes a crash point before every change from now on (or no longer).
    void recordCrashPoints(bool on);
    // Takes one now, also when none is being recorded: the moment after a
    // change, when whatever it left unflushed may still be lost.
    void takeCrashPoint();
    const std::vector<CrashPoint>& crashPoints() const { return crashPoints_; }
    void clearCrashPoints() { crashPoints_.clear(); }
    // The files a power loss at that point could leave, by path.
    static std::map<std::string, Bytes> crashImage(const CrashPoint& point, std::mt19937& random);
    // The files now, as if everything had been flushed: a crash point's view
    // after a clean run.
    std::map<std::string, Bytes> files() const;

    struct Node;

private:
    friend class MemoryFile;
    void noteChange();

    std::map<std::string, std::shared_ptr<Node>> files_;
    std::map<std::string, std::shared_ptr<Node>> durableNames_;
    struct PendingName {
        std::string path;
        std::shared_ptr<Node> node;
        std::string movedFrom;
    };
    std::vector<PendingName> pendingNames_;
    std::shared_ptr<uint32_t> capacity_;
    std::string refusedOwner_;
    std::optional<OsCondition> refusedTemporaries_;
    std::string mountPoint_;
    bool refusesPlacing_ = false;
    uint32_t temporaries_ = 0;
    bool recording_ = false;
    std::vector<CrashPoint> crashPoints_;
};

}  // namespace gadr::testing
