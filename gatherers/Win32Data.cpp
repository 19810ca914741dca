#include "gatherers/Win32Data.h"

#include <cstring>
#include <initializer_list>

#include "bagfile/BagFileRef.h"
#include "common/LittleEndian.h"
#include "dmi/DmiFormat.h"
#include "dmi/DmiGroupRow.h"
#include "os/System.h"
#include "platform/IpcFunction.h"
#include "platform/MessageLibrary.h"
#include "platform/ResourceText.h"
#include "platform/TextBuffer.h"

namespace gadr {

using namespace win32data;

namespace {

// SystemParametersInfoA actions and GetSystemMetrics indexes.
constexpr uint32_t kSpiGetScreenSaveTimeout = 14;
constexpr uint32_t kSpiGetScreenSaveActive = 16;
constexpr uint32_t kSpiGetIconTitleWrap = 25;
constexpr uint32_t kSpiGetFastTaskSwitch = 35;
constexpr int32_t kSmCxScreen = 0;
constexpr int32_t kSmCyScreen = 1;
constexpr int32_t kSmDebug = 22;
constexpr int32_t kSmPenWindows = 41;
constexpr int32_t kSmDbcsEnabled = 42;

// The operating-system row of DMI group 3: attribute 1 is its index and the
// only key attribute, so the row registers under row key 1; it never expires.
constexpr uint16_t kOsGroupId = 3;
constexpr uint16_t kOsInstance = 1;
constexpr uint8_t kOsKeyMask = 1;
constexpr int32_t kOsLifetimeNever = -1;
constexpr uint16_t kOsIndexAttribute = 1;
constexpr uint16_t kOsNameAttribute = 2;
constexpr uint16_t kOsVersionAttribute = 3;
constexpr uint16_t kOsPrimaryAttribute = 4;
constexpr uint16_t kOsBootDeviceTypeAttribute = 5;
constexpr uint16_t kOsBootDeviceIndexAttribute = 6;
constexpr uint16_t kOsBootPartitionAttribute = 7;
constexpr uint16_t kOsDescriptionAttribute = 8;
constexpr int32_t kUnknown = -1;

// The platform identifiers that have a message of their own for the name.
constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformWindowsNt = 2;

uint32_t osNameMessage(uint32_t platformId) {
    if (platformId == kPlatformWin32s) return kMessageWin32s;
    if (platformId == kPlatformWindowsNt) return kMessageWindowsNt;
    return kMessageWindows9x;
}

// "4.00", "3.51", "4.100": the major version as it is, the minor one in at
// least two digits. A piece that memory could not be had for would read as
// empty and make a wrong version (".00"): then out is left without a text.
void versionText(uint32_t major, uint32_t minor, TextBuffer& out) {
    TextBuffer majorText = TextBuffer::fromNumber(static_cast<int32_t>(major), 0, ' ');
    TextBuffer dot(".");
    TextBuffer minorText = TextBuffer::fromNumber(static_cast<int32_t>(minor), 2, '0');
    if (majorText.text() == nullptr || dot.text() == nullptr || minorText.text() == nullptr) return;
    TextBuffer head = TextBuffer::concat(majorText, dot);
    if (head.text() == nullptr) return;
    TextBuffer joined = TextBuffer::concat(head, minorText);
    if (joined.text() != nullptr) out.assign(joined.text());
}

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value); }

// Copies a directory into its field; the field stays terminated whatever the
// system wrote.
void readDirectory(System& system, uint32_t (System::*query)(char*, uint32_t), char (&field)[kDirectorySize + 1]) {
    std::memset(field, 0, sizeof field);
    (system.*query)(field, kDirectorySize);
    field[kDirectorySize] = '\0';
}

}  // namespace

Win32Data::Win32Data(System& system) : Gatherer("Win32Data", kPacketId), system_(system) {}

uint32_t Win32Data::Update() {
    OsVersion version;
    system_.getVersion(version);
    hostLibraryCode_ = low16(callIpcFunction(system_));
    majorVersion_ = version.major;
    minorVersion_ = version.minor;
    buildNumber_ = version.build;
    platformId_ = version.platformId;
    std::memcpy(servicePack_, version.servicePack, kServicePackSize);
    servicePack_[kServicePackSize] = '\0';

    PageFileStatus pageFile;
    system_.getPageFileStatus(pageFile);
    totalPageFile_ = pageFile.totalPageFile;
    availablePageFile_ = pageFile.availablePageFile;

    // One output word serves all four queries: a failed query leaves the value
    // of the one before it.
    uint32_t parameter = 0;
    system_.systemParameter(kSpiGetFastTaskSwitch, parameter);
    fastTaskSwitching_ = low16(parameter);
    system_.systemParameter(kSpiGetIconTitleWrap, parameter);
    iconTitleWrap_ = low16(parameter);
    system_.systemParameter(kSpiGetScreenSaveActive, parameter);
    screenSaverActive_ = low16(parameter);
    system_.systemParameter(kSpiGetScreenSaveTimeout, parameter);
    screenSaverTimeout_ = parameter;

    penExtensions_ = low16(static_cast<uint32_t>(system_.systemMetric(kSmPenWindows)));
    debugSystem_ = low16(static_cast<uint32_t>(system_.systemMetric(kSmDebug)));
    dbcsEnabled_ = low16(static_cast<uint32_t>(system_.systemMetric(kSmDbcsEnabled)));
    screenHeight_ = static_cast<uint32_t>(system_.systemMetric(kSmCyScreen));
    screenWidth_ = static_cast<uint32_t>(system_.systemMetric(kSmCxScreen));

    readDirectory(system_, &System::systemDirectory, systemDirectory_);
    readDirectory(system_, &System::windowsDirectory, windowsDirectory_);
    return 1;
}

