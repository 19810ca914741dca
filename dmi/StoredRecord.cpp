#include "dmi/StoredRecord.h"

#include "bagfile/BagFile.h"

namespace gadr {

namespace {

// A damaged record is replaced like a missing one; a store that failed says
// nothing about the record.
StoredRecordLoad notRead(BagRead outcome) {
    return outcome == BagRead::Failed ? StoredRecordLoad::HeldBack : StoredRecordLoad::Absent;
}

}  // namespace

StoredRecordLoad loadStoredRecord(BagFile& bag, bool storeHeld, uint32_t key, const StoredRecordRules& rules,
                                  ByteBlock& record, uint32_t& length) {
    record.reset();
    if (!storeHeld) return StoredRecordLoad::HeldBack;

    uint8_t probe[kMaxProbeSize] = {};
    length = rules.probeSize;
    BagRead outcome = bag.read(key, probe, length);
    if (outcome != BagRead::Done) return notRead(outcome);
    if (rules.probeFits != nullptr && !rules.probeFits(probe, length, key)) return StoredRecordLoad::Absent;

    ByteBlock whole = allocateBytes(length);
    if (!whole) return StoredRecordLoad::HeldBack;
    uint32_t read = length;
    outcome = bag.read(key, whole.get(), read);
    if (outcome != BagRead::Done) return notRead(outcome);
    if (read != length) return StoredRecordLoad::Absent;
    if (!rules.wellFormed(whole.get(), length)) return StoredRecordLoad::Absent;
    record = std::move(whole);
    return StoredRecordLoad::Loaded;
}

}  // namespace gadr
