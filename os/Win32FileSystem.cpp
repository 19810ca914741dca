// The Windows leg's file system for the store: each call is the Windows API
// call that the module's design names, with the arguments it names.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <ntsecapi.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "os/Win32FileSystem.h"

namespace gadr {

namespace {

// Owns one kernel handle.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// A failure's own code; a call that failed without one counts as a generic
// I/O error.
OsStatus lastError() { return OsStatus::fromSystem(GetLastError()); }

OsStatus seek(HANDLE file, uint32_t offset) {
    LONG high = 0;
    DWORD low = SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return lastError();
    return OsStatus();
}

class Win32File final : public File {
public:
    explicit Win32File(HANDLE handle) : handle_(handle) {}

    HANDLE handle() const { return handle_.get(); }

    OsStatus read(uint32_t offset, void* buf, uint32_t n, uint32_t& got) override {
        got = 0;
        OsStatus status = seek(handle_.get(), offset);
        if (!status.ok()) return status;
        DWORD part = 0;
        if (!ReadFile(handle_.get(), buf, n, &part, nullptr)) return lastError();
        got = part;
        return OsStatus();
    }

    OsStatus write(uint32_t offset, const void* buf, uint32_t n) override {
        OsStatus status = seek(handle_.get(), offset);
        if (!status.ok()) return status;
        for (uint32_t done = 0; done < n;) {
            DWORD put = 0;
            if (!WriteFile(handle_.get(), static_cast<const char*>(buf) + done, n - done, &put, nullptr)) {
                return lastError();
            }
            if (put == 0) return osStatusOf(OsCondition::IoError);
            done += put;
        }
        return OsStatus();
    }

    OsStatus setEnd(uint32_t size) override {
        OsStatus status = seek(handle_.get(), size);
        if (!status.ok()) return status;
        return SetEndOfFile(handle_.get()) ? OsStatus() : lastError();
    }

    OsStatus size(uint64_t& size) override {
        DWORD high = 0;
        DWORD low = GetFileSize(handle_.get(), &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return lastError();
        size = (static_cast<uint64_t>(high) << 32) | low;
        return OsStatus();
    }

    OsStatus flush() override { return FlushFileBuffers(handle_.get()) ? OsStatus() : lastError(); }

    OsStatus links(uint32_t& count) override {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle_.get(), &info)) return lastError();
        count = info.nNumberOfLinks;
        return OsStatus();
    }

private:
    ScopedHandle handle_;
};

HANDLE handleOf(File& file) { return static_cast<Win32File&>(file).handle(); }

const DWORD kFileFlags = FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL;

std::unique_ptr<File> ownFile(HANDLE handle, OsStatus& status) {
    std::unique_ptr<File> file(new (std::nothrow) Win32File(handle));
    if (!file) {
        CloseHandle(handle);
        status = osStatusOf(OsCondition::OutOfMemory);
    }
    return file;
}

// Another opener (the provider reading the file, a scanner or an indexer)
// holds the file for a moment: widely used tools retry such refusals. A reader
// may hold it for a second at a time, so the retries span two.
bool refusedForAMoment(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}
constexpr int kAttempts = 40;
constexpr DWORD kPauseMilliseconds = 50;

// A clash with a name that stands already draws new digits; so many clashes
// in a row mean something other than chance.
constexpr int kTemporaryNameTries = 16;

// The identity of a file: which volume, which file on it, and its last write.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    FILETIME written = {};
};

bool identify(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    identity = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.ftLastWriteTime};
    return true;
}

// Whether the name still leads to that file, unwritten since. Asking for no
// access at all meets no sharing conflict.
bool stillThere(const char* path, const FileIdentity& expected) {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FileIdentity now;
    bool same = identify(file, now);
    CloseHandle(file);
    return same && now.volume == expected.volume && now.indexHigh == expected.indexHigh &&
           now.indexLow == expected.indexLow && CompareFileTime(&now.written, &expected.written) == 0;
}

// A full path: a rename wants one.
bool fullPath(const char* path, char (&full)[MAX_PATH]) {
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH;
}

// kTemporaryNameDigits lowercase hexadecimal digits, and a NUL, into digits.
OsStatus randomDigits(char* digits) {
    BYTE bytes[kTemporaryNameDigits / 2];
    if (!RtlGenRandom(bytes, sizeof bytes)) return lastError();
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof bytes; ++i) {
        digits[2 * i] = kHex[bytes[i] >> 4];
        digits[2 * i + 1] = kHex[bytes[i] & 0xF];
    }
    digits[kTemporaryNameDigits] = '\0';
    return OsStatus();
}

