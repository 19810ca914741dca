// Watches the files the module opens, so that a test sees which bag records
// were stored, in the order of storing, with their bytes: also a rewrite with
// the same bytes in the same place, which the file alone would not show. A
// commit writes each changed run of the file once, in the order of its first
// change (bagfile/Transaction.h): the index blocks with their final entries,
// and each record's data. A data write is known by the entry that some block
// written in the same commit holds for exactly its offset and length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ForwardingOs.h"

namespace gadr::testing {

class BagWriteRecorder : public ForwardingOs {
public:
    struct StoredRecord {
        uint32_t key;
        std::string bytes;
    };
    // One write to a watched file.
    struct Write {
        uint32_t offset;
        std::string bytes;
    };

    explicit BagWriteRecorder(Os& target = platformOs()) : ForwardingOs(target) {}

    std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                       OpenStatus& status) override;
    // The bag files made; journals are not watched.
    std::unique_ptr<File> createTemporary(const char* path) override;

    // The records stored since construction or the last clear, in order.
    std::vector<StoredRecord> storedRecords() const;
    void clear() { writes_.clear(); }

private:
    std::unique_ptr<File> watch(std::unique_ptr<File> file);

    std::vector<Write> writes_;
};

}  // namespace gadr::testing
