// The replace while another process holds the bag file for reading, through
// the real file system: Windows replaces no file that another handle holds
// (only in the moment in which the store has let its own hold go can one come
// in), so the replace is refused, after a brief retry, with the file as it was
// and the new file left for the caller to remove; on POSIX rename(2) replaces
// it. Either way a store then commits as before once the holder is gone.
//
//   gadr_reliability_tests --gtest_filter='Replace*'
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bagfile/BagFile.h"
#include "bagfile/BagImage.h"
#include "tests/reliability/Replace.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace gadr::testing {

namespace {

constexpr auto kWaitBound = std::chrono::seconds(60);

bool waitFor(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (!fileExists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fileExists(path);
}

}  // namespace

int holdFileForReading(int argc, char** argv) {
    if (argc != 3 && argc != 5) return 2;
    OsStatus status;
    std::unique_ptr<File> held = platformFileSystem().openExisting(argv[0], FileAccess::Read, FileShare::Read, status);
    if (!held) return 1;
    writeFileBytes(argv[1], "");
    if (!waitFor(argv[2])) return 1;
    if (argc == 5) {
        bool removed = platformFileSystem().removeName(argv[3]).ok();
        held.reset();
        writeFileBytes(argv[4], removed ? "removed" : "refused");
    }
    return 0;
}

namespace {

// The bag file holding "old file", a holder process on it, and the two files
// a replace is given: the old one held as a reader holds it, beside the other
// reader (the one moment a writer's own hold is gone), and the new one built.
class ReplaceTest : public ::testing::Test {
protected:
    ReplaceTest() { writeFileBytes(path, "old file"); }

    // Built, then the holder (told to try to remove the file built, when
    // `tryRemoval`), and once it holds the file, held.
    void startHolderAndBuild(bool tryRemoval = false) {
        const std::string prefix = path + BagImage::kTemporaryInfix;
        temporary.assign(prefix.size() + kTemporaryNameDigits + 1, '\0');
        OsStatus status;
        built = platformFileSystem().createTemporary(prefix.c_str(), NewFileRights::Default, &temporary[0],
                                                     static_cast<uint32_t>(temporary.size()), status);
        ASSERT_NE(built, nullptr);
        temporary.resize(temporary.find('\0'));
        ASSERT_TRUE(built->write(0, "new file", 8).ok());
        ASSERT_TRUE(built->flush().ok());
        std::vector<std::string> arguments = {path, dir.file("held"), dir.file("release")};
        if (tryRemoval) {
            arguments.push_back(temporary);
            arguments.push_back(dir.file("removal"));
        }
        holder = std::make_unique<ChildProcess>(kHolderFlag, holdFileForReading, arguments);
        ASSERT_TRUE(holder->started());
        ASSERT_TRUE(waitFor(dir.file("held"))) << "the holder did not open the file";
        held = platformFileSystem().openExisting(path.c_str(), FileAccess::Read, FileShare::Read, status);
        ASSERT_NE(held, nullptr);
    }

    std::unique_ptr<File> putInPlace(OsStatus& status) {
        return platformFileSystem().putInPlace(std::move(built), temporary.c_str(), held, path.c_str(), status);
    }

    TempDir dir;
    const std::string path = dir.file("TRDXDMI.BAG");
    std::string temporary;
    std::unique_ptr<ChildProcess> holder;
    std::unique_ptr<File> held;
    std::unique_ptr<File> built;
};

TEST_F(ReplaceTest, AReplaceWhileAnotherProcessHoldsTheFile) {
    ASSERT_NO_FATAL_FAILURE(startHolderAndBuild());
    OsStatus status;
    std::unique_ptr<File> placed = putInPlace(status);
#if defined(_WIN32)
    EXPECT_EQ(placed, nullptr);
    // The rename's own refusal, after its retries.
    EXPECT_TRUE(status.code() == osStatusOf(OsCondition::AccessDenied).code() ||
                status.code() == osStatusOf(OsCondition::InUse).code())
        << "refused while another process holds the file: " << status.code();
    EXPECT_EQ(readFileBytes(path), "old file");
    EXPECT_TRUE(fileExists(temporary)) << "left for the caller to remove";
    EXPECT_TRUE(platformFileSystem().removeName(temporary.c_str()).ok());
#else
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(readFileBytes(path), "new file");
    EXPECT_FALSE(fileExists(temporary));
    placed.reset();
#endif
    writeFileBytes(dir.file("release"), "");
    EXPECT_EQ(holder->wait(), 0);

    // With nobody else on the file, a store's commit goes through.
    std::remove(path.c_str());
    {
        BagFile store(path.c_str(), BagFileOptions{});
        ASSERT_TRUE(store.write(1, "one", 3).ok());
        ASSERT_TRUE(store.commit().ok());
    }
    BagFile reader(path.c_str(), BagFileOptions{});
    uint32_t size = 0;
    EXPECT_EQ(reader.read(1, nullptr, size), BagRead::Done);
    EXPECT_FALSE(fileExists(temporary));
}

#if defined(_WIN32)
// While the replace waits for a reader to let go, the file built stays held at
// its name: a process that came in when the store let its own hold go cannot
// remove it, and so cannot put a file of its own there to be renamed in the
// store's place (two writers would each lose the other's records).
TEST_F(ReplaceTest, TheFileBuiltStaysHeldWhileTheReplaceWaitsForAReader) {
    ASSERT_NO_FATAL_FAILURE(startHolderAndBuild(true));
    // Told well within the replace's retries, the holder tries the removal,
    // then lets go.
    std::thread teller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        writeFileBytes(dir.file("release"), "");
    });
    OsStatus status;
    std::unique_ptr<File> placed = putInPlace(status);
    teller.join();
    EXPECT_EQ(holder->wait(), 0);
    EXPECT_EQ(readFileBytes(dir.file("removal")), "refused");
    ASSERT_NE(placed, nullptr) << "the replace goes through once the reader let go";
    placed.reset();
    EXPECT_EQ(readFileBytes(path), "new file");
    EXPECT_FALSE(fileExists(temporary));
}
#endif

}  // namespace
}  // namespace gadr::testing
