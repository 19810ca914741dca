#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "gatherers/Win32WindowListInfo.h"
#include "tests/support/AllocationFailure.h"
#include "tests/support/Bytes.h"
#include "tests/support/FakeWindowSystem.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace gadr {
namespace {

using testing::AllocationFailure;
using testing::Bytes;
using testing::hexBytes;
using testing::toHex;

constexpr uint8_t kUnwritten = 0xEE;
// The last field, a 16-bit flag, starts at 0x142, so an item ends at 0x144 = 324.
constexpr size_t kItem = 324;
// Longer than the 39 characters an item keeps; the cut falls inside a word, leaving "... cut to
// the f".
const std::string kSixtyCharacters = "Sixty characters of title, cut to the first thirty-nine: ...";

// The buffer as FillDataBuf writes it, with unwritten bytes behind its length.
Bytes fill(Win32WindowListInfo& g) {
    Bytes buffer(g.GetDataBufLen() + 8, kUnwritten);
    EXPECT_EQ(g.FillDataBuf(buffer.data()), 1u);
    return buffer;
}

// The window item the layout asks for, built from literal offsets.
Bytes expectedItem(const FakeWindow& w, bool withDetails = true) {
    // Starts as all zeros, so the title's unused bytes and absent details are compared as zeros
    // too.
    Bytes item(kItem, 0);
    putU32(&item[0x000], w.handle);
    // With withDetails false the item is a handle and 320 zero bytes, which is what remains of a
    // window whose details were not obtained.
    if (!withDetails) return item;
    putU32(&item[0x004], w.threadId);
    putU32(&item[0x008], w.processId);
    // At most 39 bytes are copied out of the 302 between 0x00C and the flags at 0x13A, so a NUL
    // always follows the title.
    std::memcpy(&item[0x00C], w.title.data(), std::min<size_t>(w.title.size(), 39));
    putU16(&item[0x13A], w.visible);
    putU16(&item[0x13C], w.enabled);
    putU16(&item[0x13E], w.maximised);
    putU16(&item[0x140], w.minimised);
    putU16(&item[0x142], w.unicode);
    return item;
}

Bytes itemAt(const Bytes& buffer, size_t index) {
    // Items follow the 24 header bytes without gaps: they start at 24, 348 and 672 for indexes 0,
    // 1 and 2. The caller must know that the buffer holds the item, as nothing is checked here.
    size_t start = 24 + index * kItem;
    return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                 buffer.begin() + static_cast<std::ptrdiff_t>(start + kItem));
}

void expectHeader(const Bytes& b, uint32_t itemCount) {
    // Worked out from the item count alone: 3 items give 3 * 324 + 24 = 996. The same number then
    // has to agree with the length word and with the size of the buffer.
    uint32_t length = itemCount * 324 + 24;
    EXPECT_EQ(getU32(&b[0]), length);
    EXPECT_EQ(getU32(&b[4]), 0x10203068u);
    EXPECT_EQ(getU32(&b[8]), 0u);
    EXPECT_EQ(getU32(&b[12]), itemCount);
    EXPECT_EQ(getU32(&b[16]), 24u);
    EXPECT_EQ(getU32(&b[20]), 324u);
    ASSERT_EQ(b.size(), length + 8);
    EXPECT_EQ(b[length], kUnwritten) << "wrote past its length";
}

class Win32WindowListInfoTest : public ::testing::Test {
protected:
    // Three windows whose five flags differ column by column, so that no two
    // flags can trade places unseen.
    void addThreeWindows() {
        // Read down the three windows, visible is 1 0 0, enabled 0 1 0, maximised 0 0 1, minimised
        // 1 1 0 and unicode 0 1 1. Changing one value can make two columns equal and hide a swap.
        addWindow("Alpha", {true, false, false, true, false});
        addWindow("", {false, true, false, true, true});
        addWindow(kSixtyCharacters, {false, false, true, false, true});
    }

    struct Flags {
        bool visible, enabled, maximised, minimised, unicode;
    };
    void addWindow(const std::string& title, Flags flags) {
        FakeWindow& w = fake.addWindow(title);
        w.visible = flags.visible;
        w.enabled = flags.enabled;
        w.maximised = flags.maximised;
        w.minimised = flags.minimised;
        w.unicode = flags.unicode;
    }

