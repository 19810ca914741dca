// The replace test's second process: it holds a file open for reading until
// told to let it go.
#pragma once

namespace gadr::testing {

// Makes the test program the holder, with the arguments of holdFileForReading.
constexpr char kHolderFlag[] = "--hold-for-reading";

// Arguments: the file to hold, a file it creates once it holds it, a file
// whose appearance lets it go. Exit status 0 when it held the file throughout.
int holdFileForReading(int argc, char** argv);

}  // namespace gadr::testing