// A security descriptor that lets nobody but the user the process runs as
// open the file: one entry, protected from what the directory would pass on.
// Held in place, so that a commit needs no memory for it.
class PrivateRights {
public:
    PrivateRights(const PrivateRights&) = delete;
    PrivateRights& operator=(const PrivateRights&) = delete;
    PrivateRights() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        bool known = GetTokenInformation(token, TokenUser, user_, sizeof user_, &size);
        CloseHandle(token);
        if (!known) return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_)->User.Sid;
        PACL acl = reinterpret_cast<PACL>(acl_);
        DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
        made_ = InitializeAcl(acl, aclSize, ACL_REVISION) &&
                AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
                InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    }

    // Null when they could not be made (then the file is not made either).
    SECURITY_ATTRIBUTES* get() { return made_ ? &attributes_ : nullptr; }
    PACL dacl() { return made_ ? reinterpret_cast<PACL>(acl_) : nullptr; }

private:
    alignas(TOKEN_USER) BYTE user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    alignas(ACL) BYTE acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + SECURITY_MAX_SID_SIZE] = {};
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
    bool made_ = false;
};

// A file's owner, group and DACL, as the system keeps them.
class SecurityOf {
public:
    SecurityOf(HANDLE file, SECURITY_INFORMATION parts) {
        error_ = GetSecurityInfo(file, SE_FILE_OBJECT, parts, &owner_, &group_, &dacl_, nullptr, &descriptor_);
    }
    ~SecurityOf() {
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }
    SecurityOf(const SecurityOf&) = delete;
    SecurityOf& operator=(const SecurityOf&) = delete;

    DWORD error() const { return error_; }
    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }
    PSID owner() const { return owner_; }
    PSID group() const { return group_; }
    PACL dacl() const { return dacl_; }

private:
    DWORD error_;
    PSID owner_ = nullptr;
    PSID group_ = nullptr;
    PACL dacl_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

bool sameSid(PSID a, PSID b) { return (a == nullptr && b == nullptr) || (a && b && EqualSid(a, b)); }

// The same entries in the same order; the size an ACL was made with may
// leave room beyond them.
bool sameDacl(PACL a, PACL b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (a->AceCount != b->AceCount) return false;
    const BYTE* endA = reinterpret_cast<const BYTE*>(a) + a->AclSize;
    const BYTE* endB = reinterpret_cast<const BYTE*>(b) + b->AclSize;
    const BYTE* atA = reinterpret_cast<const BYTE*>(a + 1);
    const BYTE* atB = reinterpret_cast<const BYTE*>(b + 1);
    for (WORD i = 0; i < a->AceCount; ++i) {
        if (atA + sizeof(ACE_HEADER) > endA || atB + sizeof(ACE_HEADER) > endB) return false;
        WORD size = reinterpret_cast<const ACE_HEADER*>(atA)->AceSize;
        if (size != reinterpret_cast<const ACE_HEADER*>(atB)->AceSize || size < sizeof(ACE_HEADER) ||
            atA + size > endA || atB + size > endB || std::memcmp(atA, atB, size) != 0) {
            return false;
        }
        atA += size;
        atB += size;
    }
    return true;
}

class Win32Mutex final : public OsMutex {
public:
    explicit Win32Mutex(HANDLE handle) : handle_(handle) {}
    void lock() override { WaitForSingleObject(handle_.get(), INFINITE); }
    void unlock() override { ReleaseMutex(handle_.get()); }

private:
    ScopedHandle handle_;
};

// SetFileInformationByHandle, which Windows has from Vista on.
using SetFileInformationFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

void* systemFunction(const char* module, const char* function) {
    HMODULE loaded = GetModuleHandleA(module);
    return loaded == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(loaded, function));
}

class Win32FileSystem final : public FileSystem {
public:
    explicit Win32FileSystem(SystemFunctionLookup lookup)
        : setFileInformation_(
              reinterpret_cast<SetFileInformationFunction>(lookup("kernel32.dll", "SetFileInformationByHandle"))) {}

    // Windows replaces and deletes no file that another handle holds without
    // sharing deletion, so a file held open is never replaced under its
    // holder: the name leads to the file held.
    std::unique_ptr<File> openExisting(const char* path, FileAccess access, FileShare share,
                                       OsStatus& status) override {
        DWORD desired = access == FileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        DWORD shareMode = share == FileShare::Read ? FILE_SHARE_READ : 0;
        HANDLE handle = CreateFileA(path, desired, shareMode, nullptr, OPEN_EXISTING, kFileFlags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            status = lastError();
            return nullptr;
        }
        status = OsStatus();
        return ownFile(handle, status);
    }

