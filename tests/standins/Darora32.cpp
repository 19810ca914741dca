// Stand-in for the host's hardware-information library. What it reports is set
// through environment variables, read on every call, so a test sets them before
// the module loads it (HWIQ_Init runs then) or between calls:
//   DARORA32_INIT                HWIQ_Init's result (default 1)
//   DARORA32_CONFIGURATION       the system configuration record, hex pairs
//   DARORA32_CONFIGURATION_SIZE  the size reported for it (default 96)
//   DARORA32_SYSTEM_ID           the system identification field, hex pairs
//   DARORA32_CMOS                the CMOS image, hex pairs
//   DARORA32_CMOS_SIZE           the size reported for it (default 128)
//   DARORA32_LOG                 a file that gets one line per call, "load"
//                                and "unload" (tests/standins/StandinLog.h)
// A record whose variable is unset is that of a typical machine, so that the
// module run with the stand-in and nothing set reports what a host sees: the
// configuration's security flags 0x0017 (bit 0, which SecurityInfo publishes,
// and the three that gate its CMOS-derived settings), an identification that
// is not the machine SecurityInfo excludes, and a CMOS image with the real-time
// clock, the floppy and memory bytes of a PC and the settings' bits in bytes 19
// and 25. A variable that is set gives the bytes it holds and zeros after them
// ("00": all zeros; Windows keeps no variable set to nothing). A record call
// with capacity c in the count writes min(c, size) bytes and leaves the size in
// the count, so capacity 0 only reports the size. Built a second time without
// HWIQ_GetCMOSConfiguration (DARORA32_WITHOUT_CMOS), as a library that lacks it.
#include <cstdlib>

#include "StandinExport.h"
#include "StandinLog.h"

namespace {

constexpr uint32_t kSystemIdSize = 12;

void logLine(const char* line) { standinLog("DARORA32_LOG", line, true); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A typical machine's records (offsets as SecurityInfo reads them), hex pairs.
const char kTypicalConfiguration[] =
    "00000000000000000000000000000000000000000000000000000000000000"  // 0-30, selector byte 0 at 27
    "00000000000000000000000000000000000000000000"                    // 31-52
    "000000000000000000000000000000000000000000"                      // 53-73
    "1700"                                                            // 74: security flags 0x0017
    "0000"                                                            // 76
    "0000";                                                           // 78: selector word 0, the usual CMOS byte
const char kTypicalSystemId[] = "00 00 06 10 27 00 00 00 00 00 00 00";
const char kTypicalCmos[] =
    "00 00 30 00 09 00 03 15 06 24"  // 0-9: the real-time clock, BCD (09:30:00, Tuesday, 2024-06-15)
    "26 02 00 80"                    // 10-13: status registers A to D
    "00 00 40 00 f0"                 // 14-18: diagnostics, shutdown, floppy 1.44 MB, -, disk type
    "03"                             // 19: both settings of the primary byte on
    "0d 80 02 00 7c"                 // 20-24: equipment, 640 KB base memory, 31 MB extended
    "01"                             // 25: the first setting of the selected byte on
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // 26-49
    "20";                                                                      // 50: century

// Writes n bytes: those the variable gives in hex pairs (a typical machine's
// when it is unset), then zeros.
void writeRecord(const char* variable, const char* typical, uint8_t* out, uint32_t n) {
    const char* hex = std::getenv(variable);
    if (hex == nullptr) hex = typical;
    uint32_t i = 0;
    int high = -1;
    for (; hex != nullptr && *hex != '\0' && i < n; ++hex) {
        int digit = hexDigit(*hex);
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            out[i++] = static_cast<uint8_t>(high * 16 + digit);
            high = -1;
        }
    }
    for (; i < n; ++i) out[i] = 0;
}

uint32_t fetch(const char* record, const char* typical, const char* sizeVariable, uint32_t defaultSize, void* buffer,
               uint32_t* size) {
    uint32_t reported = standinSetting(sizeVariable, defaultSize);
    uint32_t n = *size < reported ? *size : reported;
    writeRecord(record, typical, static_cast<uint8_t*>(buffer), n);
    *size = reported;
    return 1;
}

struct LoadLog {
    LoadLog() { standinLog("DARORA32_LOG", "load"); }
    ~LoadLog() { standinLog("DARORA32_LOG", "unload"); }
} loadLog;

}  // namespace

STANDIN_API uint32_t HWIQ_Init() {
    logLine("HWIQ_Init");
    return standinSetting("DARORA32_INIT", 1);
}

STANDIN_API uint32_t HWIQ_Close() {
    logLine("HWIQ_Close");
    return 1;
}

STANDIN_API uint32_t HWIQ_GetSystemIDField(void* buffer) {
    logLine("HWIQ_GetSystemIDField");
    writeRecord("DARORA32_SYSTEM_ID", kTypicalSystemId, static_cast<uint8_t*>(buffer), kSystemIdSize);
    return 1;
}

STANDIN_API uint32_t HWIQ_GetSystemConfiguration(void* buffer, uint32_t* size) {
    logLine("HWIQ_GetSystemConfiguration");
    return fetch("DARORA32_CONFIGURATION", kTypicalConfiguration, "DARORA32_CONFIGURATION_SIZE", 96, buffer, size);
}

#if !defined(DARORA32_WITHOUT_CMOS)
STANDIN_API uint32_t HWIQ_GetCMOSConfiguration(void* buffer, uint32_t* size) {
    logLine("HWIQ_GetCMOSConfiguration");
    return fetch("DARORA32_CMOS", kTypicalCmos, "DARORA32_CMOS_SIZE", 128, buffer, size);
}
#endif
