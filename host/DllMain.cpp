// The DLL entry point of the Windows leg. The module's static objects are built
// before it sees the attach notification and torn down after the detach one.
#include <windows.h>

#include "os/Os.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // No code of the module runs when threads start or end.
    if (reason == DLL_PROCESS_ATTACH) gadr::os().disableThreadLibraryCalls(module);
    return TRUE;
}
