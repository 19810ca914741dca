// The options of a bag file store on a given file system, a test double's.
#pragma once

#include "bagfile/BagFile.h"

namespace gadr::testing {

// `options`, on `fileSystem`.
inline BagFileOptions on(FileSystem& fileSystem, BagFileOptions options = {}) {
    options.fileSystem = &fileSystem;
    return options;
}

}  // namespace gadr::testing
