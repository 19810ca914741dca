// The DLL's message table, which the Event Viewer reads the module's entries
// in the Application event log with: event 0xC0000001, the one the module
// records its failures as, shows the text recorded as it stands.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tools/hostside/ModuleLoader.h"

namespace gadr::testing {
namespace {

// The identifier the module records a failure under (os/Win32System.cpp).
constexpr DWORD kFailureEvent = 0xC0000001;

TEST(EventMessageTest, TheFailureEventShowsTheRecordedText) {
    const std::string path = hostside::moduleBesideExecutable();
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << path << ": error " << GetLastError();
    const char* text = "The DMI data could not be published into C:\\DMI\\TRDXDMI.BAG: no room";
    DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(text)};
    char shown[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, kFailureEvent, 0,
                                  shown, sizeof shown, reinterpret_cast<va_list*>(inserts));
    DWORD error = GetLastError();
    FreeLibrary(module);
    ASSERT_NE(length, 0u) << "error " << error;
    std::string message(shown, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    EXPECT_EQ(message, text);
}

}  // namespace
}  // namespace gadr::testing

#endif
