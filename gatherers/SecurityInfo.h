// Gatherer 3: the machine's security flags and four settings derived from them
// and from the CMOS image, as the hardware-information library reports them.
// Unlike the other gatherers it takes its snapshot in Init, not in Update. It
// also publishes one row in each of thirteen DMI groups.
#pragma once

#include <cstdint>

#include "common/Heap.h"
#include "host/Gatherer.h"
#include "os/System.h"

namespace gadr {

class BagFile;
class HardwareInfoLibrary;

namespace securityinfo {
// The data buffer, offsets from its start. The six flag-bit fields carry the
// masked bit (the one for bit 4 holds 16), the derived fields 0 or 1.
constexpr uint32_t kSecurityFlagsOffset = 12;
constexpr uint32_t kFlagBitsOffset = 14;  // bits 0 to 5, one u16 each
constexpr uint32_t kFlagBitCount = 6;
constexpr uint32_t kDerived1Offset = 26;
constexpr uint32_t kDerived2Offset = 28;
constexpr uint32_t kDerived3Offset = 30;
constexpr uint32_t kDerived4Offset = 32;
constexpr uint32_t kBufferSize = 34;

constexpr uint32_t kPacketId = 6;

// The library's records, as far as this gatherer reads them.
constexpr uint32_t kConfigRecordSize = 96;
// A library may report a longer configuration record and fill nothing when
// offered less; the fetch is offered what it reports, up to this many bytes.
constexpr uint32_t kMaxConfigRecordSize = 0x10000;
constexpr uint32_t kConfigSelectorByteOffset = 27;
constexpr uint32_t kConfigSecurityFlagsOffset = 74;
constexpr uint32_t kConfigSelectorWordOffset = 78;

constexpr uint32_t kSystemIdSize = 12;
constexpr uint32_t kSystemIdByte1Offset = 1;
constexpr uint32_t kSystemIdByte2Offset = 2;
constexpr uint32_t kSystemIdModelOffset = 3;  // u16

// The CMOS size query gets a scratch buffer that the library leaves alone.
constexpr uint32_t kCmosScratchSize = 2;
constexpr uint32_t kCmosPrimaryByte = 19;      // derived1 and derived2
constexpr uint32_t kCmosSelectedByte = 25;     // derived3 and derived4
constexpr uint32_t kCmosAlternativeByte = 51;  // the same, at the alternative location

// Bits of the security flags that gate the derived settings.
constexpr uint16_t kFlagDerived1 = 0x0002;
constexpr uint16_t kFlagDerived2 = 0x0004;
constexpr uint16_t kFlagDerived3And4 = 0x0010;
// Bits of a CMOS byte: the first and second setting it carries.
constexpr uint8_t kCmosBit0 = 0x01;
constexpr uint8_t kCmosBit1 = 0x02;

// selectorWord 0xFFFF selects the alternative CMOS location, used only when
// selectorByte is 1.
constexpr uint16_t kAlternativeSelectorWord = 0xFFFF;
constexpr uint8_t kAlternativeSelectorByte = 1;

// The machine on which derived1, derived3 and derived4 are always 0.
constexpr uint8_t kExcludedIdByte1 = 0;
constexpr uint8_t kExcludedIdByte2First = 4;
constexpr uint8_t kExcludedIdByte2Second = 5;
constexpr uint16_t kExcludedModel = 0x2335;
}  // namespace securityinfo

class SecurityInfo final : public Gatherer {
public:
    static constexpr uint32_t kPacketId = securityinfo::kPacketId;

    // Reads the hardware through `library`; its rows are stamped by
    // `system`'s clock.
    SecurityInfo(System& system, HardwareInfoLibrary& library);

    using Gatherer::FillDataBuf;
    using Gatherer::GetDataBufLen;

    uint32_t Init() override;
    uint32_t FlagDMIInits(uint32_t eventCode, uint32_t value, uint32_t* dmiRequest) override;
    uint32_t DMIInit(uint32_t dmiRequest) override;
    // 34 while holding data, else 0.
    uint32_t GetDataBufLen() override;
    // Writes the 34-byte buffer while holding data. Without data it writes
    // nothing: the host sized its buffer by the length 0.
    uint32_t FillDataBuf(uint8_t* buffer) override;
    // 0 when the refresh gate refuses the event (nothing is touched), else 1:
    // the rows are published into the store, if the call has one.
    uint32_t FillDMIInfo(uint32_t eventCode, uint32_t value1, uint32_t value2, BagFileRef* bag) override;
    // The thirteen rows into an open store, from the latest snapshot's flags
    // (0 before the first). 1.
    uint32_t publishDmiGroups(BagFile& bag);

    uint16_t securityFlags() const { return securityFlags_; }

private:
    System& system_;
    void readConfiguration();
    void takeCmosImage();
    bool isExcludedMachine();
    // A CMOS byte; 0 beyond the end of the image.
    uint8_t cmosByte(uint32_t index) const;
    // One derived setting: 0 on the excluded machine when `excludable`, 0 when
    // there is no CMOS byte to read (byteIndex < 0) or the flag is clear, else
    // the bit of the CMOS byte.
    uint16_t derivedSetting(bool excludable, int32_t byteIndex, uint16_t flag, uint8_t cmosBit);
    // The CMOS byte that derived3 and derived4 read, or -1 when both are 0.
    int32_t selectedCmosByte() const;

    HardwareInfoLibrary& library_;
    uint16_t securityFlags_ = 0;
    uint16_t haveData_ = 0;
    ByteBlock cmosImage_;
    uint16_t cmosSize_ = 0;
    uint16_t selectorWord_ = 0;
    uint8_t selectorByte_ = 0;
};

}  // namespace gadr
