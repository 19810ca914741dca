// The store keeps its index in memory and finds records, free extents and empty
// slots without walking the chain; the file must stay byte for byte what the
// plain linear searches make. A small reference below does everything the
// plain way, on the file's bytes, and long random op scripts run through both;
// after every op, committed, the files and the answers must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/unit/BagFileFixture.h"

namespace gadr::testing {
namespace {

using namespace bagformat;

constexpr char kPath[] = "TRDXDMI.BAG";
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kRemovalsPerCompaction = 100;

// The linear store on a file image: every search walks the chain from its
// first block and takes the first entry that matches.
class LinearReference {
public:
    explicit LinearReference(uint32_t entriesPerBlock) : entries_(entriesPerBlock) {
        blockSize_ = blockSizeFor(entries_);
        file_.assign(kHeaderSize, 0);
        putHeader(file_.data(), BagFileHeader{kDmiMagic, kSignature, entries_, kHeaderSize});
        initBlock(kHeaderSize);
    }
    // On a file that exists already.
    explicit LinearReference(const Bytes& file)
        : entries_(getHeader(file.data()).entriesPerBlock), blockSize_(blockSizeFor(entries_)), file_(file) {}

    const Bytes& file() const { return file_; }

    // A store made anew on the file: the count of removals starts again, and
    // construction compacts.
    void reopen() {
        removals_ = 0;
        (void)compact();
    }

    bool exists(uint32_t key) const { return key != kFreeKey && findRecord(key) != kNone; }

    std::optional<Bytes> read(uint32_t key) const {
        uint32_t at = key == kFreeKey ? kNone : findRecord(key);
        if (at == kNone) return std::nullopt;
        IndexEntry e = entry(at);
        return Bytes(file_.begin() + e.dataOffset, file_.begin() + e.dataOffset + e.size);
    }

    // A key that another writer filed more than once is freed whole, every
    // record of it, one after another in chain order: were only the first
    // freed, the next would be found in its place, so that the key outlived its
    // removal and a write whose entry landed after that record read back the
    // record's old bytes. Freeing them all is one removal for the count.
    bool remove(uint32_t key) {
        if (!exists(key)) return false;
        for (uint32_t at; (at = findRecord(key)) != kNone;) {
            IndexEntry e = entry(at);
            e.key = kFreeKey;
            if (e.size > 0 && uint64_t(e.dataOffset) + e.size > file_.size()) e = kEmptySlot;
            setEntry(at, e);
        }
        if (++removals_ == kRemovalsPerCompaction) {
            removals_ = 0;
            (void)compact();
        }
        return true;
    }

    void write(uint32_t key, const Bytes& data) {
        uint32_t n = static_cast<uint32_t>(data.size());
        remove(key);
        uint32_t reserved = allocate(n);
        uint32_t slot = findFirst([](const IndexEntry& e) { return e.isEmptySlot(); });
        if (slot == kNone) {
            uint32_t added = allocate(blockSize_);
            initBlock(added);
            std::vector<uint32_t> blocks = chain();
            putNextBlockOffset(file_.data() + blocks.back(), added);
            slot = static_cast<uint32_t>(blocks.size() * entries_);
        }
        setEntry(slot, IndexEntry{key, reserved, n});
        std::copy(data.begin(), data.end(), file_.begin() + reserved);
    }