    FakeWindowSystem fake;
    Win32WindowListInfo g{fake};
};

TEST_F(Win32WindowListInfoTest, BeforeAnyUpdateOnlyTheHeaderWords) {
    ASSERT_EQ(g.GetDataBufLen(), 24u);
    expectHeader(fill(g), 0);
}

TEST_F(Win32WindowListInfoTest, NoWindowsGiveTheHeaderWordsOnly) {
    EXPECT_EQ(g.Update(), 1u);
    ASSERT_EQ(g.GetDataBufLen(), 24u);
    expectHeader(fill(g), 0);
}

TEST_F(Win32WindowListInfoTest, ThreeWindowsInEnumerationOrder) {
    addThreeWindows();
    ASSERT_EQ(g.Update(), 1u);
    ASSERT_EQ(g.GetDataBufLen(), 996u);
    Bytes b = fill(g);
    expectHeader(b, 3);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(toHex(itemAt(b, i)), toHex(expectedItem(fake.windows[i]))) << "item " << i;
    }
    EXPECT_EQ(getU32(&b[348]), fake.windows[1].handle) << "second item at 348";
    EXPECT_EQ(getU32(&b[672]), fake.windows[2].handle) << "third item at 672";
    // Reads up to the first NUL, so it also proves that the cut title is terminated.
    std::string title(reinterpret_cast<const char*>(&b[672 + 12]));
    EXPECT_EQ(title, kSixtyCharacters.substr(0, 39));
}

// Three windows whose identifiers differ in every byte and whose five flags
// differ between every two of them in one window at least, written out byte by
// byte.
TEST_F(Win32WindowListInfoTest, TheWholeBufferByteForByte) {
    struct Window {
        WindowHandle handle;
        uint32_t thread, process;
        const char* title;
        Flags flags;
    } windows[] = {
        {0x00010203, 0x0A0B0C0D, 0x11121314, "Ab", {true, false, true, false, true}},
        {0x00050607, 0x1A1B1C1D, 0x21222324, "C", {false, true, true, false, false}},
        {0x00090A0B, 0x2A2B2C2D, 0x31323334, "Def", {false, false, false, true, true}},
    };
    for (const Window& w : windows) {
        addWindow(w.title, w.flags);
        // The identifiers the fake gave are overwritten with ones whose four bytes all differ, so
        // a wrong byte order cannot pass.
        fake.windows.back().handle = w.handle;
        fake.windows.back().threadId = w.thread;
        fake.windows.back().processId = w.process;
    }
    ASSERT_EQ(g.Update(), 1u);
    // In little-endian order: the length 0x3E4 = 996, the packet id, 0, 3 items, the first offset
    // 24 and the item size 0x144 = 324.
    Bytes expected = hexBytes("E4 03 00 00  68 30 20 10  00 00 00 00  03 00 00 00  18 00 00 00  44 01 00 00");
    const struct {
        const char* head;   // handle, thread, process, title
        const char* flags;  // visible, enabled, maximised, minimised, Unicode
    } items[] = {
        {"03 02 01 00  0D 0C 0B 0A  14 13 12 11  41 62", "01 00  00 00  01 00  00 00  01 00"},
        {"07 06 05 00  1D 1C 1B 1A  24 23 22 21  43", "00 00  01 00  01 00  00 00  00 00"},
        {"0B 0A 09 00  2D 2C 2B 2A  34 33 32 31  44 65 66", "00 00  00 00  00 00  01 00  01 00"},
    };
    for (const auto& item : items) {
        Bytes head = hexBytes(item.head);
        Bytes flags = hexBytes(item.flags);
        expected.insert(expected.end(), head.begin(), head.end());
        // Zeros fill the gap from the end of the title to the flags at 0x13A = 314. The first head
        // is 12 + 2 = 14 bytes, so 300 zeros follow it, and the ten flag bytes complete 324.
        expected.insert(expected.end(), 0x13A - head.size(), 0);
        expected.insert(expected.end(), flags.begin(), flags.end());
    }
    Bytes b = fill(g);
    ASSERT_EQ(b.size(), 996u + 8);
    b.resize(996);
    EXPECT_EQ(toHex(b), toHex(expected));
}

