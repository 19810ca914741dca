// Stand-in for the host's communication library: the function at ordinal 38
// answers VIREVI32_RESULT (default 0x00010005).
#include "StandinExport.h"

#if defined(_WIN32)
STANDIN_API uint32_t IpcFunction() { return standinSetting("VIREVI32_RESULT", 0x00010005); }
#else
STANDIN_API uint32_t ordinal_38() { return standinSetting("VIREVI32_RESULT", 0x00010005); }
#endif
