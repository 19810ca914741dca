// The Gatherer interface: what every gatherer of the module is to the host.
// A gatherer overrides only the operations it does; the rest keep the defaults
// given here. All arguments and results are 32 bits wide; 1 means done, 0 failed
// or nothing to report (byte counts and packet identifiers aside).
#pragma once

#include <cstdint>
#include <memory>

namespace gadr {

class BagFileRef;

// The first 12 bytes of every data buffer: total length, packet identifier, 0.
constexpr uint32_t kDataBufHeaderSize = 12;
constexpr uint32_t kDataBufTotalLengthOffset = 0;
constexpr uint32_t kDataBufPacketIdOffset = 4;
constexpr uint32_t kDataBufReservedOffset = 8;

// Bits of the DMI request word, one per gatherer that takes part.
constexpr uint32_t kDmiRequestWin32Data = 0x0400;
constexpr uint32_t kDmiRequestSecurityInfo = 0x4000;

class Gatherer {
public:
    // Registers the gatherer, then keeps a heap copy of the name (null stays null).
    Gatherer(const char* name, uint32_t packetId);
    // Unregisters the gatherer. Gatherers are never destroyed through a pointer
    // to this class, so the destructor is not virtual.
    ~Gatherer();

    Gatherer(const Gatherer&) = delete;
    Gatherer& operator=(const Gatherer&) = delete;

    virtual uint32_t Init();
    virtual uint32_t FlagDMIInits(uint32_t eventCode, uint32_t value, uint32_t* dmiRequest);
    virtual uint32_t DMIInit(uint32_t dmiRequest);
    virtual void Close();
    // The extended form runs the plain form and ignores both arguments.
    virtual uint32_t Update(uint32_t selector, uint32_t extra);
    virtual uint32_t Update();
    virtual uint32_t FlagDMIUpdates(uint32_t eventCode, uint32_t value, uint32_t* dmiRequest);
    virtual uint32_t DMIUpdate(uint32_t dmiRequest);
    virtual uint32_t GetDataBufLen(uint32_t selector, uint32_t extra);
    virtual uint32_t GetDataBufLen();
    virtual uint32_t GetUniquePacketID();
    virtual uint32_t FillDataBuf(uint8_t* buffer, uint32_t selector, uint32_t extra);
    virtual uint32_t FillDataBuf(uint8_t* buffer);
    virtual uint32_t FillDMIInfo(uint32_t eventCode, uint32_t value1, uint32_t value2, BagFileRef* bag);
    virtual void PRINT();

    const char* name() const { return name_.get(); }
    int32_t registryIndex() const { return registryIndex_; }

protected:
    // Writes the DataBufHeader through the operation table.
    void writeDataBufHeader(uint8_t* buffer);

private:
    std::unique_ptr<char[]> name_;
    uint32_t packetId_;
    int32_t registryIndex_ = -1;
};

// True for the event codes that gatherers act on only once the host has called
// GADR_FlagDMIRefresh.
bool isRefreshGated(uint32_t eventCode);

// True when a gatherer that overrides a DMI operation should act on this event:
// always for ungated codes, and for gated codes once the refresh flag is set.
bool dmiEventAllowed(uint32_t eventCode);

}  // namespace gadr