    void compact() {
        std::vector<uint32_t> blocks = chain();
        std::vector<IndexEntry> s;
        for (uint32_t offset : blocks) {
            for (uint32_t m = 0; m < entries_; ++m) s.push_back(getEntry(entryAt(file_.data() + offset, m)));
        }
        std::vector<uint32_t> next;
        for (uint32_t offset : blocks) next.push_back(getNextBlockOffset(file_.data() + offset));

        std::vector<bool> unusable;
        for (uint32_t x = 0; x < s.size(); ++x) unusable.push_back(!usable(x));
        for (uint32_t x = 0; x < s.size(); ++x) {
            if (s[x].isFreeExtent() && unusable[x]) s[x] = kEmptySlot;
        }
        uint32_t kept = static_cast<uint32_t>(blocks.size());
        uint32_t empties = 0;
        for (IndexEntry& e : s) {
            if (!(e.key == kFreeKey && e.size == 0) || ++empties < entries_ + 1) continue;
            empties = 0;
            --kept;
            e = IndexEntry{kFreeKey, next[kept - 1], blockSize_};
            next[kept - 1] = kNoOffset;
        }
        heapSort(s);
        std::optional<size_t> last;
        for (size_t x = 0; x < s.size(); ++x) {
            if (!s[x].isFreeExtent() || s[x].size == 0) continue;
            if (last && uint64_t(s[*last].dataOffset) + s[*last].size == s[x].dataOffset) {
                s[*last].size += s[x].size;
                s[x] = kEmptySlot;
            } else {
                last = x;
            }
        }
        uint32_t end = static_cast<uint32_t>(file_.size());
        uint64_t inUse = kHeaderSize;
        for (uint32_t l = 0; l < kept; ++l) inUse = std::max<uint64_t>(inUse, blocks[l] + blockSize_);
        for (const IndexEntry& e : s) {
            if (e.isRecord() && e.size > 0 && e.dataOffset < end) {
                inUse = std::max<uint64_t>(inUse, std::min<uint64_t>(uint64_t(e.dataOffset) + e.size, end));
            }
        }
        bool trim = last && uint64_t(s[*last].dataOffset) + s[*last].size == end && s[*last].dataOffset >= inUse;
        uint32_t newEnd = trim ? s[*last].dataOffset : end;
        if (trim) s[*last] = kEmptySlot;
        for (uint32_t l = 0; l < kept; ++l) {
            putNextBlockOffset(file_.data() + blocks[l], next[l]);
            for (uint32_t m = 0; m < entries_; ++m) putEntry(entryAt(file_.data() + blocks[l], m), s[l * entries_ + m]);
        }
        file_.resize(newEnd);
    }

private:
    std::vector<uint32_t> chain() const {
        std::vector<uint32_t> blocks;
        for (uint32_t at = getHeader(file_.data()).firstBlockOffset; at != kNoOffset;
             at = getNextBlockOffset(file_.data() + at)) {
            blocks.push_back(at);
        }
        return blocks;
    }

    uint8_t* entryBytes(uint32_t x) { return entryAt(file_.data() + chain()[x / entries_], x % entries_); }
    IndexEntry entry(uint32_t x) const { return getEntry(entryAt(file_.data() + chain()[x / entries_], x % entries_)); }
    void setEntry(uint32_t x, const IndexEntry& e) { putEntry(entryBytes(x), e); }

    template <typename Match>
    uint32_t findFirst(Match match) const {
        std::vector<uint32_t> blocks = chain();
        for (uint32_t l = 0; l < blocks.size(); ++l) {
            for (uint32_t m = 0; m < entries_; ++m) {
                if (match(getEntry(entryAt(file_.data() + blocks[l], m)))) return l * entries_ + m;
            }
        }
        return kNone;
    }

    uint32_t findRecord(uint32_t key) const {
        return findFirst([key](const IndexEntry& e) { return e.key == key && e.dataOffset != kNoOffset; });
    }

    // An extent of some bytes is usable when the file holds them and nothing
    // else does: neither the header, nor a block, nor another extent.
    bool usable(uint32_t x) const {
        std::vector<uint32_t> blocks = chain();
        auto at = [&](uint32_t y) { return getEntry(entryAt(file_.data() + blocks[y / entries_], y % entries_)); };
        IndexEntry e = at(x);
        if (e.size == 0) return true;
        uint64_t start = e.dataOffset, end = start + e.size;
        if (end > file_.size() || start < kHeaderSize) return false;
        for (uint32_t offset : blocks) {
            if (start < offset + blockSize_ && offset < end) return false;
        }
        for (uint32_t y = 0; y < blocks.size() * entries_; ++y) {
            IndexEntry o = at(y);
            if (y == x || o.dataOffset == kNoOffset || o.size == 0) continue;
            if (start < uint64_t(o.dataOffset) + o.size && o.dataOffset < end) return false;
        }
        return true;
    }