    std::unique_ptr<File> createNew(const char* path, OsStatus& status) override {
        return createAt(path, GENERIC_READ | GENERIC_WRITE, nullptr, status);
    }

    // The name itself, never what a link there leads to, with the rights that
    // putInPlace needs: to rename the file, and for a private one to give it
    // another file's owner and DACL. Without a rename by handle a temporary
    // is of no use.
    std::unique_ptr<File> createTemporary(const char* prefix, NewFileRights rights, char* name, uint32_t nameSize,
                                          OsStatus& status) override {
        size_t length = std::strlen(prefix);
        if (setFileInformation_ == nullptr) {
            status = OsStatus::fromSystem(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        if (length + kTemporaryNameDigits + 1 > nameSize) {
            status = OsStatus::fromSystem(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        PrivateRights privateRights;
        SECURITY_ATTRIBUTES* security = nullptr;
        DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
        if (rights == NewFileRights::Private) {
            security = privateRights.get();
            if (security == nullptr) {
                status = lastError();
                return nullptr;
            }
            access |= WRITE_DAC | WRITE_OWNER;
        }
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            std::memcpy(name, prefix, length);
            status = randomDigits(name + length);
            if (!status.ok()) return nullptr;
            std::unique_ptr<File> file = createAt(name, access, security, status);
            if (file || !status.exists()) return file;
        }
        return nullptr;
    }

    // What ReplaceFile keeps of a replaced file, and its owner and group
    // besides. The read-only attribute, which a rename over the file would
    // refuse, is given back once the file is in place. The system may take
    // what it is given and keep something else: what reads back must be
    // what was given, and first the new file's private rights must read
    // back as it was made with them. Wine keeps rights as Unix mode bits
    // and reads back the DACL it derives from them, so that a DACL derived
    // there reads back as given while the group's bits, which no DACL
    // shows, and the group itself change: a file that only its owner could
    // read became one its creator's whole group could change. The private
    // rights are no DACL Wine derives, so they tell such a system.
    OsStatus giveIdentity(File& built, File& held) override {
        HANDLE to = handleOf(built);
        HANDLE from = handleOf(held);
        const SECURITY_INFORMATION kParts =
            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
        SecurityOf wanted(from, kParts);
        if (wanted.error() != ERROR_SUCCESS) return OsStatus::fromSystem(wanted.error());
        SECURITY_INFORMATION given = DACL_SECURITY_INFORMATION;
        {
            SecurityOf had(to, kParts);
            if (had.error() != ERROR_SUCCESS) return OsStatus::fromSystem(had.error());
            PrivateRights made;
            if (made.dacl() == nullptr) return lastError();
            if (!sameDacl(had.dacl(), made.dacl())) return OsStatus::fromSystem(ERROR_NOT_SUPPORTED);
            if (!sameSid(had.owner(), wanted.owner())) given |= OWNER_SECURITY_INFORMATION;
            if (!sameSid(had.group(), wanted.group())) given |= GROUP_SECURITY_INFORMATION;
        }
        if (!SetKernelObjectSecurity(to, given, wanted.descriptor())) return lastError();
        SecurityOf got(to, kParts);
        if (got.error() != ERROR_SUCCESS) return OsStatus::fromSystem(got.error());
        if (!sameSid(got.owner(), wanted.owner()) || !sameSid(got.group(), wanted.group()) ||
            !sameDacl(got.dacl(), wanted.dacl())) {
            return OsStatus::fromSystem(ERROR_INVALID_SECURITY_DESCR);
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(from, &info)) return lastError();
        return setAttributes(to, info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    }

    // The file built is renamed by its handle, which it never lets go: no
    // other file can take its place at the temporary's name, nor can another
    // writer that opens the bag file meanwhile remove the temporary, and once
    // renamed the file is held as the bag file with no moment between.
    // Windows replaces no file that a handle holds, so ours on the old file is
    // let go right before, and in that moment a reader can come in: a refusal
    // is tried again for a while. Each try is made only while the bag file is
    // still the one held, unwritten: a writer that came in meanwhile and put
    // its own file there keeps it.
    std::unique_ptr<File> putInPlace(std::unique_ptr<File> built, const char*, std::unique_ptr<File>& held,
                                     const char* path, OsStatus& status) override {
        char to[MAX_PATH];
        if (!fullPath(path, to)) {
            status = lastError();
            return nullptr;
        }
        HANDLE file = handleOf(*built);
        bool replacing = held != nullptr;
        FileIdentity heldIdentity;
        bool readOnly = false;
        if (replacing) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!identify(handleOf(*held), heldIdentity) || !GetFileInformationByHandle(handleOf(*held), &info)) {
                status = lastError();
                return nullptr;
            }
            readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
            held.reset();
        }
        for (int attempt = 1;; ++attempt) {
            if (replacing && !stillThere(to, heldIdentity)) {
                status = osStatusOf(OsCondition::Exists);
                return nullptr;
            }
            if (renameOpenFile(file, to, replacing)) break;
            DWORD error = GetLastError();
            if (attempt == kAttempts || !refusedForAMoment(error)) {
                status = OsStatus::fromSystem(error);
                return nullptr;
            }
            Sleep(kPauseMilliseconds);
        }
        if (readOnly) {
            BY_HANDLE_FILE_INFORMATION info;
            if (GetFileInformationByHandle(file, &info)) {
                (void)setAttributes(file, info.dwFileAttributes | FILE_ATTRIBUTE_READONLY);
            }
        }
        status = OsStatus();
        return built;
    }

    // DeleteFile removes a file or a link to one; a directory, or a link to
    // one, goes with RemoveDirectory.
    OsStatus removeName(const char* path) override {
        if (DeleteFileA(path)) return OsStatus();
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return OsStatus();
        DWORD attributes = GetFileAttributesA(path);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return OsStatus::fromSystem(error);
        }
        return RemoveDirectoryA(path) ? OsStatus() : lastError();
    }

    // NTFS commits names through its own log; flushing a directory handle
    // would need backup privileges.
    OsStatus flushDirectory(const char*) override { return OsStatus(); }

    OsStatus listDirectory(const char* path, void (*visit)(const char* name, void* context), void* context) override {
        size_t directory = 0;
        for (size_t i = 0; path[i] != '\0'; ++i) {
            if (path[i] == '\\' || path[i] == '/') directory = i + 1;
        }
        char pattern[MAX_PATH];
        if (directory + 2 > sizeof pattern) return OsStatus::fromSystem(ERROR_FILENAME_EXCED_RANGE);
        std::memcpy(pattern, path, directory);
        std::memcpy(pattern + directory, "*", 2);
        WIN32_FIND_DATAA found;
        HANDLE listing = FindFirstFileA(pattern, &found);
        if (listing == INVALID_HANDLE_VALUE) return lastError();
        do {
            if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
                visit(found.cFileName, context);
            }
        } while (FindNextFileA(listing, &found));
        DWORD error = GetLastError();
        FindClose(listing);
        return error == ERROR_NO_MORE_FILES ? OsStatus() : OsStatus::fromSystem(error);
    }

