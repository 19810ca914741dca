// Compaction: the chain's entries viewed as one sequence, free extents set
// aside emptied, surplus blocks cut off the end of the chain, the entries
// sorted (records by key first, then free extents by offset, then empty
// slots), free extents that touch joined, free space at the end of the file
// cut off, and the kept blocks whose bytes changed written back where they
// were. Record data never moves.
#pragma once

#include <cstdint>

#include "bagfile/BagImage.h"
#include "bagfile/BagIndex.h"
#include "bagfile/BagStatus.h"

namespace gadr {

// Compacts the complete chain `index` of `image`, whose header lies at
// `headerOffset`. OutOfMemory when memory runs out: the image may then hold
// part of the change, for the caller to roll back.
BagStatus compactChain(BagIndex& index, BagImage& image, uint32_t headerOffset);

}  // namespace gadr
