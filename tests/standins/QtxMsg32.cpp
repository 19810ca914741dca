// Stand-in for the host's message-resource library on Linux: message string N
// is the NUL-terminated character array string_N (the mapping of os/PosixOs.cpp).
#include "tests/standins/QtxMsg32Texts.h"

#define STANDIN_STRING extern "C" __attribute__((visibility("default"))) const char

STANDIN_STRING string_8122[] = QTXMSG32_TEXT_8122;
STANDIN_STRING string_8129[] = QTXMSG32_TEXT_8129;
STANDIN_STRING string_8130[] = QTXMSG32_TEXT_8130;
