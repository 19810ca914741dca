// Where the module finds the bag file: the "DMIPATH" registry value, the
// system directory when the host's communication function answers, else the
// bare file name; every path bounded and terminated; and the reference that
// opens the store there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bagfile/BagFileRef.h"
#include "host/BagLocation.h"
#include "tests/support/ForwardingSystem.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/TempDir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace gadr::testing {
namespace {

using namespace baglocation;

int ipcCalls = 0;
uint32_t hostAnswers(System&) {
    ++ipcCalls;
    return 0x00010005;
}
uint32_t hostAnswersZero(System&) {
    ++ipcCalls;
    return 0;
}

// The registry value and the system directory as a test sets them.
class FakeLocation : public ForwardingSystem {
public:
    RegistryStatus status = RegistryStatus::KeyMissing;
    std::string value;  // copied as it stands, without a terminator of its own
    std::string systemDir;
    bool systemDirFails = false;

    std::string askedKey;
    std::string askedValue;
    uint32_t offered = 0;
    bool bufferStartedZeroed = false;

    RegistryStatus queryMachineValue(const char* subKey, const char* valueName, char* buf, uint32_t size) override {
        askedKey = subKey;
        askedValue = valueName;
        offered = size;
        bufferStartedZeroed = std::all_of(buf, buf + size, [](char c) { return c == '\0'; });
        if (status == RegistryStatus::Ok) std::memcpy(buf, value.data(), std::min<size_t>(value.size(), size));
        return status;
    }