    uint32_t allocate(uint32_t n) {
        uint64_t size = file_.size();
        uint32_t at = kNone;
        std::vector<uint32_t> blocks = chain();
        for (uint32_t x = 0; x < blocks.size() * entries_ && at == kNone; ++x) {
            IndexEntry e = getEntry(entryAt(file_.data() + blocks[x / entries_], x % entries_));
            if (e.isFreeExtent() && e.size >= n && usable(x)) at = x;
        }
        if (at == kNone) {
            file_.resize(file_.size() + n);
            return static_cast<uint32_t>(size);
        }
        IndexEntry e = entry(at);
        uint32_t reserved = e.dataOffset;
        e.dataOffset += n;
        e.size -= n;
        if (e.size == 0) e.dataOffset = kNoOffset;
        setEntry(at, e);
        return reserved;
    }

    void initBlock(uint32_t offset) {
        if (file_.size() < offset + blockSize_) file_.resize(offset + blockSize_);
        putNextBlockOffset(file_.data() + offset, kNoOffset);
        for (uint32_t m = 0; m < entries_; ++m) putEntry(entryAt(file_.data() + offset, m), kEmptySlot);
    }

    // Keys ascending; for equal keys offsets ascending, 0 after all others.
    static bool sortsBefore(const IndexEntry& a, const IndexEntry& b) {
        if (a.key != b.key) return a.key < b.key;
        uint64_t ao = a.dataOffset == kNoOffset ? 0x100000000ull : a.dataOffset;
        uint64_t bo = b.dataOffset == kNoOffset ? 0x100000000ull : b.dataOffset;
        return ao < bo;
    }

    static void siftDown(std::vector<IndexEntry>& s, size_t root, size_t end) {
        for (;;) {
            size_t largest = root;
            size_t left = 2 * root + 1;
            size_t right = left + 1;
            if (left < end && sortsBefore(s[largest], s[left])) largest = left;
            if (right < end && sortsBefore(s[largest], s[right])) largest = right;
            if (largest == root) return;
            std::swap(s[root], s[largest]);
            root = largest;
        }
    }

    static void heapSort(std::vector<IndexEntry>& s) {
        if (s.size() < 2) return;
        for (size_t root = s.size() / 2; root-- > 0;) siftDown(s, root, s.size());
        for (size_t end = s.size() - 1; end > 0; --end) {
            std::swap(s[0], s[end]);
            siftDown(s, 0, end);
        }
    }

