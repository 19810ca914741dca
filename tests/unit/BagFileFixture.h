// A bag file store over the in-memory file system, with the fault injector
// between them, and helpers to read what the store left in the file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/InProcessMutex.h"
#include "tests/support/MemoryFileSystem.h"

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

// The in-memory files, with mutexes that stay in the process.
class BagTestOs : public MemoryFileSystemOs {
public:
    std::unique_ptr<OsMutex> createMutex() override { return makeInProcessMutex(); }
};

class BagFileTest : public ::testing::Test {
protected:
    static constexpr const char* kPath = "TRDXDMI.BAG";

    std::unique_ptr<BagFile> makeStore(const BagFileOptions& options = {}) {
        return std::make_unique<BagFile>(kPath, options);
    }
    std::unique_ptr<BagFile> makeStore(BagAccess access) {
        BagFileOptions options;
        options.access = access;
        return makeStore(options);
    }
    // A writable store on a file of `entriesPerBlock` entries a block.
    std::unique_ptr<BagFile> makeStoreWithEntries(uint32_t entriesPerBlock) {
        BagFileOptions options;
        options.entriesPerBlock = entriesPerBlock;
        return makeStore(options);
    }

    // A store that opens its file only with the first operation, so that the
    // index stays as a test placed it (construction would compact it).
    std::unique_ptr<BagFile> makeStoreOpenedLater() {
        BagFileOptions options;
        options.opening = BagOpening::Deferred;
        return makeStore(options);
    }

    // The writes an operation makes: for a removal, those of index blocks.
    template <typename Op>
    uint32_t blockWritesOf(Op op) {
        faults.resetCount(kIoWrite);
        op();
        return faults.count();
    }

    Bytes file() const { return fs.fileBytes(kPath); }
    std::vector<IndexEntry> entriesAt(uint32_t offset, uint32_t entriesPerBlock = 20) const {
        return blockEntriesAt(file(), offset, entriesPerBlock);
    }

    static Bytes data(uint32_t size, uint8_t seed = 1) {
        Bytes bytes(size);
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
        return bytes;
    }

    BagTestOs fs;
    FaultInjectingOs faults{fs};
    ScopedOs scoped{faults};
};

}  // namespace gadr::testing
