/* The display texts of the message-resource library stand-in, by message id:
   the one place both forms of the stand-in (a string table on the Windows leg,
   character arrays on Linux) and the tests take them from. Plain C macros, so
   that the resource compiler reads them too. */
#pragma once

#define QTXMSG32_TEXT_8122 "Stand-in system name, platform 2"
#define QTXMSG32_TEXT_8129 "Stand-in system name, platform 0"
#define QTXMSG32_TEXT_8130 "Stand-in system name, other platforms"