    uint32_t entries_;
    uint32_t blockSize_;
    uint32_t removals_ = 0;
    Bytes file_;
};

// Where two files first differ, or nothing when they are the same.
std::string difference(const Bytes& actual, const Bytes& expected) {
    if (actual.size() == expected.size() && std::memcmp(actual.data(), expected.data(), actual.size()) == 0) return "";
    auto at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return "the files differ from byte " + std::to_string(at.first - actual.begin()) + " on (" +
           std::to_string(actual.size()) + " bytes, the linear searches' " + std::to_string(expected.size()) + ")";
}

// A file from another writer, of 4 entries per block: key 5 filed twice, a
// key with no extent, an empty slot with a size, and free extents past the end
// of the file (the compaction of the store's construction empties them).
Bytes foreignFile() {
    constexpr uint32_t kEntries = 4;
    Bytes image = bagHeader(kEntries);
    place(image, 16, indexBlock(84, {{5, 68, 10}, {5, 78, 6}, freeExtent(0x7FFF0000, 40), {9, 0, 3}}, kEntries));
    place(image, 84,
          indexBlock(0, {freeExtent(140, 10), {7, 136, 4}, {kFreeKey, 0, 7}, freeExtent(0xFFFFFFF0u, 0x20)}, kEntries));
    place(image, 68, Bytes(16, 0x55));
    place(image, 136, Bytes(14, 0x77));
    return image;
}

// Another writer's file in which keys 1 to 4 are each filed three times, in
// blocks of 4 entries, the first block at 16 and the others after the data.
// The first write or removal of such a key frees all three records.
Bytes duplicateKeysFile() {
    constexpr uint32_t kEntries = 4;
    constexpr uint32_t kBlocks = 4;
    constexpr uint32_t kRecordSize = 8;
    const uint32_t blockSize = blockSizeFor(kEntries);
    const uint32_t dataStart = 16 + blockSize;
    const uint32_t firstOther = dataStart + 12 * kRecordSize;
    Bytes image = bagHeader(kEntries);
    for (uint32_t b = 0; b < kBlocks; ++b) {
        std::vector<IndexEntry> entries;
        for (uint32_t m = 0; m < kEntries; ++m) {
            uint32_t r = b * kEntries + m;
            if (r < 12) entries.push_back({1 + r % 4, dataStart + r * kRecordSize, kRecordSize});
        }
        uint32_t at = b == 0 ? 16 : firstOther + (b - 1) * blockSize;
        uint32_t next = b + 1 < kBlocks ? firstOther + b * blockSize : 0;
        place(image, at, indexBlock(next, entries, kEntries));
    }
    for (uint32_t r = 0; r < 12; ++r) place(image, dataStart + r * kRecordSize, Bytes(kRecordSize, uint8_t(r)));
    return image;
}

struct Script {
    const char* name;
    uint32_t entriesPerBlock;  // of a new file
    Bytes (*start)();          // the file to start from; none: a new one
    uint32_t keys;             // keys 1 to keys are used
    uint32_t ops;
    uint32_t seed;
};

// Puts of new and filed keys with lengths from 0 to 300 bytes, removals, reads,
// existence tests, compactions and reopening (which compacts too), in
// proportions that make the hundredth-removal compaction run many times.
void runScript(const Script& script) {
    MemoryFileSystem files;
    std::mt19937 random(script.seed);
    auto below = [&random](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); };
    auto makeStore = [&] {
        BagFileOptions options = on(files);
        options.entriesPerBlock = script.entriesPerBlock;
        return std::make_unique<BagFile>(kPath, options);
    };