    std::unique_ptr<OsMutex> createMutex() override {
        HANDLE handle = CreateMutexA(nullptr, FALSE, nullptr);
        if (handle == nullptr) return nullptr;
        std::unique_ptr<OsMutex> mutex(new (std::nothrow) Win32Mutex(handle));
        if (!mutex) CloseHandle(handle);
        return mutex;
    }

private:
    std::unique_ptr<File> createAt(const char* path, DWORD access, SECURITY_ATTRIBUTES* security, OsStatus& status) {
        HANDLE handle = CreateFileA(path, access, 0, security, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            status = lastError();
            return nullptr;
        }
        status = OsStatus();
        return ownFile(handle, status);
    }

    // Gives the open file `file` the name `path` (a full path), replacing the
    // file there or, without `replace`, only where nothing stands.
    BOOL renameOpenFile(HANDLE file, const char* path, bool replace) {
        constexpr size_t kNameOffset = offsetof(FILE_RENAME_INFO, FileName);
        alignas(FILE_RENAME_INFO) BYTE buffer[kNameOffset + MAX_PATH * sizeof(WCHAR)] = {};
        FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
        UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
        int characters =
            MultiByteToWideChar(codePage, 0, path, -1, reinterpret_cast<WCHAR*>(buffer + kNameOffset), MAX_PATH);
        if (characters == 0) return FALSE;
        info->ReplaceIfExists = replace ? TRUE : FALSE;
        info->FileNameLength = static_cast<DWORD>((characters - 1) * sizeof(WCHAR));
        return setFileInformation_(file, FileRenameInfo, info, sizeof buffer);
    }

