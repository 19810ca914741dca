// The module turns thread notifications off as it is loaded, so none of its
// code runs when the host's threads start and end. To see that, the test locks
// the module's code away (no access to its executable pages) while host threads
// start and end: any call into the module then faults, and a handler counts the
// fault, gives the code back and lets the call go on.
#if defined(_WIN32)

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tests/host/ModuleFixture.h"

namespace gadr::testing {
namespace {

const IMAGE_NT_HEADERS* imageHeaders(HMODULE module) {
    auto base = reinterpret_cast<const uint8_t*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// The executable sections of a loaded module made inaccessible for the
// object's lifetime. One at a time: the fault handler finds it through a
// global.
class CodeLockout {
public:
    explicit CodeLockout(HMODULE module) {
        auto base = reinterpret_cast<uint8_t*>(module);
        const IMAGE_NT_HEADERS* headers = imageHeaders(module);
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
        for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
            if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
            regions_.push_back({base + section->VirtualAddress, section->Misc.VirtualSize, 0});
        }
        active = this;
        handler_ = AddVectoredExceptionHandler(1, countFault);
        for (Region& region : regions_)
            locked_ &= VirtualProtect(region.start, region.size, PAGE_NOACCESS, &region.protection) != 0;
        locked_ &= !regions_.empty() && handler_ != nullptr;
    }

    ~CodeLockout() {
        restore();
        if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
        active = nullptr;
    }

    CodeLockout(const CodeLockout&) = delete;
    CodeLockout& operator=(const CodeLockout&) = delete;

    bool locked() const { return locked_; }
    // Calls into the module's code so far.
    LONG faults() const { return faults_; }

private:
    struct Region {
        uint8_t* start;
        SIZE_T size;
        DWORD protection;  // as the loader left it
    };

    bool covers(uintptr_t address) const {
        for (const Region& region : regions_) {
            auto start = reinterpret_cast<uintptr_t>(region.start);
            if (address >= start && address - start < region.size) return true;
        }
        return false;
    }

    // Idempotent: a fault on any thread and the destructor may both restore.
    void restore() {
        DWORD ignored;
        for (const Region& region : regions_)
            if (region.protection != 0) VirtualProtect(region.start, region.size, region.protection, &ignored);
    }

    static LONG CALLBACK countFault(EXCEPTION_POINTERS* pointers) {
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        if (active == nullptr || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2 ||
            !active->covers(record->ExceptionInformation[1]))
            return EXCEPTION_CONTINUE_SEARCH;
        InterlockedIncrement(&active->faults_);
        active->restore();
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    static CodeLockout* active;

    std::vector<Region> regions_;
    PVOID handler_ = nullptr;
    bool locked_ = true;
    volatile LONG faults_ = 0;
};

CodeLockout* CodeLockout::active = nullptr;

DWORD WINAPI idleThread(LPVOID) { return 0; }

// Far more than an idle thread needs to start and end: only a hang runs out.
constexpr DWORD kThreadEndWaitMs = 30000;

// Starts `count` host threads that return at once, and waits for each to end.
bool runHostThreads(int count) {
    std::vector<HANDLE> threads;
    for (int i = 0; i < count; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, idleThread, nullptr, 0, nullptr);
        if (thread == nullptr) break;
        threads.push_back(thread);
    }
    bool ended = !threads.empty() && WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE,
                                                            kThreadEndWaitMs) == WAIT_OBJECT_0;
    for (HANDLE thread : threads) CloseHandle(thread);
    return ended && threads.size() == static_cast<size_t>(count);
}

class ThreadNotificationTest : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        module = GetModuleHandleA("GADROSYS.DLL");
        ASSERT_NE(module, nullptr);
    }

    HMODULE module = nullptr;
};

TEST_F(ThreadNotificationTest, NoCodeOfTheModuleRunsWhileHostThreadsStartAndEnd) {
    LONG faults = 0;
    {
        CodeLockout lockout(module);
        ASSERT_TRUE(lockout.locked());
        ASSERT_TRUE(runHostThreads(8));
        faults = lockout.faults();
    }
    EXPECT_EQ(faults, 0) << "the module's code ran as host threads started and ended";
    EXPECT_EQ(api.NumGatherers(), 4);
}

// The lockout sees a call into the module: the check above can fail.
TEST_F(ThreadNotificationTest, ACallIntoTheLockedModuleIsSeen) {
    CodeLockout lockout(module);
    ASSERT_TRUE(lockout.locked());
    EXPECT_EQ(api.NumGatherers(), 4);
    EXPECT_GE(lockout.faults(), 1);
}

// The loader accepts the module's request only for a module without
// thread-local storage (it fails with error 126 otherwise).
TEST_F(ThreadNotificationTest, TheModuleHasNoThreadLocalStorage) {
    const IMAGE_DATA_DIRECTORY& tls = imageHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    EXPECT_EQ(tls.VirtualAddress, 0u);
    EXPECT_EQ(tls.Size, 0u);
    SetLastError(0);
    EXPECT_TRUE(DisableThreadLibraryCalls(module)) << "error " << GetLastError();
}

}  // namespace
}  // namespace gadr::testing

#endif
