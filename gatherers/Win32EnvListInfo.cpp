#include "gatherers/Win32EnvListInfo.h"

#include <cstring>

#include "common/LittleEndian.h"
#include "os/System.h"

namespace gadr {

using namespace envlist;

Win32EnvListInfo::Win32EnvListInfo(System& system) : Gatherer("Win32EnvListInfo", kPacketId), system_(system) {}

uint32_t Win32EnvListInfo::Update() {
    stringCount_ = 0;
    totalSize_ = 0;
    copy_.reset();

    char* block = system_.environmentBlock();
    if (block == nullptr) return 0;

    uint32_t count = 0;
    uint32_t size = 0;
    for (const char* at = block; *at != '\0'; at += std::strlen(at) + 1) {
        size += static_cast<uint32_t>(std::strlen(at) + 1);
        ++count;
    }

    ByteBlock copy = allocateBytes(size);
    if (copy) {
        std::memcpy(copy.get(), block, size);
        copy_ = std::move(copy);
        stringCount_ = count;
        totalSize_ = size;
    }
    system_.freeEnvironmentBlock(block);
    return copy_ ? 1 : 0;
}

uint32_t Win32EnvListInfo::GetDataBufLen() { return totalSize_ + kStringsOffset; }

uint32_t Win32EnvListInfo::FillDataBuf(uint8_t* buffer) {
    writeDataBufHeader(buffer);
    putU32(buffer + kStringCountOffset, stringCount_);
    putU32(buffer + kFirstStringOffsetOffset, kStringsOffset);
    putU32(buffer + kStringAreaSizeOffset, totalSize_);
    if (totalSize_ != 0) std::memcpy(buffer + kStringsOffset, copy_.get(), totalSize_);
    return 1;
}

}  // namespace gadr