    // Times left 0 stay as they are; attributes of 0 would too, so a file
    // with none is given the one that says so.
    OsStatus setAttributes(HANDLE file, DWORD attributes) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
        return setFileInformation_(file, FileBasicInfo, &basic, sizeof basic) ? OsStatus() : lastError();
    }

    SetFileInformationFunction setFileInformation_;
};

}  // namespace

OsStatus OsStatus::fromSystem(uint32_t code) { return OsStatus(code == 0 ? ERROR_GEN_FAILURE : code); }

bool OsStatus::notFound() const { return code_ == ERROR_FILE_NOT_FOUND || code_ == ERROR_PATH_NOT_FOUND; }

bool OsStatus::exists() const { return code_ == ERROR_FILE_EXISTS || code_ == ERROR_ALREADY_EXISTS; }

bool OsStatus::refusesNewFile() const {
    return code_ == ERROR_ACCESS_DENIED || code_ == ERROR_FILENAME_EXCED_RANGE || code_ == ERROR_INVALID_NAME;
}

bool OsStatus::noSpace() const { return code_ == ERROR_DISK_FULL || code_ == ERROR_HANDLE_DISK_FULL; }

// No file is a mount point on Windows; a rename that finds its target busy
// reads as one, which the store only takes as such while it still holds the
// file (a rename over a file is made only once its hold is let go).
bool OsStatus::mountPoint() const { return code_ == ERROR_BUSY; }

bool OsStatus::unsupported() const { return code_ == ERROR_NOT_SUPPORTED || code_ == ERROR_CALL_NOT_IMPLEMENTED; }
bool OsStatus::inUse() const { return code_ == ERROR_SHARING_VIOLATION || code_ == ERROR_LOCK_VIOLATION; }

OsStatus osStatusOf(OsCondition condition) {
    switch (condition) {
        case OsCondition::NotFound:
            return OsStatus::fromSystem(ERROR_FILE_NOT_FOUND);
        case OsCondition::Exists:
            return OsStatus::fromSystem(ERROR_FILE_EXISTS);
        case OsCondition::InUse:
            return OsStatus::fromSystem(ERROR_SHARING_VIOLATION);
        case OsCondition::AccessDenied:
            return OsStatus::fromSystem(ERROR_ACCESS_DENIED);
        case OsCondition::NoSpace:
            return OsStatus::fromSystem(ERROR_DISK_FULL);
        case OsCondition::OutOfMemory:
            return OsStatus::fromSystem(ERROR_NOT_ENOUGH_MEMORY);
        case OsCondition::NotPermitted:
            return OsStatus::fromSystem(ERROR_PRIVILEGE_NOT_HELD);
        case OsCondition::MountPoint:
            return OsStatus::fromSystem(ERROR_BUSY);
        case OsCondition::Unsupported:
            return OsStatus::fromSystem(ERROR_NOT_SUPPORTED);
        case OsCondition::IoError:
            break;
    }
    return OsStatus::fromSystem(ERROR_GEN_FAILURE);
}

// The system's message with its inserts ("%1") dropped, and without the
// line break and period it ends with.
void describeOsStatus(const OsStatus& status, char* buf, uint32_t size) {
    if (size == 0) return;
    char message[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, status.code(), 0,
                                  message, sizeof message, nullptr);
    if (length == 0) {
        std::snprintf(buf, size, "error %lu", static_cast<unsigned long>(status.code()));
        return;
    }
    uint32_t out = 0;
    for (DWORD i = 0; i < length && out + 1 < size; ++i) {
        if (message[i] == '%' && i + 1 < length && message[i + 1] >= '0' && message[i + 1] <= '9') {
            while (i + 1 < length && message[i + 1] >= '0' && message[i + 1] <= '9') ++i;
            if (i + 1 < length && message[i + 1] == ' ') ++i;
            continue;
        }
        buf[out++] = message[i] == '\r' || message[i] == '\n' ? ' ' : message[i];
    }
    while (out > 0 && (buf[out - 1] == ' ' || buf[out - 1] == '.')) --out;
    buf[out] = '\0';
}

std::unique_ptr<FileSystem> makeWin32FileSystem(SystemFunctionLookup lookup) {
    return std::unique_ptr<FileSystem>(new (std::nothrow) Win32FileSystem(lookup));
}

FileSystem& platformFileSystem() {
    static Win32FileSystem instance(systemFunction);
    return instance;
}

}  // namespace gadr
