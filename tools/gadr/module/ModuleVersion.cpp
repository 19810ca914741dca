/*
 * Reads a module's version straight from its file, in one of two builds of readModuleVersion that
 * share openModule and notTheModule. The Windows build queries the version resource and accepts
 * the file only when its internal name matches. The other build checks the ELF header, then goes
 * through the program headers to the note segments, and through the notes in each, until one has
 * the expected type, owner and text. In both, error is set whenever the result is false.
 */
#include "tools/gadr/module/ModuleVersion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/gadr/output/SystemErrors.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <elf.h>
#include <link.h>

#include "host/VersionNote.h"
#endif

namespace gadr::tool {

namespace {

std::string notTheModule(const std::string& path, const std::string& why) {
    return path + " is not the module: " + why;
}

// The module's file opened for reading, or null with the reason.
std::FILE* openModule(const std::string& path, std::string& error) {
    // On Linux fopen can open a directory for reading and only the first read fails, so a
    // directory is sorted out beforehand to get a reason of its own.
    if (isDirectory(path)) {
        error = path + " is a directory";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) error = "cannot read module " + path + ": " + errnoText(errno);
    return file;
}

}  // namespace

#if defined(_WIN32)

namespace {

// What the module's version resource names it.
const char kInternalName[] = "GADROSYS";

std::string resourceText(const std::vector<char>& info, const char* name) {
    // The first translation the resource lists names the block of its texts.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    UINT size = 0;
    // VerQueryValueA hands back a pointer into info, not a copy, so translation and text are good
    // only while info lives.
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof *translation) {
        return "";
    }
    char path[64];
    // Language 0x0409 with code page 0x04B0 and the name InternalName gives
    // \StringFileInfo\040904b0\InternalName.
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
                  name);
    char* text = nullptr;
    // For a text the size counts the terminating null, which is dropped below; a size of 0 has to
    // leave here, or size - 1 would wrap.
    if (!VerQueryValueA(info.data(), path, reinterpret_cast<void**>(&text), &size) || size == 0) return "";
    return std::string(text, size - 1);
}

}  // namespace

bool readModuleVersion(const std::string& path, ModuleVersion& version, std::string& error) {
    // The file is opened and closed again only so that a missing or unreadable one is reported
    // with its system error, before a size of 0 below is taken to mean that it has no version
    // resource.
    std::FILE* file = openModule(path, error);
    if (file == nullptr) return false;
    std::fclose(file);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        error = notTheModule(path, "it has no version resource");
        return false;
    }
    std::vector<char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || fixedSize < sizeof *fixed) {
        error = "module " + path + ": its version resource can't be read";
        return false;
    }
    std::string name = resourceText(info, "InternalName");
    if (name != kInternalName) {
        error = notTheModule(path, "its version resource names \"" + name + "\", not \"" + kInternalName + "\"");
        return false;
    }
    char numbers[64];
    // Each 32-bit half holds two numbers, the higher first: MS 0x00020005 and LS 0x0001000A print
    // as 2.5.1.10.
    std::snprintf(numbers, sizeof numbers, "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
                  static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
    version.fromResource = true;
    version.fileVersion = numbers;
    version.productVersion = resourceText(info, "ProductVersion");
    version.description = resourceText(info, "FileDescription");
    return true;
}

#else

namespace {

using ElfHeader = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using NoteHeader = ElfW(Nhdr);

// A note segment larger than this is no module's.
constexpr uint64_t kLargestNoteSegment = 1 << 20;

// A short read counts as a failure, so on true all n bytes of buf are filled; n of 0 succeeds.
bool readAt(std::FILE* file, uint64_t offset, void* buf, size_t n) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(buf, 1, n, file) == n;
}

// The tool's own header: a module it can load is built for the same machine,
// word size and byte order.
bool ownHeader(ElfHeader& header) {
    std::FILE* self = std::fopen("/proc/self/exe", "rb");
    if (self == nullptr) return false;
    bool read = readAt(self, 0, &header, sizeof header);
    std::fclose(self);
    return read;
}

