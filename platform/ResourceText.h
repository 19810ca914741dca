// A message string loaded by id into a TextBuffer. Its capacity counts the
// characters loaded (the block holds one more, the NUL); a missing string
// leaves it without a text and with capacity 0.
#pragma once

#include <cstdint>

#include "os/System.h"
#include "platform/TextBuffer.h"

namespace gadr {

class ResourceText : public TextBuffer {
public:
    // The message library is tried first, through `system`, if it has not
    // been yet; the string comes from `module`, or without one from the
    // message library.
    ResourceText(System& system, uint32_t id, LibraryHandle module = nullptr);
};

}  // namespace gadr