// The first pass counts `before` windows and the second meets one more than there is room for.
// Update then returns 0, yet the counted items remain with their handles, which shows that details
// are read only after the second pass has succeeded. Starting from 0 windows covers the case where
// there is no item at all to fill.
TEST_F(Win32WindowListInfoTest, AWindowCreatedBetweenThePassesFailsWithHandlesOnly) {
    for (int before : {0, 3}) {
        SCOPED_TRACE("windows before: " + std::to_string(before));
        fake.windows.clear();
        // The fake is shared by both rounds, so the count starts again for the check on two passes
        // below.
        fake.enumerations = 0;
        for (int i = 0; i < before; ++i) fake.addWindow("w");
        fake.afterEnumeration = [&](int pass) {
            if (pass == 1) fake.addWindow("newcomer");
        };
        EXPECT_EQ(g.Update(), 0u);
        EXPECT_EQ(fake.enumerations, 2);
        ASSERT_EQ(g.GetDataBufLen(), static_cast<uint32_t>(before) * 324 + 24) << "the counted number";
        Bytes b = fill(g);
        expectHeader(b, static_cast<uint32_t>(before));
        for (int i = 0; i < before; ++i) {
            // The newcomer was appended behind the counted windows, so these indexes still name
            // the windows that were there before.
            EXPECT_EQ(toHex(itemAt(b, i)), toHex(expectedItem(fake.windows[i], false))) << "item " << i;
        }
    }
}

TEST_F(Win32WindowListInfoTest, AWindowDestroyedBeforeItsDetailsKeepsOnlyItsHandle) {
    addThreeWindows();
    // Copied beforehand, because the destroyed window is no longer in the fake when the expected
    // items are built.
    std::vector<FakeWindow> original = fake.windows;
    fake.afterEnumeration = [&](int pass) {
        // After the second pass the handle is already collected, but its details are not yet read.
        // Losing them does not fail the Update, which still returns 1.
        if (pass == 2) fake.destroyWindow(original[1].handle);
    };
    EXPECT_EQ(g.Update(), 1u);
    Bytes b = fill(g);
    expectHeader(b, 3);
    EXPECT_EQ(toHex(itemAt(b, 0)), toHex(expectedItem(original[0])));
    EXPECT_EQ(toHex(itemAt(b, 1)), toHex(expectedItem(original[1], false)));
    EXPECT_EQ(toHex(itemAt(b, 2)), toHex(expectedItem(original[2])));
}

// The count of 3 from the first pass stays in the header although the second pass finds only two
// windows. Those move up to items 0 and 1, and item 2 is left zero, handle included. Fewer windows
// than counted is a success, unlike more.
TEST_F(Win32WindowListInfoTest, AWindowDestroyedBetweenThePassesLeavesTheLastItemZero) {
    addThreeWindows();
    std::vector<FakeWindow> original = fake.windows;
    fake.afterEnumeration = [&](int pass) {
        if (pass == 1) fake.destroyWindow(original[0].handle);
    };
    EXPECT_EQ(g.Update(), 1u);
    Bytes b = fill(g);
    expectHeader(b, 3);
    EXPECT_EQ(toHex(itemAt(b, 0)), toHex(expectedItem(original[1])));
    EXPECT_EQ(toHex(itemAt(b, 1)), toHex(expectedItem(original[2])));
    EXPECT_EQ(toHex(itemAt(b, 2)), toHex(Bytes(kItem, 0)));
}

TEST_F(Win32WindowListInfoTest, EachUpdateReplacesTheList) {
    addThreeWindows();
    ASSERT_EQ(g.Update(), 1u);
    // Going from three windows to two shows that the count shrinks as well and no earlier item
    // stays in front.
    fake.windows.erase(fake.windows.begin());
    ASSERT_EQ(g.Update(), 1u);
    Bytes b = fill(g);
    expectHeader(b, 2);
    EXPECT_EQ(toHex(itemAt(b, 0)), toHex(expectedItem(fake.windows[0])));
}

TEST_F(Win32WindowListInfoTest, AFailedAllocationLeavesAnEmptyList) {
    addThreeWindows();
    ASSERT_EQ(g.Update(), 1u);
    {
        // Lives only in this block, so the buffers that fill allocates later are not affected.
        AllocationFailure failure(1);
        EXPECT_EQ(g.Update(), 0u);
        ASSERT_TRUE(failure.fired());
    }
    // Two passes belong to the first Update and one, the counting pass, to the failed one.
    EXPECT_EQ(fake.enumerations, 3) << "no filling pass without an array";
    ASSERT_EQ(g.GetDataBufLen(), 24u);
    expectHeader(fill(g), 0);
    ASSERT_EQ(g.Update(), 1u) << "the next snapshot works again";
    EXPECT_EQ(g.GetDataBufLen(), 996u);
}

