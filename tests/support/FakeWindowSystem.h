// A test double for the window system: a list of fake top-level windows that
// the window calls answer from, in list order, and forwards everything else. A
// test changes the list between enumerations (a window created between the two
// passes of a snapshot, or destroyed before its details are read) through
// afterEnumeration.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ForwardingSystem.h"

namespace gadr {

struct FakeWindow {
    WindowHandle handle = 0;
    uint32_t threadId = 0;
    uint32_t processId = 0;
    std::string title;
    bool enabled = true;
    bool minimised = false;
    bool maximised = false;
    bool unicode = false;
    bool visible = true;
};

class FakeWindowSystem : public testing::ForwardingSystem {
public:
    std::vector<FakeWindow> windows;  // enumeration order
    int enumerations = 0;             // enumWindows calls so far
    // Runs when an enumeration has ended, with the number of enumerations so far.
    std::function<void(int)> afterEnumeration;

    // Adds a window with a handle of its own and details derived from it.
    FakeWindow& addWindow(const std::string& title = "") {
        FakeWindow w;
        w.handle = nextHandle_;
        nextHandle_ += 4;
        w.threadId = w.handle + 1;
        w.processId = w.handle + 2;
        w.title = title;
        windows.push_back(w);
        return windows.back();
    }

    void destroyWindow(WindowHandle handle) {
        windows.erase(
            std::remove_if(windows.begin(), windows.end(), [&](const FakeWindow& w) { return w.handle == handle; }),
            windows.end());
    }

    bool enumWindows(EnumWindowsCallback callback, intptr_t appValue) override {
        ++enumerations;
        bool complete = true;
        for (size_t i = 0; i < windows.size(); ++i) {
            if (callback(windows[i].handle, appValue) == 0) {
                complete = false;
                break;
            }
        }
        if (afterEnumeration) afterEnumeration(enumerations);
        return complete;
    }

    bool isWindow(WindowHandle window) override { return find(window) != nullptr; }
    // Like the system's: 0 for a window that is gone, the process identifier untouched.
    uint32_t windowThreadProcessId(WindowHandle window, uint32_t& processId) override {
        const FakeWindow* w = find(window);
        if (w == nullptr) return 0;
        processId = w->processId;
        return w->threadId;
    }
    bool isWindowEnabled(WindowHandle window) override { return answer(window, &FakeWindow::enabled); }
    bool isIconic(WindowHandle window) override { return answer(window, &FakeWindow::minimised); }
    bool isZoomed(WindowHandle window) override { return answer(window, &FakeWindow::maximised); }
    bool isWindowUnicode(WindowHandle window) override { return answer(window, &FakeWindow::unicode); }
    bool isWindowVisible(WindowHandle window) override { return answer(window, &FakeWindow::visible); }
    int windowText(WindowHandle window, char* buf, int maxCount) override {
        if (maxCount <= 0) return 0;
        const FakeWindow* w = find(window);
        size_t length = w == nullptr ? 0 : std::min(w->title.size(), static_cast<size_t>(maxCount - 1));
        if (length != 0) std::memcpy(buf, w->title.data(), length);
        buf[length] = '\0';
        return static_cast<int>(length);
    }

private:
    const FakeWindow* find(WindowHandle window) const {
        for (const FakeWindow& w : windows) {
            if (w.handle == window) return &w;
        }
        return nullptr;
    }
    bool answer(WindowHandle window, bool FakeWindow::*state) const {
        const FakeWindow* w = find(window);
        return w != nullptr && w->*state;
    }

    WindowHandle nextHandle_ = 0x00010010;
};

}  // namespace gadr
