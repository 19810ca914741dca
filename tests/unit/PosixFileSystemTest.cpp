// The Linux leg's stand-in for the file calls: out of memory, every allocation
// of an open or a creation can be refused, and each refusal is a failed call
// that leaves nothing behind, never an exception; a new file is put in place
// only while its name still leads to it.
#if !defined(_WIN32)

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "os/FileSystem.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/TempDir.h"

namespace gadr {
namespace {

using testing::AllocationFailure;

std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Each allocation of a creation refused in turn (the file made under its own
// name, then put in place): the call that ran short fails, and no file is left
// in place, nor anything beside it once the caller removes the temporary. A
// file left in place would be an empty bag file that no store can open.
TEST(PosixFileSystemTest, ACreationRefusedMemoryLeavesNoFile) {
    testing::TempDir dir;
    const std::string path = dir.file("TRDXDMI.BAG");
    const std::string prefix = path + ".new-";
    uint32_t k = 1;
    for (;; ++k) {
        std::unique_ptr<File> placed;
        OsStatus status;
        bool fired;
        std::string temporary(prefix.size() + kTemporaryNameDigits + 1, '\0');
        {
            AllocationFailure failure(k);
            std::unique_ptr<File> built;
            EXPECT_NO_THROW(
                built = platformFileSystem().createTemporary(prefix.c_str(), NewFileRights::Default, &temporary[0],
                                                             static_cast<uint32_t>(temporary.size()), status))
                << "k = " << k;
            if (built) {
                std::unique_ptr<File> none;
                EXPECT_NO_THROW(placed = platformFileSystem().putInPlace(std::move(built), temporary.c_str(), none,
                                                                         path.c_str(), status));
            }
            fired = failure.fired();
        }
        if (!fired) {
            EXPECT_NE(placed, nullptr) << "a creation with all the memory it asks for";
            break;
        }
        EXPECT_EQ(placed, nullptr) << "k = " << k;
        EXPECT_FALSE(status.ok()) << "k = " << k;
        if (temporary[0] != '\0') {
            EXPECT_TRUE(platformFileSystem().removeName(temporary.c_str()).ok());
        }
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>()) << "k = " << k;
    }
    EXPECT_GE(k, 4u) << "the path and the file object, the two paths of the placing";
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"TRDXDMI.BAG"});
}

// Each allocation of an open refused in turn: the open fails and holds no lock,
// so that an open with no sharing succeeds right after it.
TEST(PosixFileSystemTest, AnOpenRefusedMemoryFailsAndHoldsNoLock) {
    testing::TempDir dir;
    const std::string path = dir.file("TRDXDMI.BAG");
    testing::writeFileBytes(path, "bag");
    uint32_t k = 1;
    for (;; ++k) {
        std::unique_ptr<File> file;
        OsStatus status;
        bool fired;
        {
            AllocationFailure failure(k);
            EXPECT_NO_THROW(
                file = platformFileSystem().openExisting(path.c_str(), FileAccess::ReadWrite, FileShare::None, status))
                << "k = " << k;
            fired = failure.fired();
        }
        if (!fired) {
            EXPECT_NE(file, nullptr);
            break;
        }
        EXPECT_EQ(file, nullptr) << "k = " << k;
        EXPECT_FALSE(status.ok()) << "k = " << k;
        OsStatus again;
        EXPECT_NE(platformFileSystem().openExisting(path.c_str(), FileAccess::ReadWrite, FileShare::None, again),
                  nullptr)
            << "k = " << k << ": no lock is left held";
    }
    EXPECT_GE(k, 3u) << "the path and the file object";
}

// What stands at the new file's name when it is put in place must be the file
// built: another user who could swap something in there (a file of theirs,
// renamed over it, or a link to one) would otherwise have it become the bag
// file. The put is refused whether it replaces a file or not, and neither the
// bag file nor what was swapped in changes.
TEST(PosixFileSystemTest, AFileIsPutInPlaceOnlyWhileItsNameStillLeadsToIt) {
    const struct {
        const char* name;
        bool replacing;
        void (*swap)(const std::string& temporary, const std::string& other);
    } cases[] = {
        {"another file renamed over it, replacing", true,
         [](const std::string& temporary, const std::string& other) {
             ASSERT_EQ(::rename(other.c_str(), temporary.c_str()), 0);
         }},
        {"another file renamed over it, creating", false,
         [](const std::string& temporary, const std::string& other) {
             ASSERT_EQ(::rename(other.c_str(), temporary.c_str()), 0);
         }},
        {"a link to another file in its place, replacing", true,
         [](const std::string& temporary, const std::string& other) {
             ASSERT_EQ(::unlink(temporary.c_str()), 0);
             ASSERT_EQ(::symlink(other.c_str(), temporary.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const std::string path = dir.file("TRDXDMI.BAG");
        const std::string other = dir.file("planted");
        testing::writeFileBytes(other, "planted");
        if (c.replacing) testing::writeFileBytes(path, "bag file");
        OsStatus status;
        std::unique_ptr<File> held;
        if (c.replacing) {
            held = platformFileSystem().openExisting(path.c_str(), FileAccess::ReadWrite, FileShare::None, status);
            ASSERT_NE(held, nullptr);
        }
        const std::string prefix = path + ".new-";
        std::string temporary(prefix.size() + kTemporaryNameDigits + 1, '\0');
        std::unique_ptr<File> built = platformFileSystem().createTemporary(
            prefix.c_str(), NewFileRights::Private, &temporary[0], static_cast<uint32_t>(temporary.size()), status);
        ASSERT_NE(built, nullptr);
        temporary.resize(temporary.find('\0'));
        ASSERT_TRUE(built->write(0, "built", 5).ok());
        ASSERT_NO_FATAL_FAILURE(c.swap(temporary, other));

        std::unique_ptr<File> placed =
            platformFileSystem().putInPlace(std::move(built), temporary.c_str(), held, path.c_str(), status);
        EXPECT_EQ(placed, nullptr);
        EXPECT_TRUE(status.exists()) << status.code();
        EXPECT_EQ(testing::readFileBytes(path), c.replacing ? "bag file" : "");
        EXPECT_EQ(testing::fileExists(path), c.replacing);
        EXPECT_EQ(testing::readFileBytes(temporary), "planted");
        EXPECT_EQ(held != nullptr, c.replacing) << "the bag file is still held";
    }
}

}  // namespace
}  // namespace gadr

#endif