    uint32_t systemDirectory(char* buf, uint32_t size) override {
        if (systemDirFails) return 0;
        if (systemDir.size() + 1 > size) return static_cast<uint32_t>(systemDir.size() + 1);
        std::memcpy(buf, systemDir.c_str(), systemDir.size() + 1);
        return static_cast<uint32_t>(systemDir.size());
    }
};

std::string locate(System& system, const char* fileName, uint32_t (*ipc)(System&)) {
    char path[kPathSize + 16];
    std::memset(path, 0x55, sizeof path);
    locateBagFile(system, fileName, path, ipc);
    EXPECT_NE(std::memchr(path, '\0', kPathSize), nullptr) << "terminated within 256 bytes";
    for (size_t i = kPathSize; i < sizeof path; ++i) EXPECT_EQ(path[i], 0x55) << "nothing written past 256 bytes";
    return path;
}

TEST(BagLocationTest, ThePathFollowsTheRegistryAndItsFallbacks) {
    struct Case {
        const char* name;
        RegistryStatus status;
        std::string value;
        uint32_t (*ipc)(System&);
        std::string systemDir;
        bool systemDirFails;
        std::string expected;
        int ipcCallsExpected;
    };
    const std::string longest(243, 'd');  // with "\TRDXDMI.BAG", 255 characters
    const Case cases[] = {
        {"the value names the directory", RegistryStatus::Ok, std::string("D:\\Data\0", 8), hostAnswers, "", false,
         "D:\\Data\\TRDXDMI.BAG", 0},
        {"the key without the value", RegistryStatus::ValueMissing, "", hostAnswers, "", false, "TRDXDMI.BAG", 0},
        {"no key, the host answers", RegistryStatus::KeyMissing, "", hostAnswers, "C:\\windows\\system32", false,
         "C:\\windows\\system32\\TRDXDMI.BAG", 1},
        {"no key, the host answers 0", RegistryStatus::KeyMissing, "", hostAnswersZero, "C:\\windows\\system32", false,
         "TRDXDMI.BAG", 1},
        {"a value of 256 bytes without terminator", RegistryStatus::Ok, std::string(256, 'v'), hostAnswers, "", false,
         "TRDXDMI.BAG", 0},
        {"a joined path of 255 characters", RegistryStatus::Ok, longest, hostAnswers, "", false,
         longest + "\\TRDXDMI.BAG", 0},
        {"a joined path of 256 characters", RegistryStatus::Ok, longest + "d", hostAnswers, "", false, "TRDXDMI.BAG",
         0},
        {"a system directory of 63 characters", RegistryStatus::KeyMissing, "", hostAnswers, std::string(63, 's'),
         false, std::string(63, 's') + "\\TRDXDMI.BAG", 1},
        {"a system directory too long for 64 bytes", RegistryStatus::KeyMissing, "", hostAnswers, std::string(64, 's'),
         false, "TRDXDMI.BAG", 1},
        {"no system directory", RegistryStatus::KeyMissing, "", hostAnswers, "", true, "TRDXDMI.BAG", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLocation fake;
        fake.status = c.status;
        fake.value = c.value;
        fake.systemDir = c.systemDir;
        fake.systemDirFails = c.systemDirFails;
        ipcCalls = 0;
        EXPECT_EQ(locate(fake, "TRDXDMI.BAG", c.ipc), c.expected);
        EXPECT_EQ(ipcCalls, c.ipcCallsExpected);
        EXPECT_EQ(fake.askedKey, "SOFTWARE\\Kelvath\\Ombrisk\\Parameters");
        EXPECT_EQ(fake.askedValue, "DMIPATH");
        EXPECT_EQ(fake.offered, 256u);
        EXPECT_TRUE(fake.bufferStartedZeroed);
    }
}

TEST(BagLocationTest, AFileNameThatCannotFitNamesNoFile) {
    FakeLocation fake;
    fake.status = RegistryStatus::ValueMissing;
    EXPECT_EQ(locate(fake, std::string(256, 'n').c_str(), hostAnswers), "");
    EXPECT_EQ(locate(fake, std::string(255, 'n').c_str(), hostAnswers), std::string(255, 'n'));
}

TEST(BagLocationTest, TheReferenceOpensTheStoreWhereTheValueSays) {
    FakeLocation fake;
    fake.status = RegistryStatus::Ok;
    fake.value = std::string("C:\\bags\0", 8);
    MemoryFileSystem files;
    {
        BagFileRef ref(locate(fake, "TRDXDMI.BAG", hostAnswers).c_str(), bagformat::kDmiMagic, BagAccess::ReadWrite,
                       files);
        EXPECT_STREQ(ref.path(), "C:\\bags\\TRDXDMI.BAG");
        EXPECT_EQ(ref.magic(), bagformat::kDmiMagic);
        ASSERT_NE(ref.file(), nullptr);
        EXPECT_TRUE(ref.file()->isOpen());
        EXPECT_TRUE(ref.file()->write(0x00030001, "row", 3).ok());
        EXPECT_EQ(files.openHandles("C:\\bags\\TRDXDMI.BAG"), 1);
    }
    EXPECT_EQ(files.openHandles("C:\\bags\\TRDXDMI.BAG"), 0) << "the reference closes the file";
    EXPECT_EQ(files.fileBytes("C:\\bags\\TRDXDMI.BAG").size(), 263u);
}

// The leg's own registry: the real machine hive on Windows, the environment
// variable that stands in for the value elsewhere.
#if defined(_WIN32)
class MachineKey {
public:
    MachineKey() {
        HKEY existing = nullptr;
        parentExisted_ =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvath", 0, KEY_READ, &existing) == ERROR_SUCCESS;
        if (existing != nullptr) RegCloseKey(existing);
        created_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                   &key_, nullptr) == ERROR_SUCCESS;
    }
    ~MachineKey() {
        close();
        if (!parentExisted_) {
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvath\\Ombrisk");
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvath");
        }
    }
    bool created() const { return created_; }
    bool setValue(const std::string& text) {
        return RegSetValueExA(key_, kPathValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
    }
    bool deleteValue() { return RegDeleteValueA(key_, kPathValueName) == ERROR_SUCCESS; }
    // Takes the key away.
    void close() {
        if (key_ == nullptr) return;
        RegCloseKey(key_);
        key_ = nullptr;
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kParametersKey);
    }

private:
    HKEY key_ = nullptr;
    bool created_ = false;
    bool parentExisted_ = false;
};

TEST(BagLocationTest, TheMachineHivesValueAndItsAbsence) {
    TempDir dir;
    MachineKey key;
    ASSERT_TRUE(key.created());
    ASSERT_TRUE(key.setValue(dir.path()));
    EXPECT_EQ(locate(platformSystem(), "TRDXDMI.BAG", hostAnswersZero), dir.path() + "\\TRDXDMI.BAG");
    {
        BagFileRef ref(locate(platformSystem(), "TRDXDMI.BAG", hostAnswersZero).c_str(), bagformat::kDmiMagic,
                       BagAccess::ReadWrite, platformFileSystem());
        EXPECT_TRUE(ref.file()->isOpen());
    }
    EXPECT_EQ(readFileBytes(dir.file("TRDXDMI.BAG")).size(), 260u);

    ASSERT_TRUE(key.deleteValue());
    EXPECT_EQ(locate(platformSystem(), "TRDXDMI.BAG", hostAnswers), "TRDXDMI.BAG") << "the key without the value";

    key.close();
    char systemDir[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(systemDir, sizeof systemDir), 0u);
    EXPECT_EQ(locate(platformSystem(), "TRDXDMI.BAG", hostAnswers), std::string(systemDir) + "\\TRDXDMI.BAG")
        << "no key";
    EXPECT_EQ(locate(platformSystem(), "TRDXDMI.BAG", hostAnswersZero), "TRDXDMI.BAG") << "no key, the host answers 0";
}
#else
class EnvironmentValue {
public:
    explicit EnvironmentValue(const char* value) { setenv("DMIPATH", value, 1); }
    ~EnvironmentValue() { unsetenv("DMIPATH"); }
};

TEST(BagLocationTest, TheEnvironmentStandsInForTheRegistryValue) {
    TempDir dir;
    {
        EnvironmentValue value(dir.path().c_str());
        EXPECT_EQ(locate(platformSystem(), "TRDXDMI.BAG", hostAnswersZero), dir.path() + "\\TRDXDMI.BAG");
        BagFileRef ref(locate(platformSystem(), "TRDXDMI.BAG", hostAnswersZero).c_str(), bagformat::kDmiMagic,
                       BagAccess::ReadWrite, platformFileSystem());
        EXPECT_TRUE(ref.file()->isOpen());
    }
    EXPECT_EQ(readFileBytes(dir.file("TRDXDMI.BAG")).size(), 260u);
    {
        EnvironmentValue value("");
        EXPECT_EQ(locate(platformSystem(), "TRDXDMI.BAG", hostAnswers), "TRDXDMI.BAG") << "the key without the value";
    }
    ipcCalls = 0;
    EXPECT_EQ(locate(platformSystem(), "TRDXDMI.BAG", hostAnswersZero), "TRDXDMI.BAG") << "no key";
    EXPECT_EQ(ipcCalls, 1);
}
#endif

}  // namespace
}  // namespace gadr::testing
