#include "host/Publication.h"

#include <cstdint>
#include <cstdio>

#include "bagfile/BagFileRef.h"
#include "bagfile/BagFormat.h"
#include "bagfile/BagStatusText.h"
#include "host/BagLocation.h"

namespace gadr {

namespace {

// The DMI store of the host's DMI service provider.
const char kDmiBagFileName[] = "TRDXDMI.BAG";

// Room for a path, the store's words and the line around them.
constexpr uint32_t kTextSize = 1024;
// A report line: its word and code, the path, the store's words.
constexpr uint32_t kLineSize = 32 + baglocation::kPathSize + kTextSize;
// A descriptor or handle number in decimal, with its NUL.
constexpr uint32_t kSettingSize = 24;

// A descriptor or handle number: decimal digits only, no sign or spaces,
// within 64 bits.
bool parseHandle(const char* text, uint64_t& handle) {
    if (*text == '\0') return false;
    handle = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        uint64_t digit = static_cast<uint64_t>(*c - '0');
        if (handle > (UINT64_MAX - digit) / 10) return false;
        handle = handle * 10 + digit;
    }
    return true;
}

// Appends `text` to the line at n, a control character (a tab or line break
// would end the field or the line) as '?', leaving room for the tab or
// newline after it: the new length.
uint32_t appendField(char* line, uint32_t size, uint32_t n, const char* text) {
    for (const char* c = text; *c != '\0' && n + 2 < size; ++c) {
        line[n++] = static_cast<unsigned char>(*c) < 0x20 ? '?' : *c;
    }
    return n;
}

}  // namespace

void PublicationReporter::report(const char* path, const BagStatus& outcome, bool noFileMade) {
    char why[kTextSize] = "";
    if (!outcome.ok()) {
        describeBagStatus(outcome, path, !noFileMade, why, sizeof why);
    } else if (outcome.inPlaceCause() != InPlaceCause::None) {
        describeInPlace(outcome, path, why, sizeof why);
    }
    reportToHost(path, outcome, why);
    if (outcome.ok()) {
        logged_ = false;
    } else {
        logFailure(path, outcome, why);
    }
}

// A setting that is no number of a descriptor is no request.
void PublicationReporter::reportToHost(const char* path, const BagStatus& outcome, const char* why) {
    char setting[kSettingSize];
    if (!system_.processSetting(publication::kReportSetting, setting, sizeof setting)) return;
    uint64_t handle = 0;
    if (!parseHandle(setting, handle)) return;
    const char* said = !outcome.ok()                                  ? publication::kNotWritten
                       : outcome.inPlaceCause() != InPlaceCause::None ? publication::kWrittenInPlace
                                                                      : publication::kWritten;
    char line[kLineSize];
    int length = std::snprintf(line, sizeof line, "%s\t%u\t", said, static_cast<unsigned>(outcome.system().code()));
    if (length <= 0) return;
    uint32_t n = static_cast<uint32_t>(length);
    n = appendField(line, sizeof line, n, path);
    line[n++] = '\t';
    n = appendField(line, sizeof line, n, why);
    line[n++] = '\n';
    (void)system_.writeToHandle(handle, line, n);
}

void PublicationReporter::logFailure(const char* path, const BagStatus& outcome, const char* why) {
    bool sameCause = logged_ && loggedCode_ == outcome.code() && loggedStep_ == outcome.step() &&
                     loggedSystemCode_ == outcome.system().code();
    if (sameCause) return;
    char text[kTextSize + 64];
    std::snprintf(text, sizeof text, "The DMI data could not be published into %s: %s", path, why);
    system_.reportFailure(text);
    logged_ = true;
    loggedCode_ = outcome.code();
    loggedStep_ = outcome.step();
    loggedSystemCode_ = outcome.system().code();
}

uint32_t fillDmiInfo(System& system, FileSystem& fileSystem, PublicationReporter& reporter, Gatherer* gatherer,
                     uint32_t eventCode, uint32_t value1, uint32_t value2) {
    char path[baglocation::kPathSize];
    locateBagFile(system, kDmiBagFileName, path);
    BagFileRef bag(path, bagformat::kDmiMagic, BagAccess::ReadWrite, fileSystem);
    uint32_t result = gatherer != nullptr ? gatherer->FillDMIInfo(eventCode, value1, value2, &bag) : 0;
    BagStatus outcome = bag.finish();
    reporter.report(path, outcome, bag.noFileMade());
    return result;
}

}  // namespace gadr