    LinearReference reference =
        script.start ? LinearReference(script.start()) : LinearReference(script.entriesPerBlock);
    if (script.start) {
        files.setFile(kPath, reference.file());
        reference.reopen();
    }
    std::unique_ptr<BagFile> store = makeStore();
    ASSERT_TRUE(store->commit().ok());
    ASSERT_EQ(difference(files.fileBytes(kPath), reference.file()), "");
    for (uint32_t step = 0; step < script.ops; ++step) {
        uint32_t key = 1 + below(script.keys);
        uint32_t choice = below(100);
        std::string op;
        if (choice < 45) {
            uint32_t kind = below(10);
            uint32_t size = kind == 0 ? 0 : kind < 6 ? 1 + below(40) : 41 + below(260);
            Bytes data(size);
            for (uint8_t& b : data) b = static_cast<uint8_t>(below(256));
            op = "put " + std::to_string(key) + " of " + std::to_string(size) + " bytes";
            EXPECT_TRUE(store->write(key, data.data(), size).ok()) << op;
            reference.write(key, data);
        } else if (choice < 65) {
            op = "remove " + std::to_string(key);
            bool expected = reference.remove(key);
            EXPECT_EQ(store->remove(key).ok(), expected) << op;
        } else if (choice < 83) {
            op = "read " + std::to_string(key);
            EXPECT_EQ(readAll(*store, key), reference.read(key)) << op;
        } else if (choice < 96) {
            op = "exists " + std::to_string(key);
            EXPECT_EQ(store->exists(key), reference.exists(key)) << op;
        } else if (choice < 98) {
            op = "compact";
            (void)store->compact();
            (void)reference.compact();
        } else {
            op = "reopen";
            store.reset();
            store = makeStore();
            reference.reopen();
        }
        ASSERT_TRUE(store->isOpen()) << "step " << step << ": " << op;
        ASSERT_TRUE(store->commit().ok()) << "step " << step << ": " << op;
        ASSERT_EQ(difference(files.fileBytes(kPath), reference.file()), "") << "step " << step << ": " << op;
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(BagFileIdentity, RandomScriptsLeaveTheBytesTheLinearSearchesLeave) {
    const Script scripts[] = {
        {"two entries per block, few keys", 2, nullptr, 12, 3000, 11},
        {"three entries per block", 3, nullptr, 40, 4000, 23},
        {"the DMI store's 20 entries per block", 20, nullptr, 150, 6000, 37},
        {"20 entries per block, many keys", 20, nullptr, 600, 6000, 41},
        {"another writer's file", 0, foreignFile, 12, 3000, 53},
        {"another writer's keys filed three times each", 0, duplicateKeysFile, 6, 400, 59},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        runScript(script);
        if (::testing::Test::HasFailure()) return;
    }
}

// A free extent past the end of the file is never taken, not even once the
// file has grown over it: the bytes it grew by belong to the record that grew
// it, and the record's own space, once freed, is reused in its place.
TEST(BagFileIdentity, AnExtentPastTheEndStaysAsideOnceTheFileCoversIt) {
    Bytes image = newBagFile();
    place(image, 16, indexBlock(0, {{1, 260, 20}, freeExtent(300, 20)}));
    place(image, 260, Bytes(20, 0x11));
    MemoryFileSystem files;
    files.setFile(kPath, image);
    // Held open without the compaction of construction: the chain is read once.
    BagFileOptions later = on(files);
    later.opening = BagOpening::Deferred;
    auto store = std::make_unique<BagFile>(kPath, later);
    ASSERT_TRUE(store->open().ok());
    struct Step {
        const char* name;
        uint32_t key;
        uint32_t size;                  // 0: remove the key
        std::vector<IndexEntry> block;  // the first block afterwards
    };
    const Step steps[] = {
        {"40 bytes at the end, over the extent", 2, 40, {{1, 260, 20}, freeExtent(300, 20), {2, 280, 40}}},
        {"their removal", 2, 0, {{1, 260, 20}, freeExtent(300, 20), freeExtent(280, 40)}},
        {"10 bytes into the freed record",
         3,
         10,
         {{1, 260, 20}, freeExtent(300, 20), freeExtent(290, 30), {3, 280, 10}}},
        {"10 bytes more", 4, 10, {{1, 260, 20}, freeExtent(300, 20), freeExtent(300, 20), {3, 280, 10}, {4, 290, 10}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.size == 0) {
            EXPECT_TRUE(store->remove(step.key).ok());
        } else {
            Bytes data(step.size, static_cast<uint8_t>(step.key));
            EXPECT_TRUE(store->write(step.key, data.data(), step.size).ok());
        }
        ASSERT_TRUE(store->commit().ok());
        std::vector<IndexEntry> expected = step.block;
        expected.resize(20);
        EXPECT_EQ(blockEntriesAt(files.fileBytes(kPath), 16), expected);
        EXPECT_EQ(files.fileBytes(kPath).size(), 320u);
    }
    EXPECT_EQ(readAll(*store, 3), Bytes(10, 3));
    EXPECT_EQ(readAll(*store, 4), Bytes(10, 4));
}

}  // namespace
}  // namespace gadr::testing