// Why the header is not that of a library this tool could load; empty when it is.
std::string headerProblem(const ElfHeader& h) {
    // The magic is tested first, because the other fields mean nothing in a file that is not ELF.
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    ElfHeader own;
    // When the tool's own header can't be read, the machine comparison is skipped and the
    // remaining checks decide.
    if (ownHeader(own) && (h.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || h.e_ident[EI_DATA] != own.e_ident[EI_DATA] ||
                           h.e_machine != own.e_machine)) {
        return "built for another machine";
    }
    if (h.e_type != ET_DYN) return "not a shared library";
    // noteVersion steps through the table by sizeof(ProgramHeader), so entries of another size
    // would be read at the wrong offsets.
    if (h.e_phentsize != sizeof(ProgramHeader)) return "its program headers are not of this machine's size";
    return "";
}

// The version text of the module's note among the notes of one segment
// (entries aligned as the segment is), or empty.
std::string versionAmong(const std::vector<uint8_t>& notes, uint64_t alignment) {
    // Rounds up to the alignment: with 4, a size of 5 takes 8 bytes and a size of 8 stays 8.
    auto padded = [alignment](uint64_t n) { return (n + alignment - 1) / alignment * alignment; };
    for (uint64_t at = 0; at + sizeof(NoteHeader) <= notes.size();) {
        NoteHeader note;
        std::memcpy(&note, notes.data() + at, sizeof note);
        uint64_t name = at + sizeof note;
        uint64_t desc = name + padded(note.n_namesz);
        uint64_t next = desc + padded(note.n_descsz);
        // A note whose padded end lies beyond the segment ends the search, which keeps the reads
        // of owner and text within notes.
        if (next > notes.size() || next <= at) return "";
        const char* owner = reinterpret_cast<const char*>(notes.data() + name);
        const char* text = reinterpret_cast<const char*>(notes.data() + desc);
        // The text must hold at least one character before its final null, so a match is not
        // returned as an empty string, which callers take for no match.
        if (note.n_type == kVersionNoteType && note.n_namesz == sizeof kVersionNoteOwner &&
            std::memcmp(owner, kVersionNoteOwner, sizeof kVersionNoteOwner) == 0 && note.n_descsz > 1 &&
            text[note.n_descsz - 1] == '\0') {
            return std::string(text, note.n_descsz - 1);
        }
        at = next;
    }
    return "";
}

std::string noteVersion(std::FILE* file, const ElfHeader& h) {
    for (unsigned i = 0; i < h.e_phnum; ++i) {
        ProgramHeader segment;
        // A program header that can't be read ends the search, while a note segment that can't be
        // read is merely passed over.
        if (!readAt(file, h.e_phoff + uint64_t(i) * sizeof segment, &segment, sizeof segment)) return "";
        // The limit is tested before the vector is sized, so a damaged header can't ask for a huge
        // allocation.
        if (segment.p_type != PT_NOTE || segment.p_filesz > kLargestNoteSegment) continue;
        std::vector<uint8_t> notes(segment.p_filesz);
        if (!readAt(file, segment.p_offset, notes.data(), notes.size())) continue;
        // Any alignment but 8, including 0 and 1, is taken as 4, so padded has no zero to divide
        // by.
        std::string version = versionAmong(notes, segment.p_align == 8 ? 8 : 4);
        if (!version.empty()) return version;
    }
    return "";
}

}  // namespace

// Only productVersion is set here; fromResource and the other two texts keep what the caller
// passed in.
bool readModuleVersion(const std::string& path, ModuleVersion& version, std::string& error) {
    std::FILE* file = openModule(path, error);
    if (file == nullptr) return false;
    ElfHeader header;
    std::string why = readAt(file, 0, &header, sizeof header) ? headerProblem(header) : "not an ELF file";
    if (why.empty()) {
        version.productVersion = noteVersion(file, header);
        if (version.productVersion.empty()) why = std::string("it carries no ") + kVersionNoteOwner + " version note";
    }
    // The failures above only fill why instead of returning, so the file is closed here on each
    // path.
    std::fclose(file);
    if (!why.empty()) {
        error = notTheModule(path, why);
        return false;
    }
    return true;
}

#endif

}  // namespace gadr::tool
