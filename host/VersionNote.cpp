// The module's version note (host/VersionNote.h), in the module alone: the
// tool and the tests, which link the module's logic, do not carry it.
#include "host/VersionNote.h"

namespace gadr {
namespace {

constexpr uint32_t padded(uint32_t size) { return (size + 3) / 4 * 4; }

struct VersionNote {
    uint32_t nameSize;
    uint32_t descSize;
    uint32_t type;
    char name[padded(sizeof kVersionNoteOwner)];
    char desc[padded(sizeof GADR_MODULE_VERSION)];
};

// A section named .note.* is a note section, which the linker puts in a note
// segment; "used" keeps the object nobody refers to.
__attribute__((section(".note.GADR_Version"), used, aligned(4))) const VersionNote GADR_VersionNote = {
    sizeof kVersionNoteOwner, sizeof GADR_MODULE_VERSION, kVersionNoteType, "GADROSYS", GADR_MODULE_VERSION,
};

}  // namespace
}  // namespace gadr
