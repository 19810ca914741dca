// The Windows leg's file system where it differs from system to system: without a
// rename by handle (Windows before Vista, here a lookup that finds no
// SetFileInformationByHandle) a creation and every commit write into the bag
// file itself, and leave the bytes a replace leaves; a system that keeps
// rights in a form of its own (Wine: Unix mode bits) is told from one that
// keeps a DACL as given.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "bagfile/BagImage.h"
#include "os/Win32FileSystem.h"
#include "tests/support/FileRights.h"
#include "tests/support/ReplacingFileSystem.h"
#include "tests/support/StoreOn.h"
#include "tests/support/TempDir.h"

namespace gadr::testing {
namespace {

void* systemFunction(const char* module, const char* function) {
    HMODULE loaded = GetModuleHandleA(module);
    return loaded == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(loaded, function));
}

// Windows as it was before Vista: everything but the rename by handle.
void* withoutRenameByHandle(const char* module, const char* function) {
    if (std::strcmp(function, "SetFileInformationByHandle") == 0) return nullptr;
    return systemFunction(module, function);
}

bool underWine() { return systemFunction("ntdll.dll", "wine_get_version") != nullptr; }

// The steps of a store's life, each committed on its own: the file grows,
// takes bytes in the space a removal freed and is cut short by a compaction.
const std::vector<std::pair<const char*, std::function<BagStatus(BagFile&)>>> kSteps = {
    {"a put", [](BagFile& s) { return s.write(1, "one", 3); }},
    {"a larger put", [](BagFile& s) { return s.write(2, std::string(1000, 'b').data(), 1000); }},
    {"a removal", [](BagFile& s) { return s.remove(1); }},
    {"a put into the space freed", [](BagFile& s) { return s.write(3, "uno", 3); }},
    {"the larger record removed", [](BagFile& s) { return s.remove(2); }},
    {"a compaction that cuts the file", [](BagFile& s) { return s.compact(); }},
};

// What a store made and committed through `files` left: the file after its
// creation and after each step, and the cause each commit wrote in place for.
struct Commits {
    std::vector<std::string> files;
    std::vector<InPlaceCause> causes;
};

Commits commitThrough(FileSystem& files, const std::string& path) {
    Commits made;
    BagFileOptions options;
    options.opening = BagOpening::Deferred;
    BagFile store(path.c_str(), on(files, options));
    EXPECT_TRUE(store.open().ok()) << "the creation";
    EXPECT_TRUE(store.close().ok());
    made.files.push_back(readFileBytes(path));
    for (const auto& [name, step] : kSteps) {
        EXPECT_TRUE(store.open().ok()) << name;
        EXPECT_TRUE(step(store).ok()) << name;
        BagStatus committed = store.commit();
        EXPECT_TRUE(committed.ok()) << name;
        made.causes.push_back(committed.inPlaceCause());
        EXPECT_TRUE(store.close().ok()) << name;
        // The store holds the file with no sharing while open.
        made.files.push_back(readFileBytes(path));
    }
    return made;
}

TEST(Win32FileSystemTest, WithoutARenameByHandleACreationWritesInPlaceAndSaysWhy) {
    std::unique_ptr<FileSystem> old = makeWin32FileSystem(withoutRenameByHandle);
    ASSERT_NE(old, nullptr);
    TempDir dir;
    const std::string path = dir.file("TRDXDMI.BAG");
    BagFileOptions deferred;
    deferred.opening = BagOpening::Deferred;
    {
        BagFile store(path.c_str(), on(*old, deferred));
        BagStatus opened = store.open();
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened.inPlaceCause(), InPlaceCause::NoReplaceByHandle);
        EXPECT_TRUE(store.close().ok());
    }
    const std::string content = readFileBytes(path);
    EXPECT_EQ(content.size(), 260u) << "a whole new bag file";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"TRDXDMI.BAG"}) << "nothing made beside it";
}

TEST(Win32FileSystemTest, WithoutARenameByHandleEveryCommitWritesInPlaceTheBytesAReplaceWrites) {
    std::unique_ptr<FileSystem> old = makeWin32FileSystem(withoutRenameByHandle);
    ASSERT_NE(old, nullptr);
    ReplacingFileSystem replacing;
    TempDir inPlace;
    TempDir replaced;
    const Commits written = commitThrough(*old, inPlace.file("TRDXDMI.BAG"));
    const Commits renamed = commitThrough(replacing, replaced.file("TRDXDMI.BAG"));
    ASSERT_EQ(written.files.size(), kSteps.size() + 1);
    ASSERT_EQ(renamed.files.size(), kSteps.size() + 1);
    EXPECT_TRUE(written.files[0] == renamed.files[0]) << "after the creation";
    for (size_t i = 0; i < kSteps.size(); ++i) {
        SCOPED_TRACE(kSteps[i].first);
        EXPECT_FALSE(written.files[i + 1].empty());
        EXPECT_EQ(written.files[i + 1].size(), renamed.files[i + 1].size());
        EXPECT_TRUE(written.files[i + 1] == renamed.files[i + 1]) << "the bytes differ";
        EXPECT_EQ(written.causes[i], InPlaceCause::NoReplaceByHandle);
        EXPECT_EQ(renamed.causes[i], InPlaceCause::None) << "the replace ran";
    }
}

// Wine reads back the DACL it derives from a file's mode bits, whose group
// bits no DACL shows, so that a DACL it derived reads back as given while
// the group's rights change. A system that keeps a DACL as given gives the
// new file the old one's; Wine is told by the new file's private rights,
// which do not read back as made there.
TEST(Win32FileSystemTest, TheOldFilesRightsAreGivenOrTheSystemThatCannotKeepThemIsTold) {
    TempDir dir;
    const std::string path = dir.file("TRDXDMI.BAG");
    writeFileBytes(path, "old file");
    PSECURITY_DESCRIPTOR restricted = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;SY)(A;;FR;;;BA)", SDDL_REVISION_1,
                                                                     &restricted, nullptr));
    BOOL set = SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, restricted);
    LocalFree(restricted);
    ASSERT_TRUE(set);
    OsStatus status;
    std::unique_ptr<File> held =
        platformFileSystem().openExisting(path.c_str(), FileAccess::Read, FileShare::Read, status);
    ASSERT_NE(held, nullptr);
    const std::string prefix = path + BagImage::kTemporaryInfix;
    std::string temporary(prefix.size() + kTemporaryNameDigits + 1, '\0');
    std::unique_ptr<File> built = platformFileSystem().createTemporary(
        prefix.c_str(), NewFileRights::Private, &temporary[0], static_cast<uint32_t>(temporary.size()), status);
    ASSERT_NE(built, nullptr);
    temporary.resize(temporary.find('\0'));
    OsStatus given = platformFileSystem().giveIdentity(*built, *held);
    if (underWine()) {
        EXPECT_TRUE(given.unsupported()) << "Wine keeps rights as mode bits; given: " << given.code();
    } else {
        EXPECT_TRUE(given.ok()) << given.code();
        EXPECT_EQ(daclOf(temporary), daclOf(path));
    }
    built.reset();
    EXPECT_TRUE(platformFileSystem().removeName(temporary.c_str()).ok());
}

}  // namespace
}  // namespace gadr::testing

#endif
