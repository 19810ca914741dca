// The contention run: two processes publish in rounds against one bag file on
// the real file system, each holding the file with no sharing while its call
// runs. Each round is one publishing call per publishing gatherer, each of
// which either opens the file, publishes and commits, or fails to open it or
// to commit and leaves the file as it was; a round that published checks,
// while it still holds the file, that the rows are whole and that neither
// process's marker record (a counter each process rewrites in its rounds) is
// torn, lost or gone back.
#pragma once

#include <cstdint>
#include <string>

namespace gadr::testing {

// Makes the test program one of the two publishers, with the arguments of
// runContentionPublisher.
constexpr char kContentionPublisherFlag[] = "--contention-publisher";

struct ContentionTally {
    uint32_t published = 0;
    uint32_t refused = 0;     // rounds whose call could not open the file or commit
    uint32_t lastMarker = 0;  // the round last stored in this publisher's marker
    std::string problem;      // empty when every check held
};

// Publishes `rounds` times as publisher `id` (0 or 1) on the bag file in
// `directory`, trying a round the other's hold refused again after a pause,
// within a bound of attempts.
ContentionTally publishInRounds(const std::string& directory, uint32_t id, uint32_t rounds);

// The second publisher's process: arguments directory, id, rounds. It signals
// that it is about to start by creating the file "ready" in the directory and
// leaves its tally in "tally" there. Exit status 0 when every check held.
int runContentionPublisher(int argc, char** argv);

// The bag key of publisher id's marker record.
uint32_t markerKey(uint32_t id);

}  // namespace gadr::testing
