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

    uint32_t read(uint32_t offset, void* buf, uint32_t n) override {
        if (!state_->strikes(kIoRead)) return file_->read(offset, buf, n);
        return faultyTransfer(n, [&](uint32_t part) { return file_->read(offset, buf, part); });
    }

    uint32_t write(uint32_t offset, const void* buf, uint32_t n) override {
        if (!state_->strikes(kIoWrite)) return file_->write(offset, buf, n);
        return faultyTransfer(n, [&](uint32_t part) { return file_->write(offset, buf, part); });
    }

    bool setEnd(uint32_t size) override {
        if (!state_->strikes(kIoSetEnd)) return file_->setEnd(size);
        return state_->kind == FaultKind::Skip;
    }
    bool size(uint64_t& size) override { return file_->size(size); }
    bool flush() override {
        if (!state_->strikes(kIoFlush)) return file_->flush();
        return state_->kind == FaultKind::Skip;
    }

private:
    template <typename Transfer>
    uint32_t faultyTransfer(uint32_t n, Transfer transfer) {
        switch (state_->kind) {
            case FaultKind::Fail:
                return 0;
            case FaultKind::Short:
                return transfer(n / 2);
            case FaultKind::Skip:
                break;
        }
        return n;
    }

    std::unique_ptr<File> file_;
    std::shared_ptr<State> state_;
};

}  // namespace

FaultInjectingOs::FaultInjectingOs(Os& target) : ForwardingOs(target), state_(std::make_shared<State>()) {}

std::unique_ptr<File> FaultInjectingOs::openExisting(const char* path, FileAccess access, FileShare share,
                                                     OpenStatus& status) {
    std::unique_ptr<File> file = ForwardingOs::openExisting(path, access, share, status);
    if (!file) return nullptr;
    return std::make_unique<FaultyFile>(std::move(file), state_);
}

std::unique_ptr<File> FaultInjectingOs::createTemporary(const char* path) {
    std::unique_ptr<File> file = ForwardingOs::createTemporary(path);
    if (!file) return nullptr;
    return std::make_unique<FaultyFile>(std::move(file), state_);
}

bool FaultInjectingOs::linkInPlace(const char* temporary, const char* path) {
    if (!state_->strikes(kIoName)) return ForwardingOs::linkInPlace(temporary, path);
    return state_->kind == FaultKind::Skip;
}

bool FaultInjectingOs::removeFile(const char* path) {
    if (!state_->strikes(kIoName)) return ForwardingOs::removeFile(path);
    return state_->kind == FaultKind::Skip;
}

bool FaultInjectingOs::flushDirectory(const char* path) {
    if (!state_->strikes(kIoFlush)) return ForwardingOs::flushDirectory(path);
    return state_->kind == FaultKind::Skip;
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
