// A DMI store of its own for one test: a writable bag file in a fresh
// directory, with helpers that file and fetch raw records, so that tests can
// plant stored records (also malformed ones) and look at what the DMI objects
// wrote, byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bagfile/BagFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace gadr::testing {

class DmiBag {
public:
    DmiBag() : file_(dir_.file("TRDXDMI.BAG")), bag_(std::make_unique<BagFile>(file_.c_str(), BagFileOptions{})) {}

    BagFile& bag() { return *bag_; }

    bool has(uint32_t key) { return bag_->exists(key); }

    // The whole record; empty when there is none.
    Bytes record(uint32_t key) {
        uint32_t size = 0;
        if (bag_->read(key, nullptr, size) != BagRead::Done) return Bytes();
        Bytes bytes(size);
        if (bag_->read(key, bytes.data(), size) != BagRead::Done) ADD_FAILURE() << "the second read of " << key;
        return bytes;
    }

    void store(uint32_t key, const Bytes& bytes) {
        if (!bag_->write(key, bytes.data(), static_cast<uint32_t>(bytes.size())).ok())
            ADD_FAILURE() << "storing " << key;
    }

    // The records the file holds, keys and bytes, in the order of their bytes
    // in the file: on a file that only grew while they were stored, the order
    // of storing. The store commits and lets the file go for the reading
    // (Windows admits no reader beside it), then holds it again.
    std::vector<std::pair<uint32_t, std::string>> recordsInFileOrder() {
        using namespace bagformat;
        std::string image = fileBytes();
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.data());
        std::vector<IndexEntry> records;
        uint32_t entries = getHeader(bytes).entriesPerBlock;
        uint32_t blockSize = blockSizeFor(entries);
        for (uint32_t at = getHeader(bytes).firstBlockOffset; at != kNoOffset && at + blockSize <= image.size();
             at = getNextBlockOffset(bytes + at)) {
            for (uint32_t m = 0; m < entries; ++m) {
                IndexEntry e = getEntry(entryAt(bytes + at, m));
                if (e.isRecord()) records.push_back(e);
            }
            if (records.size() > image.size()) break;
        }
        std::sort(records.begin(), records.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return a.dataOffset < b.dataOffset; });
        std::vector<std::pair<uint32_t, std::string>> result;
        for (const IndexEntry& e : records) result.emplace_back(e.key, image.substr(e.dataOffset, e.size));
        return result;
    }

    size_t fileSize() { return fileBytes().size(); }

private:
    std::string fileBytes() {
        bag_.reset();
        std::string bytes = readFileBytes(file_);
        bag_ = std::make_unique<BagFile>(file_.c_str(), BagFileOptions{});
        return bytes;
    }

    TempDir dir_;
    std::string file_;
    std::unique_ptr<BagFile> bag_;
};

}  // namespace gadr::testing
