// A grown bag file (records put one after another into a new store, the keys
// of Scenario.h) and a writable store on it, for the benchmarks of the store
// and of gadr bag run's scripts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bagfile/BagFile.h"
#include "benchmarks/Scenario.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace gadr::bench {

// The grown file of `records` records, made once per size.
const testing::Bytes& grownImage(uint32_t records);

// The store is opened without the compaction that a store opened at
// construction makes, and held open like a publishing call's; each timed
// operation is committed on its own, as through a store without open now, so
// that it pays its own commit.
class BagFixture {
public:
    BagFixture(uint32_t records, Flushing flushing);

    BagFile& store() { return *store_; }
    const testing::Bytes& image() const { return image_; }
    bool isOpen() const { return store_ && store_->isOpen(); }
    const std::string& path() const { return path_; }

    void close() { store_.reset(); }
    void reopen();
    // The grown file written again; the store closed.
    void writeImage();
    // Puts of new keys change only the last block of the chain and append.
    void setBackAfterPutNew();

    std::string fileBytes() const { return testing::readFileBytes(path_); }

private:
    void settle();

    uint32_t records_;
    const testing::Bytes& image_;
    testing::TempDir directory_;
    std::string path_;
    std::unique_ptr<BagFile> store_;
};

}  // namespace gadr::bench
