// The DLL entry point of the Windows leg. The module's static objects are built
// before it sees the attach notification and torn down after the detach one.
#include <windows.h>

#include "os/System.h"

// The loader refuses to turn thread notifications off for a module that
// carries a thread-local storage directory (error 126), and mingw-w64's start-up
// code pulls one in, with callbacks that run on every thread start and end,
// through the one symbol defined here. Defined as "no callback", it keeps that
// directory out of the link, so no code of the module runs per thread. What the
// directory would serve goes with it: destructors of thread-local data at
// thread end. The module has no thread-local data; the runtime's exception
// state is the one thread-local datum left, made only on a thread that throws,
// and the module throws nothing.
extern "C" const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) gadr::platformSystem().disableThreadLibraryCalls(module);
    return TRUE;
}
