// The Linux leg's module says its version in an ELF note, where the Windows
// leg's DLL has its version resource: "gadr --version" reads it from the file
// without loading anything, and a file without it is not the module. The note
// lies in a loadable note segment (PT_NOTE), so that stripping keeps it:
//   namesz  u32  sizeof kVersionNoteOwner (the NUL counted)
//   descsz  u32  the version text's length with its NUL
//   type    u32  kVersionNoteType
//   name         kVersionNoteOwner, zero-padded to 4 bytes
//   desc         the version text ("1.0.0") and a NUL, zero-padded to 4 bytes
#pragma once

#include <cstdint>

namespace gadr {

constexpr char kVersionNoteOwner[] = "GADROSYS";
constexpr uint32_t kVersionNoteType = 1;

}  // namespace gadr
