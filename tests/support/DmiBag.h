// A DMI store of its own for one test: a writable bag file in a fresh
// directory, with helpers that file and fetch raw records, so that tests can
// plant stored records (also malformed ones) and look at what the DMI objects
// wrote, byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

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
        if (!bag_->write(key, bytes.data(), static_cast<uint32_t>(bytes.size()))) ADD_FAILURE() << "storing " << key;
    }

private:
    TempDir dir_;
    std::string file_;
    std::unique_ptr<BagFile> bag_;
};

}  // namespace gadr::testing
