// The op script of "gadr bag run", run through a store: the command feeds it
// standard input, the fuzzer any bytes. One op a line, one answer line each:
//
//   put KEY HEX     HEX the data as hex digits, "-" for none  -> ok | fail
//   get KEY                                                   -> lowercase hex | - | missing | fail
//   del KEY                                                   -> ok | missing | fail
//   exists KEY                                                -> yes | no | fail
//   compact                                                   -> ok | fail
//
// KEY is decimal or 0x-prefixed hex, unsigned 32-bit. Blank lines and lines
// starting with '#' are ignored. A malformed line stops the run after the ops
// before it have run; an op the store refuses is answered "fail" and told to
// hooks.refused with its reason. How the ops are committed and answered, in
// batches: BagScript.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <string>

#include "bagfile/BagFile.h"
#include "bagfile/BagFormat.h"

namespace gadr::tool {

// What a run tells its caller beside the answers.
struct BagScriptHooks {
    // The size limit the store was opened with, to name it as the reason for a
    // put that found no room.
    uint32_t maxSize = bagformat::kUnlimitedSize;
    // Ops committed together at most.
    uint32_t batchOps = 1000;
    // An op the store refused ("fail"), with its line number and why.
    std::function<void(unsigned line, const std::string& reason)> refused;
    // Called every kBagScriptProgressLines lines.
    std::function<void(unsigned line)> progress;
    // A batch's commit that was done by writing into the file itself, not
    // replacing it (BagStatus::inPlaceCause says why).
    std::function<void(const BagStatus& committed)> writtenInPlace;
};

constexpr unsigned kBagScriptProgressLines = 4096;

// Runs the script's lines in turn, one result line per op to out, committed
// and answered in batches (BagScript.cpp). False at
// the first malformed line, with its number and what is wrong in error; the
// ops before it have run. failed counts the ops the store refused.
bool runBagScript(BagFile& store, std::istream& in, std::FILE* out, std::string& error,
                  const BagScriptHooks& hooks = {}, unsigned* failed = nullptr);

}  // namespace gadr::tool
