#include "dmi/StoredRecord.h"

#include "bagfile/BagFile.h"

namespace gadr {

namespace {

// A failed step of a store that is closed now says nothing about the record.
StoredRecordLoad notLoaded(const BagFile& bag) {
    return bag.isOpen() ? StoredRecordLoad::Absent : StoredRecordLoad::HeldBack;
}

}  // namespace

StoredRecordLoad loadStoredRecord(BagFile& bag, uint32_t key, const StoredRecordRules& rules, ByteBlock& record,
                                  uint32_t& length) {
    record.reset();
    if (!bag.isOpen() || !bag.exists(key)) return notLoaded(bag);

    uint8_t probe[kMaxProbeSize] = {};
    length = rules.probeSize;
    if (!bag.read(key, probe, length)) return notLoaded(bag);
    if (rules.probeFits != nullptr && !rules.probeFits(probe, length, key)) return StoredRecordLoad::Absent;

    ByteBlock whole = allocateBytes(length);
    if (!whole) return StoredRecordLoad::HeldBack;
    uint32_t read = length;
    if (!bag.read(key, whole.get(), read) || read != length) return notLoaded(bag);
    if (!rules.wellFormed(whole.get(), length)) return StoredRecordLoad::Absent;
    record = std::move(whole);
    return StoredRecordLoad::Loaded;
}

}  // namespace gadr
