#include "bagfile/BagImage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gadr {

namespace {

constexpr uint64_t kLargestLength = 0xFFFFFFFFu;
// Bytes compared with the file at a time, to tell a commit that changes
// nothing.
constexpr uint32_t kCompareChunk = 4096;
// Room the content is given beyond the file's length when it is read, and the
// changes' room: a publishing call's growth and changes, a record and an index
// block or two, then need no memory beyond what the open took.
constexpr uint64_t kGrowthRoom = 4096;
constexpr uint32_t kChangesRoom = 64;
// The names earlier builds of the store wrote beside the bag file: its new
// file, the new file of a creation, and the journal.
constexpr const char* kEarlierNames[] = {".new", ".tmp", ".jnl"};

BagStatus outOfMemory() { return BagStatus(BagStatus::Code::OutOfMemory); }

// `path` with `suffix` appended, and room for `extra` characters more. Null
// when memory runs out.
TextBlock pathWithSuffix(const char* path, const char* suffix, size_t extra = 0) {
    size_t length = std::strlen(path);
    size_t suffixLength = std::strlen(suffix);
    TextBlock joined(new (std::nothrow) char[length + suffixLength + extra + 1]);
    if (!joined) return joined;
    std::memcpy(joined.get(), path, length);
    std::memcpy(joined.get() + length, suffix, suffixLength + 1);
    return joined;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Where the file name begins in a path.
size_t fileNameAt(const char* path) {
    size_t at = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (isSeparator(path[i])) at = i + 1;
    }
    return at;
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether `name` is one that a commit or a creation made beside the bag file
// named `bagName`, or one an earlier build did.
bool isLeftover(const char* name, const char* bagName) {
    size_t bagLength = std::strlen(bagName);
    if (std::strncmp(name, bagName, bagLength) != 0) return false;
    const char* rest = name + bagLength;
    for (const char* earlier : kEarlierNames) {
        if (std::strcmp(rest, earlier) == 0) return true;
    }
    size_t infixLength = std::strlen(BagImage::kTemporaryInfix);
    if (std::strncmp(rest, BagImage::kTemporaryInfix, infixLength) != 0) return false;
    const char* digits = rest + infixLength;
    for (uint32_t i = 0; i < kTemporaryNameDigits; ++i) {
        if (!isLowerHex(digits[i])) return false;
    }
    return digits[kTemporaryNameDigits] == '\0';
}

struct LeftoverSweep {
    FileSystem& fileSystem;
    const char* bagPath;
    size_t directoryLength;
};

void removeIfLeftover(const char* name, void* context) {
    const LeftoverSweep& sweep = *static_cast<const LeftoverSweep*>(context);
    if (!isLeftover(name, sweep.bagPath + sweep.directoryLength)) return;
    size_t nameLength = std::strlen(name);
    TextBlock path(new (std::nothrow) char[sweep.directoryLength + nameLength + 1]);
    if (!path) return;
    std::memcpy(path.get(), sweep.bagPath, sweep.directoryLength);
    std::memcpy(path.get() + sweep.directoryLength, name, nameLength + 1);
    (void)sweep.fileSystem.removeName(path.get());
}

// The cause a refusal to make a new file beside the bag file shows, or None
// when it is a failure of its own.
InPlaceCause causeOfRefusedTemporary(const OsStatus& status) {
    if (status.refusesNewFile()) return InPlaceCause::NoNewFile;
    if (status.unsupported()) return InPlaceCause::NoReplaceByHandle;
    return InPlaceCause::None;
}

}  // namespace

std::unique_ptr<BagImage> BagImage::read(FileSystem& fileSystem, std::unique_ptr<File> file, uint32_t length,
                                         BagStatus& status) {
    std::unique_ptr<BagImage> t(new (std::nothrow) BagImage(fileSystem));
    if (!t || (!t->reserveContent(uint64_t{length} + kGrowthRoom) && !t->reserveContent(length))) {
        status = outOfMemory();
        return nullptr;
    }
    uint32_t got = 0;
    OsStatus read = length == 0 ? OsStatus() : file->read(0, t->content_.get(), length, got);
    if (read.ok() && got != length) read = osStatusOf(OsCondition::IoError);
    if (!read.ok()) {
        status = BagStatus::systemFailed(BagStatus::Step::ReadFile, read);
        return nullptr;
    }
    t->file_ = std::move(file);
    t->length_ = length;
    t->fileLength_ = length;
    t->forgetChanges();
    // Without that room the changes take memory as they come.
    (void)t->reserveChanges(kChangesRoom, kGrowthRoom);
    status = BagStatus();
    return t;
}

std::unique_ptr<BagImage> BagImage::create(FileSystem& fileSystem, const char* bagPath, const uint8_t* content,
                                           uint32_t size, BagStatus& status) {
    std::unique_ptr<BagImage> t(new (std::nothrow) BagImage(fileSystem));
    if (!t || (!t->reserveContent(uint64_t{size} + kGrowthRoom) && !t->reserveContent(size))) {
        status = outOfMemory();
        return nullptr;
    }
    std::memcpy(t->content_.get(), content, size);
    t->length_ = size;
    TextBlock name = pathWithSuffix(bagPath, kTemporaryInfix, kTemporaryNameDigits);
    if (!name) {
        status = outOfMemory();
        return nullptr;
    }
    InPlaceCause cause = InPlaceCause::None;
    OsStatus why;
    std::unique_ptr<File> built = t->writeTemporary(bagPath, NewFileRights::Default, name.get(), status, cause, why);
    if (built) {
        std::unique_ptr<File> none;
        OsStatus placed;
        t->file_ = fileSystem.putInPlace(std::move(built), name.get(), none, bagPath, placed);
        if (!t->file_) {
            (void)fileSystem.removeName(name.get());
            if (!placed.unsupported()) {
                status = BagStatus::systemFailed(BagStatus::Step::PutInPlace, placed);
                return nullptr;
            }
            cause = InPlaceCause::NoPlacingWithoutReplacing;
            why = placed;
        }
    } else if (cause != InPlaceCause::NoReplaceByHandle) {
        return nullptr;
    }
    if (t->file_) {
        status = BagStatus();
    } else {
        status = t->createInPlace(bagPath, cause, why);
        if (!status.ok()) return nullptr;
    }
    t->fileLength_ = size;
    t->forgetChanges();
    (void)t->reserveChanges(kChangesRoom, kGrowthRoom);
    return t;
}

// Made where it is to stay and written there, as the store made its files
// before it put them in place: a crash in between leaves the file short.
BagStatus BagImage::createInPlace(const char* bagPath, InPlaceCause cause, const OsStatus& why) {
    OsStatus made;
    file_ = fs_.createNew(bagPath, made);
    if (!file_) return BagStatus::systemFailed(BagStatus::Step::CreateFile, made);
    OsStatus written = file_->write(0, content_.get(), length_);
    if (written.ok()) written = file_->flush();
    if (!written.ok()) {
        file_.reset();
        (void)fs_.removeName(bagPath);
        return BagStatus::systemFailed(BagStatus::Step::WriteInPlace, written);
    }
    return BagStatus::writtenInPlace(cause, why);
}

void BagImage::removeLeftovers(FileSystem& fileSystem, const char* bagPath) {
    LeftoverSweep sweep{fileSystem, bagPath, fileNameAt(bagPath)};
    (void)fileSystem.listDirectory(bagPath, removeIfLeftover, &sweep);
}

BagImage::~BagImage() = default;

// Room for `size` bytes of content; growth keeps a margin, so that a run of
// small writes past the end copies the content only now and then.
bool BagImage::reserveContent(uint64_t size) {
    if (size <= capacity_ && content_) return true;
    if (size > kLargestLength) return false;
    uint64_t capacity = std::min(kLargestLength, std::max(size, capacity_ + capacity_ / 2));
    if (capacity > SIZE_MAX / 2) return false;
    ByteBlock grown = allocateBytes(static_cast<size_t>(capacity));
    if (!grown) return false;
    if (length_ > 0) std::memcpy(grown.get(), content_.get(), length_);
    content_ = std::move(grown);
    capacity_ = capacity;
    return true;
}

// Room for one more change of `bytes` bytes.
bool BagImage::reserveChange(uint32_t bytes) { return reserveChanges(1, bytes); }

// Room for `count` more changes of `bytes` bytes in all.
bool BagImage::reserveChanges(uint32_t count, uint64_t bytes) {
    if (uint64_t{changeCount_} + count > changeCapacity_) {
        uint64_t capacity = std::max<uint64_t>(uint64_t{changeCount_} + count, uint64_t{changeCapacity_} * 2);
        if (capacity > UINT32_MAX) return false;
        std::unique_ptr<Change[]> grown = allocateArray<Change>(capacity);
        if (!grown) return false;
        std::copy(changes_.get(), changes_.get() + changeCount_, grown.get());
        changes_ = std::move(grown);
        changeCapacity_ = static_cast<uint32_t>(capacity);
    }
    uint64_t needed = changeBytesUsed_ + bytes;
    if (needed <= changeBytesCapacity_) return true;
    uint64_t capacity = std::max(needed, changeBytesCapacity_ * 2);
    if (capacity > SIZE_MAX / 2) return false;
    ByteBlock grown = allocateBytes(static_cast<size_t>(capacity));
    if (!grown) return false;
    if (changeBytesUsed_ > 0) std::memcpy(grown.get(), changeBytes_.get(), static_cast<size_t>(changeBytesUsed_));
    changeBytes_ = std::move(grown);
    changeBytesCapacity_ = capacity;
    return true;
}

// In the room reserved.
void BagImage::noteChange(uint32_t offset, const void* bytes, uint32_t n, bool setsLength) {
    changes_[changeCount_++] = Change{offset, n, changeBytesUsed_, setsLength};
    if (n > 0) std::memcpy(changeBytes_.get() + changeBytesUsed_, bytes, n);
    changeBytesUsed_ += n;
    uint32_t from = setsLength ? std::min(offset, fileLength_) : offset;
    uint32_t to = setsLength ? std::max(offset, fileLength_) : offset + n;
    if (changedFrom_ == changedTo_) {
        changedFrom_ = from;
        changedTo_ = to;
        return;
    }
    changedFrom_ = std::min(changedFrom_, from);
    changedTo_ = std::max(changedTo_, to);
}

// Within the capacity the change was first made in.
void BagImage::apply(const Change& c) {
    if (c.setsLength) {
        if (c.offset > length_) std::memset(content_.get() + length_, 0, c.offset - length_);
        length_ = c.offset;
        return;
    }
    if (c.offset > length_) std::memset(content_.get() + length_, 0, c.offset - length_);
    std::memcpy(content_.get() + c.offset, changeBytes_.get() + c.bytesAt, c.length);
    length_ = std::max(length_, c.offset + c.length);
}

void BagImage::forgetChanges() {
    changeCount_ = 0;
    changeBytesUsed_ = 0;
    changedFrom_ = changedTo_ = 0;
    savepoint();
}

bool BagImage::write(uint32_t offset, const void* bytes, uint32_t n) {
    uint64_t end = uint64_t{offset} + n;
    if (end > kLargestLength) return false;
    if (n == 0) return true;
    bool grows = end > length_;
    if (!grows && std::memcmp(content_.get() + offset, bytes, n) == 0) return true;
    if (!reserveContent(end) || !reserveChange(n)) return false;
    noteChange(offset, bytes, n, false);
    apply(changes_[changeCount_ - 1]);
    return true;
}

bool BagImage::setLength(uint32_t length) {
    if (length == length_) return true;
    if (!reserveContent(length) || !reserveChange(0)) return false;
    noteChange(length, nullptr, 0, true);
    apply(changes_[changeCount_ - 1]);
    return true;
}

void BagImage::savepoint() { mark_ = Mark{changeCount_, changeBytesUsed_, length_, changedFrom_, changedTo_}; }

// The file's bytes, then every change before the savepoint again: all of it
// within the capacity the image had when those changes were made.
OsStatus BagImage::rollBack() {
    if (changeCount_ == mark_.changes) return OsStatus();
    uint32_t got = 0;
    OsStatus read = fileLength_ == 0 ? OsStatus() : file_->read(0, content_.get(), fileLength_, got);
    if (read.ok() && got != fileLength_) read = osStatusOf(OsCondition::IoError);
    if (!read.ok()) {
        file_.reset();
        return read;
    }
    length_ = fileLength_;
    for (uint32_t i = 0; i < mark_.changes; ++i) apply(changes_[i]);
    changeCount_ = mark_.changes;
    changeBytesUsed_ = mark_.changeBytes;
    changedFrom_ = mark_.changedFrom;
    changedTo_ = mark_.changedTo;
    return OsStatus();
}

// Bytes changed and changed back are no change: the content is compared with
// the file where it may differ. A file that cannot be read counts as changed.
bool BagImage::differsFromFile() {
    if (length_ != fileLength_) return true;
    uint32_t to = std::min(changedTo_, length_);
    uint8_t bytes[kCompareChunk];
    for (uint32_t at = changedFrom_; at < to;) {
        uint32_t n = std::min(kCompareChunk, to - at);
        uint32_t got = 0;
        if (!file_->read(at, bytes, n, got).ok() || got != n || std::memcmp(bytes, content_.get() + at, n) != 0) {
            return true;
        }
        at += n;
    }
    return false;
}

// Steps 1 to 3 (2 for a private file only, which the caller does): the
// content written whole and flushed to a new file under `name`. A refusal
// that calls for writing in place instead sets `cause`, with the system's
// `why`; any other failure sets `status`. What cannot be written whole and
// flushed is removed again.
std::unique_ptr<File> BagImage::writeTemporary(const char* bagPath, NewFileRights rights, char* name, BagStatus& status,
                                               InPlaceCause& cause, OsStatus& why) {
    TextBlock prefix = pathWithSuffix(bagPath, kTemporaryInfix);
    if (!prefix) {
        status = outOfMemory();
        return nullptr;
    }
    size_t nameSize = std::strlen(prefix.get()) + kTemporaryNameDigits + 1;
    OsStatus made;
    std::unique_ptr<File> built =
        fs_.createTemporary(prefix.get(), rights, name, static_cast<uint32_t>(nameSize), made);
    if (!built) {
        cause = causeOfRefusedTemporary(made);
        why = made;
        status = BagStatus::systemFailed(BagStatus::Step::CreateTemporary, made);
        return nullptr;
    }
    if (rights == NewFileRights::Private && file_) {
        OsStatus given = fs_.giveIdentity(*built, *file_);
        if (!given.ok()) {
            built.reset();
            (void)fs_.removeName(name);
            cause = InPlaceCause::IdentityNotKept;
            why = given;
            status = BagStatus::systemFailed(BagStatus::Step::GiveIdentity, given);
            return nullptr;
        }
    }
    OsStatus written = length_ == 0 ? OsStatus() : built->write(0, content_.get(), length_);
    BagStatus::Step step = BagStatus::Step::WriteTemporary;
    if (written.ok()) {
        written = built->flush();
        step = BagStatus::Step::FlushTemporary;
    }
    if (!written.ok()) {
        built.reset();
        (void)fs_.removeName(name);
        status = BagStatus::systemFailed(step, written);
        return nullptr;
    }
    status = BagStatus();
    return built;
}

// The replace. When the file turns out not to be replaceable with itself
// kept, `cause` says why and the file is still held.
BagStatus BagImage::replace(const char* bagPath, InPlaceCause& cause, OsStatus& why) {
    TextBlock name = pathWithSuffix(bagPath, kTemporaryInfix, kTemporaryNameDigits);
    if (!name) return outOfMemory();
    BagStatus status;
    std::unique_ptr<File> built = writeTemporary(bagPath, NewFileRights::Private, name.get(), status, cause, why);
    if (!built) return status;
    OsStatus placed;
    std::unique_ptr<File> file = fs_.putInPlace(std::move(built), name.get(), file_, bagPath, placed);
    if (!file) {
        (void)fs_.removeName(name.get());
        if (placed.mountPoint() && file_) {
            cause = InPlaceCause::MountPoint;
            why = placed;
        }
        return BagStatus::systemFailed(BagStatus::Step::PutInPlace, placed);
    }
    file_ = std::move(file);
    fileLength_ = length_;
    forgetChanges();
    OsStatus flushed = fs_.flushDirectory(bagPath);
    if (!flushed.ok()) return BagStatus::systemFailed(BagStatus::Step::FlushDirectory, flushed);
    return BagStatus();
}

// Every change since the last commit, in order, each flushed: what the store's
// operations write when they write into the file as they go.
BagStatus BagImage::writeInPlace(InPlaceCause cause, const OsStatus& why) {
    for (uint32_t i = 0; i < changeCount_; ++i) {
        const Change& c = changes_[i];
        OsStatus written =
            c.setsLength ? file_->setEnd(c.offset) : file_->write(c.offset, changeBytes_.get() + c.bytesAt, c.length);
        if (written.ok()) written = file_->flush();
        if (!written.ok()) {
            file_.reset();
            return BagStatus::systemFailed(BagStatus::Step::WriteInPlace, written);
        }
    }
    fileLength_ = length_;
    forgetChanges();
    return BagStatus::writtenInPlace(cause, why);
}

BagStatus BagImage::commit(const char* bagPath) {
    if (!file_) return BagStatus(BagStatus::Code::NotOpen);
    if (changeCount_ == 0) return BagStatus();
    if (!differsFromFile()) {
        forgetChanges();
        return BagStatus();
    }
    InPlaceCause cause = InPlaceCause::None;
    OsStatus why;
    uint32_t names = 1;
    OsStatus counted = file_->links(names);
    if (counted.ok() && names > 1) cause = InPlaceCause::OtherLinks;
    if (cause == InPlaceCause::None) {
        BagStatus replaced = replace(bagPath, cause, why);
        if (cause == InPlaceCause::None) {
            if (!replaced.ok() && !replaced.fileChanged()) file_.reset();
            return replaced;
        }
    }
    return writeInPlace(cause, why);
}

}  // namespace gadr