// Enumerates more windows than a 32-bit buffer length can describe.
class CountlessWindowsOs : public testing::ForwardingSystem {
public:
    bool enumWindows(EnumWindowsCallback callback, intptr_t appValue) override {
        // The bound is inclusive, so the callback is offered kMaxItemCount + 1 windows, one more
        // than the limit. As with the Windows call, a callback that returns 0 ends the
        // enumeration.
        for (uint32_t i = 0; i <= windowlist::kMaxItemCount; ++i) {
            if (callback(0x10000 + i, appValue) == 0) return false;
        }
        return true;
    }
};

TEST(Win32WindowListInfoCountTest, ACountBeyondA32BitLengthFailsLikeAnAllocation) {
    CountlessWindowsOs countless;
    Win32WindowListInfo g{countless};
    EXPECT_EQ(g.Update(), 0u);
    ASSERT_EQ(g.GetDataBufLen(), 24u);
    expectHeader(fill(g), 0);
}

#if defined(_WIN32)

// Real top-level windows of this thread, found among all of the desktop's.
class RealWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassA(&windowClass), 0) << GetLastError();
    }
    void TearDown() override {
        // The windows go first, because a window class cannot be unregistered while windows of it
        // exist. DestroyWindow also has to run on the thread that created them.
        for (HWND w : created_) DestroyWindow(w);
        UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
    }

    HWND create(const char* title, DWORD style) {
        HWND w = CreateWindowExA(0, kClassName, title, style, 10, 10, 200, 100, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        // Only windows that exist are remembered for TearDown; the caller gets the null handle and
        // checks it.
        if (w != nullptr) created_.push_back(w);
        return w;
    }

    static constexpr const char* kClassName = "GadrWindowListTest";
    std::vector<HWND> created_;
};

TEST_F(RealWindowsTest, TheGathererFindsThemWithTheirOwnersFlagsAndCutTitles) {
    struct Case {
        const char* name;
        std::string title;
        DWORD style;
        uint16_t visible, enabled, minimised;
        HWND window;
    } cases[] = {
        {"visible", kSixtyCharacters, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 1, 1, 0, nullptr},
        {"minimised", "Minimised", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, 1, 1, 1, nullptr},
        {"disabled", "Disabled", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_DISABLED, 1, 0, 0, nullptr},
    };
    for (Case& c : cases) {
        c.window = create(c.title.c_str(), c.style);
        ASSERT_NE(c.window, nullptr) << c.name << ": " << GetLastError();
    }

    Win32WindowListInfo g{platformSystem()};
    ASSERT_EQ(g.Update(), 1u);
    Bytes b = fill(g);
    uint32_t count = getU32(&b[12]);
    expectHeader(b, count);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHandle handle = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(c.window));
        const uint8_t* item = nullptr;
        for (uint32_t i = 0; i < count && item == nullptr; ++i) {
            if (getU32(&b[24 + i * kItem]) == handle) item = &b[24 + i * kItem];
        }
        ASSERT_NE(item, nullptr) << "window not in the list";
        EXPECT_EQ(getU32(item + 0x004), GetCurrentThreadId());
        EXPECT_EQ(getU32(item + 0x008), GetCurrentProcessId());
        std::string title(c.title.substr(0, 39));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(item + 0x00C)), title);
        for (size_t i = 0x00C + title.size(); i < 0x13A; ++i) ASSERT_EQ(item[i], 0) << "title byte " << i;
        EXPECT_EQ(getU16(item + 0x13A), c.visible);
        EXPECT_EQ(getU16(item + 0x13C), c.enabled);
        EXPECT_EQ(getU16(item + 0x13E), 0u) << "maximised";
        EXPECT_EQ(getU16(item + 0x140), c.minimised);
        EXPECT_EQ(getU16(item + 0x142), 0u) << "an ANSI window class";
    }
}

#endif

}  // namespace
}  // namespace gadr
