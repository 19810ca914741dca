// The replace test's second process: it holds a file open for reading until
// told to let it go, as the provider or a scanner would.
#pragma once

namespace gadr::testing {

// Makes the test program the holder, with the arguments of holdFileForReading.
constexpr char kHolderFlag[] = "--hold-for-reading";

// Arguments: the file to hold, a file it creates once it holds it, a file
// whose appearance lets it go; then, optionally, a name it tries to remove
// when told to let go, before it does, and a file it writes the outcome to
// ("removed" or "refused"). Exit status 0 when it held the file throughout.
int holdFileForReading(int argc, char** argv);

}  // namespace gadr::testing
