// Gatherer 0: the operating system's version, the page file, the screen, a few
// desktop settings and the system and Windows directories, in one data buffer;
// it also publishes the operating system as a DMI group 3 row.
#pragma once

#include <cstdint>

#include "host/Gatherer.h"
#include "os/System.h"

namespace gadr {

// The data buffer, offsets from its start.
namespace win32data {
constexpr uint32_t kMajorVersionOffset = 0x0C;
constexpr uint32_t kMinorVersionOffset = 0x10;
constexpr uint32_t kBuildNumberOffset = 0x14;
constexpr uint32_t kPlatformIdOffset = 0x18;
constexpr uint32_t kTotalPageFileOffset = 0x1C;
constexpr uint32_t kAvailablePageFileOffset = 0x20;
constexpr uint32_t kScreenHeightOffset = 0x24;
constexpr uint32_t kScreenWidthOffset = 0x28;
constexpr uint32_t kScreenSaverTimeoutOffset = 0x2C;
constexpr uint32_t kScreenSaverActiveOffset = 0x30;
constexpr uint32_t kIconTitleWrapOffset = 0x32;
constexpr uint32_t kDebugSystemOffset = 0x34;
constexpr uint32_t kDbcsEnabledOffset = 0x36;
constexpr uint32_t kPenExtensionsOffset = 0x38;
constexpr uint32_t kFastTaskSwitchingOffset = 0x3A;
constexpr uint32_t kHostLibraryCodeOffset = 0x3C;
constexpr uint32_t kPaddingOffset = 0x3E;
constexpr uint32_t kWindowsDirectoryStartOffset = 0x40;
constexpr uint32_t kServicePackStartOffset = 0x42;
constexpr uint32_t kTextsOffset = 0x44;
// The fixed part and the three NULs of the texts.
constexpr uint32_t kFixedPartSize = 0x44;
constexpr uint32_t kEmptyBufferSize = kFixedPartSize + 3;

constexpr uint32_t kPacketId = 0x10203067;
constexpr uint32_t kServicePackSize = 128;
constexpr uint32_t kDirectorySize = 260;
}  // namespace win32data

class Win32Data final : public Gatherer {
public:
    // Takes its snapshots through `system`.
    explicit Win32Data(System& system);

    using Gatherer::FillDataBuf;
    using Gatherer::GetDataBufLen;
    using Gatherer::Update;

    uint32_t Update() override;
    uint32_t FlagDMIUpdates(uint32_t eventCode, uint32_t value, uint32_t* dmiRequest) override;
    uint32_t DMIUpdate(uint32_t dmiRequest) override;
    uint32_t GetDataBufLen() override;
    uint32_t FillDataBuf(uint8_t* buffer) override;
    uint32_t FillDMIInfo(uint32_t eventCode, uint32_t value1, uint32_t value2, BagFileRef* bag) override;

    uint32_t majorVersion() const { return majorVersion_; }
    uint32_t minorVersion() const { return minorVersion_; }
    uint32_t platformId() const { return platformId_; }

private:
    System& system_;
    uint16_t iconTitleWrap_ = 0;
    uint16_t debugSystem_ = 0;
    uint16_t dbcsEnabled_ = 0;
    uint16_t penExtensions_ = 0;
    uint16_t screenSaverActive_ = 0;
    uint16_t hostLibraryCode_ = 0;
    uint16_t fastTaskSwitching_ = 0;
    uint32_t screenSaverTimeout_ = 0;
    uint32_t majorVersion_ = 0;
    uint32_t minorVersion_ = 0;
    uint32_t buildNumber_ = 0;
    uint32_t platformId_ = 0;
    uint32_t totalPageFile_ = 0;
    uint32_t availablePageFile_ = 0;
    uint32_t screenHeight_ = 0;
    uint32_t screenWidth_ = 0;
    // One byte more than the system's field each, always NUL, so that a text
    // the system left unterminated still ends inside its field.
    char servicePack_[win32data::kServicePackSize + 1] = {};
    char systemDirectory_[win32data::kDirectorySize + 1] = {};
    char windowsDirectory_[win32data::kDirectorySize + 1] = {};
};

}  // namespace gadr
