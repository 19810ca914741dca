#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/MessageLibrary.h"
#include "platform/ResourceText.h"
#include "tests/standins/QtxMsg32Texts.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/ForwardingSystem.h"
#include "tools/hostside/ModuleLoader.h"

namespace gadr {
namespace {

// The message-resource library stand-in, built apart from the test programs.
std::string standinPath() { return hostside::executableDirectory() + "../standins/QTXMSG32.DLL"; }

class StandinLibrary {
public:
    StandinLibrary() : handle_(platformSystem().loadLibrary(standinPath().c_str())) {}
    ~StandinLibrary() { platformSystem().freeLibrary(handle_); }
    StandinLibrary(const StandinLibrary&) = delete;
    StandinLibrary& operator=(const StandinLibrary&) = delete;
    LibraryHandle handle() const { return handle_; }

private:
    LibraryHandle handle_;
};

std::string textOf(const TextBuffer& buffer) { return buffer.text() == nullptr ? "<none>" : buffer.text(); }

TEST(ResourceTextTest, LoadsTheStringsOfAGivenModule) {
    StandinLibrary library;
    ASSERT_NE(library.handle(), nullptr) << standinPath();
    // The stand-in's own texts, neutral ones that name no product.
    struct Case {
        uint32_t id;
        const char* expected;  // null: the library has no such string
    } cases[] = {
        {8122, "Stand-in system name, platform 2"},
        {8129, "Stand-in system name, platform 0"},
        {8130, "Stand-in system name, other platforms"},
        {8123, nullptr},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        ResourceText text(platformSystem(), c.id, library.handle());
        if (c.expected == nullptr) {
            EXPECT_EQ(text.text(), nullptr) << "id " << c.id;
            EXPECT_EQ(text.capacity(), 0u) << "id " << c.id;
        } else {
            EXPECT_EQ(textOf(text), c.expected) << "id " << c.id;
            EXPECT_EQ(text.capacity(), std::strlen(c.expected)) << "id " << c.id << ": the characters loaded";
        }
    }
}

TEST(ResourceTextTest, WithoutMemoryAResourceTextHoldsNoText) {
    StandinLibrary library;
    ASSERT_NE(library.handle(), nullptr) << standinPath();
    testing::AllocationFailure failure(1);
    ResourceText text(platformSystem(), kMessageWindowsNt, library.handle());
    ASSERT_TRUE(failure.fired());
    EXPECT_EQ(text.text(), nullptr);
    EXPECT_EQ(text.capacity(), 0u);
}

// A library that claims to have loaded more than fits, or a negative count.
class MisreportingStringsOs : public testing::ForwardingSystem {
public:
    int reported = 0;
    int loadString(LibraryHandle, uint32_t, char* buf, int size) override {
        // The whole buffer is filled and no terminator is written, so the reported count alone
        // settles where the text ends.
        std::memset(buf, 'M', static_cast<size_t>(size));
        return reported;
    }
};

TEST(ResourceTextTest, AReportedCountNeverTakesTheCopyPastTheBuffer) {
    struct Case {
        int reported;
        uint32_t length;
    } cases[] = {{1000, 255}, {256, 255}, {255, 255}, {3, 3}, {-1, 0}};
    for (const Case& c : cases) {
        MisreportingStringsOs fake;
        fake.reported = c.reported;
        ResourceText text(fake, kMessageWindowsNt, reinterpret_cast<LibraryHandle>(&fake));
        EXPECT_EQ(text.capacity(), c.length) << "reported " << c.reported;
        EXPECT_EQ(textOf(text), c.length == 0 ? "<none>" : std::string(c.length, 'M')) << "reported " << c.reported;
    }
}

// The message library is module-wide and tried once per process, so each of
// these runs in a process of its own. A handler entered in the exit list before
// the first ResourceText stands for the static objects made at start-up: the
// library's unloading has to run before it.
class CountingLoaderOs : public testing::ForwardingSystem {
public:
    bool libraryPresent = false;
    int loads = 0;
    int frees = 0;
    std::string lastName;
    LibraryHandle handle = nullptr;

    LibraryHandle loadLibrary(const char* name) override {
        ++loads;
        lastName = name;
        handle = libraryPresent && lastName == MessageLibrary::kFileName
                     ? testing::ForwardingSystem::loadLibrary(standinPath().c_str())
                     : nullptr;
        return handle;
    }
    void freeLibrary(LibraryHandle library) override {
        if (library == handle) ++frees;
        testing::ForwardingSystem::freeLibrary(library);
    }
};

// Global because an exit handler takes no arguments.
CountingLoaderOs* countingOs = nullptr;

[[noreturn]] void failChild(const char* what) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    std::fflush(stderr);
    // _Exit skips the exit handlers, so checkAtTeardown cannot turn a failure into status 0. It
    // may also skip flushing, hence the fflush before it.
    std::_Exit(1);
}

void check(bool ok, const char* what) {
    if (!ok) failChild(what);
}

void checkAtTeardown() {
    int expectedFrees = countingOs->libraryPresent ? 1 : 0;
    check(countingOs->frees == expectedFrees, "the library is unloaded at teardown exactly when it loaded");
    check(MessageLibrary::loadedModule() == nullptr, "nothing is left to unload");
    std::_Exit(0);
}

void runFirstResourceTexts(bool libraryPresent) {
    countingOs = new CountingLoaderOs;  // lives until the process ends
    countingOs->libraryPresent = libraryPresent;
    std::atexit(checkAtTeardown);

    check(!MessageLibrary::attempted(), "a fresh process has not tried the library");
    ResourceText first(*countingOs, kMessageWindowsNt);
    check(countingOs->loads == 1, "the first ResourceText loads the library");
    check(countingOs->lastName == "QTXMSG32.DLL", "by its bare file name");
    check(MessageLibrary::attempted(), "the attempt is remembered");
    check((MessageLibrary::stringModule() != nullptr) == libraryPresent, "strings come from the library if loaded");
    check(textOf(first) == (libraryPresent ? QTXMSG32_TEXT_8122 : "<none>"), "the first text");

    ResourceText second(*countingOs, kMessageWindows9x);
    ResourceText missing(*countingOs, 8123);
    check(countingOs->loads == 1, "later ResourceTexts make no further attempt");
    check(textOf(second) == (libraryPresent ? QTXMSG32_TEXT_8130 : "<none>"), "a later text");
    check(missing.text() == nullptr && missing.capacity() == 0, "an id the library lacks gives no text");
    check(countingOs->frees == 0, "nothing is unloaded before teardown");
    std::exit(0);
}

TEST(MessageLibraryDeathTest, LoadsOnceAndUnloadsAtTeardownBeforeEarlierExitHandlers) {
    // The threadsafe style starts the test program afresh for the child, so attempted() is still
    // false there whatever ran earlier in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runFirstResourceTexts(true), ::testing::ExitedWithCode(0), "");
}

TEST(MessageLibraryDeathTest, AMissingLibraryIsTriedOnceAndNeverUnloaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runFirstResourceTexts(false), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gadr
