#include "gatherers/Win32WindowListInfo.h"

#include <cstring>

#include "common/LittleEndian.h"
#include "os/System.h"

namespace gadr {

using namespace windowlist;

namespace {

// The enumeration state that the two callbacks share. They are handed 0 as
// their application value and work on these instead, so only one Update may
// run at a time in the process.
uint8_t* enumItems = nullptr;
uint32_t enumCount = 0;
uint32_t enumCapacity = 0;

int countWindow(WindowHandle, intptr_t appValue) {
    if (appValue != 0) return 0;
    ++enumCount;
    return 1;
}

// Stops the enumeration once the array is full: a window that appeared after
// the counting pass has no item to go to.
int collectWindow(WindowHandle window, intptr_t appValue) {
    if (appValue != 0) return 0;
    if (enumCount >= enumCapacity) return 0;
    putU32(enumItems + enumCount * kItemSize + kHandleOffset, window);
    ++enumCount;
    return 1;
}

uint16_t flag(bool set) { return set ? 1 : 0; }

// A window that has gone since it was enumerated keeps only its handle.
void readDetails(System& system, uint8_t* item) {
    WindowHandle window = getU32(item + kHandleOffset);
    if (!system.isWindow(window)) return;
    uint32_t processId = 0;
    putU32(item + kThreadIdOffset, system.windowThreadProcessId(window, processId));
    putU32(item + kProcessIdOffset, processId);
    putU16(item + kEnabledOffset, flag(system.isWindowEnabled(window)));
    putU16(item + kMinimisedOffset, flag(system.isIconic(window)));
    putU16(item + kMaximisedOffset, flag(system.isZoomed(window)));
    putU16(item + kUnicodeOffset, flag(system.isWindowUnicode(window)));
    putU16(item + kVisibleOffset, flag(system.isWindowVisible(window)));
    system.windowText(window, reinterpret_cast<char*>(item + kTitleOffset), kTitleLimit);
}

}  // namespace

Win32WindowListInfo::Win32WindowListInfo(System& system)
    : Gatherer("Win32WindowListInfo", kPacketId), system_(system) {}

uint32_t Win32WindowListInfo::Update() {
    items_.reset();
    itemCount_ = 0;

    enumCount = 0;
    system_.enumWindows(countWindow, 0);
    uint32_t counted = enumCount;

    // A count whose buffer length would not fit in 32 bits fails like an
    // allocation would, before its size can wrap around.
    if (counted > kMaxItemCount) return 0;
    ByteBlock items = allocateBytes(static_cast<size_t>(counted) * kItemSize);
    if (!items) return 0;
    std::memset(items.get(), 0, static_cast<size_t>(counted) * kItemSize);
    items_ = std::move(items);
    itemCount_ = counted;

    enumItems = items_.get();
    enumCapacity = itemCount_;
    enumCount = 0;
    bool complete = system_.enumWindows(collectWindow, 0);
    uint32_t collected = enumCount;
    enumItems = nullptr;  // no callback may reach an array that a later Update frees
    enumCapacity = 0;
    if (!complete) return 0;

    for (uint32_t i = 0; i < collected; ++i) readDetails(system_, items_.get() + i * kItemSize);
    return 1;
}

uint32_t Win32WindowListInfo::GetDataBufLen() { return itemCount_ * kItemSize + kItemsOffset; }

uint32_t Win32WindowListInfo::FillDataBuf(uint8_t* buffer) {
    writeDataBufHeader(buffer);
    putU32(buffer + kItemCountOffset, itemCount_);
    putU32(buffer + kFirstItemOffsetOffset, kItemsOffset);
    putU32(buffer + kItemSizeOffset, kItemSize);
    if (itemCount_ != 0) std::memcpy(buffer + kItemsOffset, items_.get(), static_cast<size_t>(itemCount_) * kItemSize);
    return 1;
}

}  // namespace gadr
