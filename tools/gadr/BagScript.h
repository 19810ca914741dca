// The op script of "gadr bag run" (the language is described in
// tools/gadr/BagRunCommand.cpp), run through a store: the command feeds it
// standard input, the fuzzer any bytes.
#pragma once

#include <cstdio>
#include <istream>
#include <string>

#include "bagfile/BagFile.h"

namespace gadr::tool {

// Runs the script's lines in turn, one result line per op to out. False at the
// first malformed line, with its number and what is wrong in error; the ops
// before it have run.
bool runBagScript(BagFile& store, std::istream& in, std::FILE* out, std::string& error);

}  // namespace gadr::tool
