// The fuzzers include bag dump's printing by this path; it is
// tools/gadr/output/BagDump.h.
#pragma once

#include "tools/gadr/output/BagDump.h"
