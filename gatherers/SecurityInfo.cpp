#include "gatherers/SecurityInfo.h"

#include <algorithm>
#include <cstring>

#include "common/LittleEndian.h"
#include "platform/HardwareInfoLibrary.h"

namespace gadr {

using namespace securityinfo;

SecurityInfo::SecurityInfo(System& system, HardwareInfoLibrary& library)
    : Gatherer("SecurityInfo", kPacketId), system_(system), library_(library) {}

// The library's results are not examined: what the records hold afterwards is
// what the gatherer reports, and a record the library left alone reads as zeros.
uint32_t SecurityInfo::Init() {
    readConfiguration();
    // Without flags no image is read, and an earlier snapshot's image and
    // haveData stay as they are.
    if (securityFlags_ == 0) return 1;
    takeCmosImage();
    return 1;
}

// The fetch goes into the larger of the record's 96 bytes and the size the
// library reported, bounded; without memory for a larger buffer it is offered
// the 96 bytes, which is all the gatherer reads.
void SecurityInfo::readConfiguration() {
    uint8_t record[kConfigRecordSize] = {};
    uint32_t size = 0;
    library_.GetSystemConfiguration(record, &size);
    uint8_t* fetched = record;
    ByteBlock larger;
    if (size > kConfigRecordSize) {
        size = std::min(size, kMaxConfigRecordSize);
        larger = allocateBytes(size);
        if (larger) {
            std::memset(larger.get(), 0, size);
            fetched = larger.get();
        } else {
            size = kConfigRecordSize;
        }
    }
    library_.GetSystemConfiguration(fetched, &size);
    securityFlags_ = getU16(fetched + kConfigSecurityFlagsOffset);
    selectorByte_ = fetched[kConfigSelectorByteOffset];
    selectorWord_ = getU16(fetched + kConfigSelectorWordOffset);
}

void SecurityInfo::takeCmosImage() {
    uint8_t scratch[kCmosScratchSize] = {};
    uint32_t count = 0;
    library_.GetCMOSConfiguration(scratch, &count);
    // The image is kept as a 16-bit size, and the fetch is offered no more.
    uint16_t size = static_cast<uint16_t>(count);
    cmosImage_ = allocateBytes(size);
    if (!cmosImage_) {
        // No memory for the image: none is held, and the gatherer holds data
        // only if an earlier snapshot gave it some.
        cmosSize_ = 0;
        return;
    }
    cmosSize_ = size;
    std::memset(cmosImage_.get(), 0, size);
    uint32_t capacity = size;
    library_.GetCMOSConfiguration(cmosImage_.get(), &capacity);
    haveData_ = 1;
}

uint32_t SecurityInfo::FlagDMIInits(uint32_t eventCode, uint32_t, uint32_t* dmiRequest) {
    if (!dmiEventAllowed(eventCode)) return 1;
    *dmiRequest |= kDmiRequestSecurityInfo;
    return 1;
}

// A gatherer that holds data takes no new snapshot here; one whose flags were 0
// tries again on every such call.
uint32_t SecurityInfo::DMIInit(uint32_t dmiRequest) {
    if ((dmiRequest & kDmiRequestSecurityInfo) != 0 && haveData_ == 0) Init();
    return 1;
}

uint32_t SecurityInfo::GetDataBufLen() { return haveData_ != 0 ? kBufferSize : 0; }

uint32_t SecurityInfo::FillDataBuf(uint8_t* buffer) {
    uint32_t length = GetDataBufLen();
    if (length == 0) return 1;
    std::memset(buffer, 0, length);
    writeDataBufHeader(buffer);
    putU16(buffer + kSecurityFlagsOffset, securityFlags_);
    for (uint32_t bit = 0; bit < kFlagBitCount; ++bit) {
        putU16(buffer + kFlagBitsOffset + 2 * bit, static_cast<uint16_t>(securityFlags_ & (1u << bit)));
    }
    putU16(buffer + kDerived1Offset, derivedSetting(true, kCmosPrimaryByte, kFlagDerived1, kCmosBit0));
    putU16(buffer + kDerived2Offset, derivedSetting(false, kCmosPrimaryByte, kFlagDerived2, kCmosBit1));
    putU16(buffer + kDerived3Offset, derivedSetting(true, selectedCmosByte(), kFlagDerived3And4, kCmosBit0));
    putU16(buffer + kDerived4Offset, derivedSetting(true, selectedCmosByte(), kFlagDerived3And4, kCmosBit1));
    return 1;
}

uint16_t SecurityInfo::derivedSetting(bool excludable, int32_t byteIndex, uint16_t flag, uint8_t cmosBit) {
    if (excludable && isExcludedMachine()) return 0;
    if (byteIndex < 0) return 0;
    if ((securityFlags_ & flag) == 0) return 0;
    return (cmosByte(static_cast<uint32_t>(byteIndex)) & cmosBit) != 0 ? 1 : 0;
}

int32_t SecurityInfo::selectedCmosByte() const {
    if (selectorWord_ != kAlternativeSelectorWord) return kCmosSelectedByte;
    return selectorByte_ == kAlternativeSelectorByte ? static_cast<int32_t>(kCmosAlternativeByte) : -1;
}

// Read afresh for every setting that it gates.
bool SecurityInfo::isExcludedMachine() {
    uint8_t id[kSystemIdSize] = {};
    library_.GetSystemIDField(id);
    uint8_t byte2 = id[kSystemIdByte2Offset];
    return id[kSystemIdByte1Offset] == kExcludedIdByte1 &&
           (byte2 == kExcludedIdByte2First || byte2 == kExcludedIdByte2Second) &&
           getU16(id + kSystemIdModelOffset) == kExcludedModel;
}

uint8_t SecurityInfo::cmosByte(uint32_t index) const { return index < cmosSize_ ? cmosImage_[index] : 0; }

}  // namespace gadr
