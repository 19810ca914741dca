#include "platform/ResourceText.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/Heap.h"
#include "platform/MessageLibrary.h"

namespace gadr {

namespace {

// What a message string is loaded into: at most 255 characters and the NUL.
constexpr int kMessageBufferSize = 256;

}  // namespace

ResourceText::ResourceText(System& system, uint32_t id, LibraryHandle module) {
    MessageLibrary::ensureLoaded(system);
    if (module == nullptr) module = MessageLibrary::stringModule();
    char loaded[kMessageBufferSize] = {};
    int count = system.loadString(module, id, loaded, kMessageBufferSize);
    // The count is the library's word; it never takes the copy past the buffer.
    if (count <= 0) return;
    uint32_t length = count < kMessageBufferSize ? static_cast<uint32_t>(count) : kMessageBufferSize - 1;
    TextBlock block = duplicateText(loaded, length);
    if (!block) return;
    adopt(std::move(block), length);
}

}  // namespace gadr
