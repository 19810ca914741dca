// Test double bases for the store's file system: a file system that forwards
// every call to another (by default the platform's own), so that a double
// overrides only the calls it cares about; and a file that forwards to the
// file under it, for a double that wraps the files it hands out. The one rule
// for such files is kept here: a file that a double made (its owner) goes
// to the double's target unwrapped, where the target takes files back
// (giveIdentity, putInPlace), and what the target hands back is wrapped
// again.
#pragma once

#include <memory>
#include <utility>

#include "os/FileSystem.h"

namespace gadr::testing {

class ForwardingFile : public File {
public:
    ForwardingFile(std::unique_ptr<File> file, const FileSystem& owner) : file_(std::move(file)), owner_(owner) {}

    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
        return file_->read(offset, buf, n, got);
    }
    OsStatus write(uint32_t offset, const void* buf, uint32_t n) override { return file_->write(offset, buf, n); }
    OsStatus setEnd(uint32_t size) override { return file_->setEnd(size); }
    OsStatus size(uint64_t& size) override { return file_->size(size); }
    OsStatus flush() override { return file_->flush(); }
    OsStatus links(uint32_t& count) override { return file_->links(count); }

    File& inner() { return *file_; }

    // The file under `file` when `owner` made it, else `file` itself.
    static std::unique_ptr<File>& underneath(std::unique_ptr<File>& file, const FileSystem& owner) {
        auto* forwarding = dynamic_cast<ForwardingFile*>(file.get());
        return forwarding != nullptr && &forwarding->owner_ == &owner ? forwarding->file_ : file;
    }
    static File& underneath(File& file, const FileSystem& owner) {
        auto* forwarding = dynamic_cast<ForwardingFile*>(&file);
        return forwarding != nullptr && &forwarding->owner_ == &owner ? *forwarding->file_ : file;
    }

private:
    std::unique_ptr<File> file_;
    const FileSystem& owner_;
};

class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& target = platformFileSystem()) : target_(target) {}

    std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                       OsStatus& status) override {
        return wrap(target_.openExisting(path, access, share, status));
    }
    std::unique_ptr<File> createNew(const char* path, OsStatus& status) override {
        return wrap(target_.createNew(path, status));
    }
    std::unique_ptr<File> createTemporary(const char* prefix, NewFileRights rights, char* name, uint32_t nameSize,
                                          OsStatus& status) override {
        return wrap(target_.createTemporary(prefix, rights, name, nameSize, status));
    }
    OsStatus giveIdentity(File& built, File& held) override {
        return target_.giveIdentity(ForwardingFile::underneath(built, *this), ForwardingFile::underneath(held, *this));
    }
    // The file held goes to the target unwrapped, and its wrapper is let go
    // with it when the target lets it go.
    std::unique_ptr<File> putInPlace(std::unique_ptr<File> built, const char* temporary, std::unique_ptr<File>& held,
                                     const char* path, OsStatus& status) override {
        std::unique_ptr<File> inner = std::move(ForwardingFile::underneath(built, *this));
        std::unique_ptr<File> none;
        std::unique_ptr<File>& heldInner = held ? ForwardingFile::underneath(held, *this) : none;
        std::unique_ptr<File> placed = target_.putInPlace(std::move(inner), temporary, heldInner, path, status);
        if (held && !heldInner) held.reset();
        return wrap(std::move(placed));
    }
    OsStatus removeName(const char* path) override { return target_.removeName(path); }
    OsStatus flushDirectory(const char* path) override { return target_.flushDirectory(path); }
    OsStatus listDirectory(const char* path, void (*visit)(const char* name, void* context), void* context) override {
        return target_.listDirectory(path, visit, context);
    }
    std::unique_ptr<OsMutex> createMutex() override { return target_.createMutex(); }

protected:
    // What a double hands out of a file its target made: the file itself,
    // unless the double wraps it (in a ForwardingFile owned by the double).
    virtual std::unique_ptr<File> wrap(std::unique_ptr<File> file) { return file; }

    FileSystem& target() { return target_; }

private:
    FileSystem& target_;
};

}  // namespace gadr::testing
