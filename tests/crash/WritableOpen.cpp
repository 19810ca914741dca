// gadr_writable_open FILE: opens a DMI bag file the way a writable store
// first does when it is built without "open now" (no compaction, nothing
// else), then closes it. Whatever such an open does to a file left by a
// killed process (the recovery of an interrupted change) is all it does: a
// sound file comes out byte for byte as it went in, a missing one is created.
// Exit status 0 when the file opened, 1 when it did not, 2 on bad usage.
#include <cstdio>

#include "bagfile/BagFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gadr_writable_open FILE\n");
        return 2;
    }
    gadr::BagFileOptions options;
    options.opening = gadr::BagOpening::Deferred;
    gadr::BagFile store(argv[1], options);
    if (!store.open().ok()) {
        std::fprintf(stderr, "gadr_writable_open: cannot open %s\n", argv[1]);
        return 1;
    }
    return store.close().ok() ? 0 : 1;
}
