// The Windows API's calling convention, which the module's exports and the
// host's library entry points use; the Linux leg has one convention only.
#pragma once

#if defined(_WIN32)
#define GADR_STDCALL __stdcall
#else
#define GADR_STDCALL
#endif
