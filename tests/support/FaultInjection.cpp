#include "tests/support/FaultInjection.h"

namespace gadr::testing {

namespace {

constexpr unsigned kIoOperationKinds = 5;

}  // namespace

struct FaultInjectingOs::State {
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
        bool hit = count == failAt || (span == FaultSpan::FromThenOn && count > failAt);
        if (hit && !fired) firedOperation = operation;
        if (hit) fired = true;
        return hit;
    }
};

namespace {

using State = FaultInjectingOs::State;

class FaultyFile final : public File {
public:
    FaultyFile(std::unique_ptr<File> file, std::shared_ptr<State> state)
        : file_(std::move(file)), state_(std::move(state)) {}

    // The file it wraps, for the target that made it.
    static std::unique_ptr<File>& unwrap(std::unique_ptr<File>& file) { return static_cast<FaultyFile&>(*file).file_; }
    static File& inner(File& file) { return *static_cast<FaultyFile&>(file).file_; }

    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
        if (!state_->strikes(kIoRead)) return file_->read(offset, buf, n, got);
        got = 0;
        switch (state_->kind) {
            case FaultKind::Short:
                (void)file_->read(offset, buf, n / 2, got);
                break;
            case FaultKind::Fail:
            case FaultKind::Skip:
                break;
        }
        return osStatusOf(OsCondition::IoError);
    }

    OsStatus write(uint32_t offset, const void* buf, uint32_t n) override {
        if (!state_->strikes(kIoWrite)) return file_->write(offset, buf, n);
        switch (state_->kind) {
            case FaultKind::Short:
                (void)file_->write(offset, buf, n / 2);
                break;
            case FaultKind::Skip:
                return OsStatus();
            case FaultKind::Fail:
                break;
        }
        return osStatusOf(OsCondition::IoError);
    }

    OsStatus setEnd(uint32_t size) override {
        if (!state_->strikes(kIoSetEnd)) return file_->setEnd(size);
        return osStatusOf(OsCondition::IoError);
    }
    OsStatus size(uint64_t& size) override { return file_->size(size); }
    OsStatus links(uint32_t& count) override { return file_->links(count); }
    OsStatus flush() override {
        if (!state_->strikes(kIoFlush)) return file_->flush();
        return state_->kind == FaultKind::Skip ? OsStatus() : osStatusOf(OsCondition::IoError);
    }

private:
    std::unique_ptr<File> file_;
    std::shared_ptr<State> state_;
};

std::unique_ptr<File> wrap(std::unique_ptr<File> file, const std::shared_ptr<State>& state) {
    if (!file) return nullptr;
    return std::make_unique<FaultyFile>(std::move(file), state);
}

}  // namespace

FaultInjectingOs::FaultInjectingOs(Os& target) : ForwardingOs(target), state_(std::make_shared<State>()) {}

std::unique_ptr<File> FaultInjectingOs::openExisting(const char* path, FileAccess access, FileShare share,
                                                     OsStatus& status) {
    return wrap(ForwardingOs::openExisting(path, access, share, status), state_);
}

std::unique_ptr<File> FaultInjectingOs::createNew(const char* path, OsStatus& status) {
    if (state_->strikes(kIoName)) {
        status = osStatusOf(OsCondition::IoError);
        return nullptr;
    }
    return wrap(ForwardingOs::createNew(path, status), state_);
}

std::unique_ptr<File> FaultInjectingOs::createTemporary(const char* prefix, NewFileRights rights, char* name,
                                                        uint32_t nameSize, OsStatus& status) {
    if (state_->strikes(kIoName)) {
        status = osStatusOf(OsCondition::IoError);
        return nullptr;
    }
    return wrap(ForwardingOs::createTemporary(prefix, rights, name, nameSize, status), state_);
}

OsStatus FaultInjectingOs::giveIdentity(File& built, File& held) {
    if (state_->strikes(kIoName)) return osStatusOf(OsCondition::IoError);
    return ForwardingOs::giveIdentity(FaultyFile::inner(built), FaultyFile::inner(held));
}

// A fault gives the new file up unplaced, as a refusal of the system does;
// the file held is still held. The held file goes to the target unwrapped and
// comes back wrapped again unless the target let it go.
std::unique_ptr<File> FaultInjectingOs::putInPlace(std::unique_ptr<File> built, const char* temporary,
                                                   std::unique_ptr<File>& held, const char* path, OsStatus& status) {
    if (state_->strikes(kIoName)) {
        status = osStatusOf(OsCondition::IoError);
        return nullptr;
    }
    std::unique_ptr<File> inner = std::move(FaultyFile::unwrap(built));
    std::unique_ptr<File> heldInner = held ? std::move(FaultyFile::unwrap(held)) : nullptr;
    std::unique_ptr<File> placed = ForwardingOs::putInPlace(std::move(inner), temporary, heldInner, path, status);
    if (heldInner) {
        FaultyFile::unwrap(held) = std::move(heldInner);
    } else {
        held.reset();
    }
    return wrap(std::move(placed), state_);
}

OsStatus FaultInjectingOs::removeName(const char* path) {
    if (state_->strikes(kIoName)) return osStatusOf(OsCondition::IoError);
    return ForwardingOs::removeName(path);
}

OsStatus FaultInjectingOs::flushDirectory(const char* path) {
    if (!state_->strikes(kIoFlush)) return ForwardingOs::flushDirectory(path);
    return state_->kind == FaultKind::Skip ? OsStatus() : osStatusOf(OsCondition::IoError);
}

void FaultInjectingOs::failAt(uint32_t k, FaultKind kind, FaultSpan span, unsigned counted) {
    *state_ = State();
    state_->counted = counted;
    state_->failAt = k;
    state_->kind = kind;
    state_->span = span;
}

void FaultInjectingOs::resetCount(unsigned counted) {
    *state_ = State();
    state_->counted = counted;
}

uint32_t FaultInjectingOs::count() const { return state_->count; }

uint32_t FaultInjectingOs::count(IoOperation operation) const { return state_->byKind[State::kindIndex(operation)]; }

bool FaultInjectingOs::fired() const { return state_->fired; }

IoOperation FaultInjectingOs::firedOperation() const { return state_->firedOperation; }

}  // namespace gadr::testing
