// A bag file store over the in-memory file system, with the fault injector
// between them, and helpers to read what the store left in the file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/StoreOn.h"

namespace gadr::testing {

// The whole record, read in the callers' two steps; nothing when missing.
inline std::optional<Bytes> readAll(BagFile& store, uint32_t key) {
    uint32_t size = 0;
    if (store.read(key, nullptr, size) != BagRead::Done) return std::nullopt;
    Bytes bytes(size);
    uint32_t capacity = size;
    if (store.read(key, bytes.data(), capacity) != BagRead::Done || capacity != size) return std::nullopt;
    return bytes;
}

class BagFileTest : public ::testing::Test {
protected:
    static constexpr const char* kPath = "TRDXDMI.BAG";

    // Forgets the store when it goes.
    struct Forget {
        std::vector<BagFile*>* live;
        void operator()(BagFile* store) const {
            live->erase(std::find(live->begin(), live->end(), store));
            delete store;
        }
    };
    using Store = std::unique_ptr<BagFile, Forget>;

    // On the fault injector over the in-memory files.
    Store makeStore(const BagFileOptions& options = {}) { return keep(new BagFile(kPath, on(faults, options))); }
    Store makeStore(BagAccess access) {
        BagFileOptions options;
        options.access = access;
        return makeStore(options);
    }
    // A writable store on a file of `entriesPerBlock` entries a block.
    Store makeStoreWithEntries(uint32_t entriesPerBlock) {
        BagFileOptions options;
        options.entriesPerBlock = entriesPerBlock;
        return makeStore(options);
    }

    // A store that opens its file only with the first operation, so that the
    // index stays as a test placed it (construction would compact it).
    Store makeStoreOpenedLater() {
        BagFileOptions options;
        options.opening = BagOpening::Deferred;
        return makeStore(options);
    }

    // The file as the stores' changes so far leave it: each live store commits
    // what it holds first.
    Bytes file() const {
        commitLive();
        return fs.fileBytes(kPath);
    }
    std::vector<IndexEntry> entriesAt(uint32_t offset, uint32_t entriesPerBlock = 20) const {
        return blockEntriesAt(file(), offset, entriesPerBlock);
    }

    static Bytes data(uint32_t size, uint8_t seed = 1) {
        Bytes bytes(size);
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
        return bytes;
    }

    MemoryFileSystem fs;
    FaultInjectingFileSystem faults{fs};

private:
    void commitLive() const {
        for (BagFile* store : live_) {
            if (store->isOpen()) (void)store->commit().ok();
        }
    }

    Store keep(BagFile* store) {
        live_.push_back(store);
        return Store(store, Forget{&live_});
    }

    std::vector<BagFile*> live_;
};

}  // namespace gadr::testing
