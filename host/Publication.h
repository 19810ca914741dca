// One publishing call, GADR_FillDMIInfo's whole work, on the services it is
// given: the bag file located (host/BagLocation.h) and opened for the call,
// the gatherer's publication into it, the store closed, which commits, and
// what came of it told.
//
// The module tells what became of each publication in two places. To a host
// that asks: the host sets its environment variable GADR_PUBLICATION_REPORT
// to the number of a descriptor (on Windows, a handle) open for writing, and
// after each call the module writes one line to it:
//
//   written<TAB>0<TAB>PATH<TAB>
//   in place<TAB>CODE<TAB>PATH<TAB>WHY
//   not written<TAB>CODE<TAB>PATH<TAB>WHY
//
// CODE the system's code behind the outcome (0 where there is none), WHY the
// store's words, a control character in PATH or WHY written as '?'; a host
// that does not ask sees nothing of it. And a failure,
// where an administrator looks for a service component's failures (the
// system's log, System::reportFailure): once for each cause, until a
// publication reaches the file again.
#pragma once

#include <cstdint>

#include "bagfile/BagStatus.h"
#include "host/Gatherer.h"
#include "os/FileSystem.h"
#include "os/System.h"

namespace gadr {

namespace publication {
constexpr char kReportSetting[] = "GADR_PUBLICATION_REPORT";
constexpr char kWritten[] = "written";
constexpr char kWrittenInPlace[] = "in place";
constexpr char kNotWritten[] = "not written";
}  // namespace publication

class PublicationReporter {
public:
    explicit PublicationReporter(System& system) : system_(system) {}

    // Tells what came of one publication into the bag file at `path`;
    // noFileMade when there was no file and none was made.
    void report(const char* path, const BagStatus& outcome, bool noFileMade = false);

private:
    void reportToHost(const char* path, const BagStatus& outcome, const char* why);
    void logFailure(const char* path, const BagStatus& outcome, const char* why);

    System& system_;
    // The failure last recorded in the system's log, while no publication
    // reached the file since.
    bool logged_ = false;
    BagStatus::Code loggedCode_ = BagStatus::Code::Done;
    BagStatus::Step loggedStep_ = BagStatus::Step::None;
    uint32_t loggedSystemCode_ = 0;
};

// The bag file is opened (created and compacted when need be) before the
// gatherer is looked at, and held without sharing for the length of the call
// only. The gatherer's result, or 0 without one.
uint32_t fillDmiInfo(System& system, FileSystem& fileSystem, PublicationReporter& reporter, Gatherer* gatherer,
                     uint32_t eventCode, uint32_t value1, uint32_t value2);

}  // namespace gadr
