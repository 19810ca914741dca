// The other processes of the Windows commit tests: a reader that polls the
// bag file, a writer that puts a file of its own in the bag file's place
// while a commit waits for it, and a process that holds files open beside the
// bag file. Each is the test program started again with its flag.
#pragma once

namespace gadr::testing {

// Arguments: the file, how long to hold it each time it gets in (ms; 0:
// until the stop file appears), how long to pause after (ms), the stop file,
// and a prefix: the n-th time it gets in, it makes a file named the prefix
// and n. Between its holds it tries to open the file without pause.
constexpr char kPollerFlag[] = "--poll-for-reading";
int pollForReading(int argc, char** argv);

// Arguments: the bag file, a file it makes once it holds the bag file, a file
// it writes the outcome to, the stop file. It holds the bag file as soon as
// it can get in (sharing deletion), a while later renames it away and makes a
// file of its own, kOthersBytes, at its name, holds that for a moment, and
// writes "replaced"; or "beaten" when another file took the name first.
constexpr char kReplacerFlag[] = "--replace-when-held";
constexpr char kOthersBytes[] = "another writer's file";
int replaceWhenHeld(int argc, char** argv);

// Arguments: a file whose appearance lets them go, a file it makes once it
// holds them all, then the files, held open for reading without sharing
// deletion.
constexpr char kNameHolderFlag[] = "--hold-names";
int holdNames(int argc, char** argv);

}  // namespace gadr::testing
