#include "tests/support/FaultInjection.h"

namespace gadr::testing {

namespace {

// Size of State::byKind. The results of kindIndex must stay below it, so a new kind of operation
// means changing both.
constexpr unsigned kIoOperationKinds = 5;

}  // namespace

struct FaultInjectingFileSystem::State {
    unsigned counted = kAnyIo;
    uint32_t count = 0;
    uint32_t failAt = 0;  // 0: nothing armed
    FaultKind kind = FaultKind::Fail;
    FaultSpan span = FaultSpan::Once;
    bool fired = false;
    IoOperation firedOperation = kIoRead;
    uint32_t byKind[kIoOperationKinds] = {};

    static unsigned kindIndex(IoOperation operation) {
        switch (operation) {
            case kIoRead:
                return 0;
            case kIoWrite:
                return 1;
            case kIoFlush:
                return 2;
            case kIoSetEnd:
                return 3;
            default:
                return 4;
        }
    }

    // Counts one operation; true when it is to fail.
    bool strikes(IoOperation operation) {
        ++byKind[kindIndex(operation)];
        if ((counted & operation) == 0) return false;
        ++count;
        if (failAt == 0) return false;
        // With failAt 3, Once hits the third counted operation alone, so a retry gets through;
        // FromThenOn hits the third, the fourth and all later ones.
        bool hit = count == failAt || (span == FaultSpan::FromThenOn && count > failAt);
        // Tested before fired is set, so that later hits do not overwrite the kind of the first.
        if (hit && !fired) firedOperation = operation;
        if (hit) fired = true;
        return hit;
    }
};

namespace {

using State = FaultInjectingFileSystem::State;

class FaultyFile final : public ForwardingFile {
public:
    FaultyFile(std::unique_ptr<File> file, const FileSystem& owner, std::shared_ptr<State> state)
        : ForwardingFile(std::move(file), owner), state_(std::move(state)) {}

    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
        if (!state_->strikes(kIoRead)) return inner().read(offset, buf, n, got);
        got = 0;
        switch (state_->kind) {
            case FaultKind::Short:
                (void)inner().read(offset, buf, n / 2, got);
                break;
            case FaultKind::Fail:
            case FaultKind::Skip:
                break;
        }
        return osStatusOf(OsCondition::IoError);
    }

    OsStatus write(uint32_t offset, const void* buf, uint32_t n) override {
        if (!state_->strikes(kIoWrite)) return inner().write(offset, buf, n);
        switch (state_->kind) {
            case FaultKind::Short:
                (void)inner().write(offset, buf, n / 2);
                break;
            case FaultKind::Skip:
                return OsStatus();
            case FaultKind::Fail:
                break;
        }
        return osStatusOf(OsCondition::IoError);
    }

    OsStatus setEnd(uint32_t size) override {
        if (!state_->strikes(kIoSetEnd)) return inner().setEnd(size);
        return osStatusOf(OsCondition::IoError);
    }
    OsStatus flush() override {
        if (!state_->strikes(kIoFlush)) return inner().flush();
        return state_->kind == FaultKind::Skip ? OsStatus() : osStatusOf(OsCondition::IoError);
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& target)
    : ForwardingFileSystem(target), state_(std::make_shared<State>()) {}

std::unique_ptr<File> FaultInjectingFileSystem::wrap(std::unique_ptr<File> file) {
    if (!file) return nullptr;
    return std::make_unique<FaultyFile>(std::move(file), *this, state_);
}

std::unique_ptr<File> FaultInjectingFileSystem::createNew(const char* path, OsStatus& status) {
    if (state_->strikes(kIoName)) {
        status = osStatusOf(OsCondition::IoError);
        return nullptr;
    }
    return ForwardingFileSystem::createNew(path, status);
}

std::unique_ptr<File> FaultInjectingFileSystem::createTemporary(const char* prefix, NewFileRights rights, char* name,
                                                                uint32_t nameSize, OsStatus& status) {
    if (state_->strikes(kIoName)) {
        status = osStatusOf(OsCondition::IoError);
        return nullptr;
    }
    return ForwardingFileSystem::createTemporary(prefix, rights, name, nameSize, status);
}

OsStatus FaultInjectingFileSystem::giveIdentity(File& built, File& held) {
    if (state_->strikes(kIoName)) return osStatusOf(OsCondition::IoError);
    return ForwardingFileSystem::giveIdentity(built, held);
}

// A fault gives the new file up unplaced, as a refusal of the system does;
// the file held is still held.
std::unique_ptr<File> FaultInjectingFileSystem::putInPlace(std::unique_ptr<File> built, const char* temporary,
                                                           std::unique_ptr<File>& held, const char* path,
                                                           OsStatus& status) {
    if (state_->strikes(kIoName)) {
        status = osStatusOf(OsCondition::IoError);
        return nullptr;
    }
    return ForwardingFileSystem::putInPlace(std::move(built), temporary, held, path, status);
}

OsStatus FaultInjectingFileSystem::removeName(const char* path) {
    if (state_->strikes(kIoName)) return osStatusOf(OsCondition::IoError);
    return ForwardingFileSystem::removeName(path);
}

OsStatus FaultInjectingFileSystem::flushDirectory(const char* path) {
    if (!state_->strikes(kIoFlush)) return ForwardingFileSystem::flushDirectory(path);
    return state_->kind == FaultKind::Skip ? OsStatus() : osStatusOf(OsCondition::IoError);
}

void FaultInjectingFileSystem::failAt(uint32_t k, FaultKind kind, FaultSpan span, unsigned counted) {
    *state_ = State();
    state_->counted = counted;
    state_->failAt = k;
    state_->kind = kind;
    state_->span = span;
}

void FaultInjectingFileSystem::resetCount(unsigned counted) {
    *state_ = State();
    state_->counted = counted;
}

uint32_t FaultInjectingFileSystem::count() const { return state_->count; }

uint32_t FaultInjectingFileSystem::count(IoOperation operation) const {
    return state_->byKind[State::kindIndex(operation)];
}

bool FaultInjectingFileSystem::fired() const { return state_->fired; }

IoOperation FaultInjectingFileSystem::firedOperation() const { return state_->firedOperation; }

}  // namespace gadr::testing