uint32_t Win32Data::FlagDMIUpdates(uint32_t eventCode, uint32_t, uint32_t* dmiRequest) {
    if (!dmiEventAllowed(eventCode)) return 1;
    *dmiRequest |= kDmiRequestWin32Data;
    return 1;
}

uint32_t Win32Data::DMIUpdate(uint32_t dmiRequest) {
    if ((dmiRequest & kDmiRequestWin32Data) != 0) Update();
    return 1;
}

uint32_t Win32Data::GetDataBufLen() {
    return kEmptyBufferSize + static_cast<uint32_t>(std::strlen(systemDirectory_) + std::strlen(windowsDirectory_) +
                                                    std::strlen(servicePack_));
}

uint32_t Win32Data::FillDataBuf(uint8_t* buffer) {
    std::memset(buffer, 0, kFixedPartSize);
    writeDataBufHeader(buffer);
    putU32(buffer + kMajorVersionOffset, majorVersion_);
    putU32(buffer + kMinorVersionOffset, minorVersion_);
    putU32(buffer + kBuildNumberOffset, buildNumber_);
    putU32(buffer + kPlatformIdOffset, platformId_);
    putU32(buffer + kTotalPageFileOffset, totalPageFile_);
    putU32(buffer + kAvailablePageFileOffset, availablePageFile_);
    putU32(buffer + kScreenHeightOffset, screenHeight_);
    putU32(buffer + kScreenWidthOffset, screenWidth_);
    putU32(buffer + kScreenSaverTimeoutOffset, screenSaverTimeout_);
    putU16(buffer + kScreenSaverActiveOffset, screenSaverActive_);
    putU16(buffer + kIconTitleWrapOffset, iconTitleWrap_);
    putU16(buffer + kDebugSystemOffset, debugSystem_);
    putU16(buffer + kDbcsEnabledOffset, dbcsEnabled_);
    putU16(buffer + kPenExtensionsOffset, penExtensions_);
    putU16(buffer + kFastTaskSwitchingOffset, fastTaskSwitching_);
    putU16(buffer + kHostLibraryCodeOffset, hostLibraryCode_);
    putU16(buffer + kPaddingOffset, 0);

    size_t systemLength = std::strlen(systemDirectory_);
    size_t windowsLength = std::strlen(windowsDirectory_);
    putU16(buffer + kWindowsDirectoryStartOffset, static_cast<uint16_t>(systemLength + 1));
    putU16(buffer + kServicePackStartOffset, static_cast<uint16_t>(systemLength + windowsLength + 2));
    uint8_t* text = buffer + kTextsOffset;
    std::memcpy(text, systemDirectory_, systemLength + 1);
    text += systemLength + 1;
    std::memcpy(text, windowsDirectory_, windowsLength + 1);
    text += windowsLength + 1;
    std::memcpy(text, servicePack_, std::strlen(servicePack_) + 1);
    return 1;
}

uint32_t Win32Data::FillDMIInfo(uint32_t eventCode, uint32_t, uint32_t, BagFileRef* bag) {
    if (!dmiEventAllowed(eventCode)) return 1;
    // Without a store there is nothing to publish into; the call still succeeds.
    if (bag == nullptr || bag->file() == nullptr) return 1;

    DmiGroupRow row(*bag->file(), kOsGroupId, kOsInstance, kOsKeyMask, kOsLifetimeNever, system_);
    TextBuffer version;
    versionText(majorVersion_, minorVersion_, version);
    row.setInteger(kOsIndexAttribute, kDmiInteger, 1);
    {
        ResourceText name(system_, osNameMessage(platformId_));
        row.setString(kOsNameAttribute, kDmiDisplayString, orEmpty(name.text()));
    }
    // Without memory for the text the row keeps the version it had.
    if (version.text() != nullptr) row.setString(kOsVersionAttribute, kDmiDisplayString, version.text());
    row.setInteger(kOsPrimaryAttribute, kDmiInteger, 1);
    // What the provider or an operator stored for the boot device stays.
    for (uint16_t id : {kOsBootDeviceTypeAttribute, kOsBootDeviceIndexAttribute, kOsBootPartitionAttribute}) {
        if (!row.hasAttribute(id)) row.setInteger(id, kDmiInteger, kUnknown);
    }
    row.setString(kOsDescriptionAttribute, kDmiDisplayString, "");
    row.registerRow();
    return 1;
}

}  // namespace gadr
