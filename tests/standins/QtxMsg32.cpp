// Stand-in for the host's message-resource library. On Linux message string N
// is the NUL-terminated character array string_N (the mapping of
// os/PosixOs.cpp); on the Windows leg the strings are QtxMsg32.rc's string
// table. On both, "QTXMSG32 load" and "QTXMSG32 unload" go to the file that
// QTXMSG32_LOG names (tests/standins/StandinLog.h), so that a test sees when
// the module unloads the library.
#include "tests/standins/QtxMsg32Texts.h"
#include "tests/standins/StandinLog.h"

#if !defined(_WIN32)
#define STANDIN_STRING extern "C" __attribute__((visibility("default"))) const char

STANDIN_STRING string_8122[] = QTXMSG32_TEXT_8122;
STANDIN_STRING string_8129[] = QTXMSG32_TEXT_8129;
STANDIN_STRING string_8130[] = QTXMSG32_TEXT_8130;
#endif

namespace {

struct LoadLog {
    LoadLog() { standinLog("QTXMSG32_LOG", "QTXMSG32 load"); }
    ~LoadLog() { standinLog("QTXMSG32_LOG", "QTXMSG32 unload"); }
} loadLog;

}  // namespace
