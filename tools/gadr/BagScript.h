// The fuzzers include the op script of "gadr bag run" by this path; it is
// tools/gadr/commands/BagScript.h.
#pragma once

#include "tools/gadr/commands/BagScript.h"
