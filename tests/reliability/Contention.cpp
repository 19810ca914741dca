#include "tests/reliability/Contention.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "bagfile/BagFile.h"
#include "bagfile/BagFileRef.h"
#include "common/LittleEndian.h"
#include "tests/reliability/Publishing.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/TempDir.h"

namespace gadr::testing {

namespace {

// A bare name: the directory comes from the DmiDirectoryOs that publishInRounds puts in place.
constexpr char kBagFileName[] = "TRDXDMI.BAG";
constexpr uint32_t kMarkerKeyBase = 0x7E000000;
constexpr uint32_t kMarkerTag = 0x4B52414D;
// Rounds refused by the other's hold are tried again, within this bound.
constexpr uint32_t kAttemptsPerRound = 1000;
constexpr auto kPauseAfterRefusal = std::chrono::milliseconds(1);

// A marker: tag, publisher, round, the round's complement, so that a torn one
// shows.
Bytes marker(uint32_t id, uint32_t round) {
    // Publisher 1 in round 5 stores the tag, 1, 5 and 0xFFFFFFFA.
    Bytes bytes(16);
    putU32(&bytes[0], kMarkerTag);
    putU32(&bytes[4], id);
    putU32(&bytes[8], round);
    putU32(&bytes[12], ~round);
    return bytes;
}

// The round a stored marker holds, or false when it is not a whole marker of id.
bool markerRound(const Bytes& bytes, uint32_t id, uint32_t& round) {
    // The size is tested first, so the reads below stay inside the record. `round` is set even
    // when its complement does not match: use it only on true.
    if (bytes.size() != 16 || getU32(&bytes[0]) != kMarkerTag || getU32(&bytes[4]) != id) return false;
    round = getU32(&bytes[8]);
    return getU32(&bytes[12]) == ~round;
}

// Reads in two steps: a call without a buffer gets the size, a second one fills a buffer of that
// size. A second size that differs from the first counts as a failed read.
bool readRecord(BagFile& bag, uint32_t key, Bytes& bytes) {
    uint32_t size = 0;
    if (bag.read(key, nullptr, size) != BagRead::Done) return false;
    bytes.assign(size, 0);
    uint32_t capacity = size;
    return bag.read(key, bytes.data(), capacity) == BagRead::Done && capacity == size;
}

// What the publishing calls write into a file that had none of it.
Records expectedRows() {
    DmiDirectorySystem directory("C:\\DMI");
    MemoryFileSystem fs;
    PublishingSite site{directory, fs};
    for (const PublishingCall& call : publishingCalls()) call.publish(site);
    Records records;
    std::string problem;
    recordsOf(fs.fileBytes("C:\\DMI\\TRDXDMI.BAG"), records, problem);
    return records;
}

// A name in the directory, joined as the directory's own separators say.
std::string inDirectory(const std::string& directory, const char* name) {
    return directory + (directory.find('\\') != std::string::npos ? "\\" : "/") + name;
}

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

class Publisher {
public:
    Publisher(uint32_t id, std::string path, Records expected)
        : id_(id), path_(std::move(path)), expected_(std::move(expected)) {}

    // One round: the publishing calls, and while the last one's store still
    // holds the file, the checks and this round's marker. A call that could
    // not open the file, or whose commit was refused (on Windows another
    // opener may come in while the file is replaced), leaves the file as it
    // was: the round is refused.
    void round(uint32_t number) {
        const std::vector<PublishingCall>& calls = publishingCalls();
        bool done = true;
        for (size_t c = 0; c + 1 < calls.size(); ++c) {
            BagFileRef bag(path_.c_str(), bagformat::kDmiMagic, BagAccess::ReadWrite, platformFileSystem());
            done = done && holds(bag);
            calls[c].publishInto(bag);
            done = done && bag.file()->commit().ok();
        }
        BagFileRef bag(path_.c_str(), bagformat::kDmiMagic, BagAccess::ReadWrite, platformFileSystem());
        calls.back().publishInto(bag);
        refused_ = !done || !holds(bag);
        if (refused_) {
            ++tally.refused;
            return;
        }
        check(*bag.file(), number);
        Bytes own = marker(id_, number);
        if (!bag.file()->write(markerKey(id_), own.data(), static_cast<uint32_t>(own.size())).ok()) {
            fail("round " + std::to_string(number) + ": its marker could not be written");
            return;
        }
        if (!bag.file()->commit().ok()) {
            refused_ = true;
            ++tally.refused;
            return;
        }
        ++tally.published;
        tally.lastMarker = number;
    }

    bool lastRoundRefused() const { return refused_; }

    ContentionTally tally;

private:
    static bool holds(BagFileRef& bag) { return bag.file() != nullptr && bag.file()->isOpen(); }

    // Keeps the first problem only; later ones may just follow from it.
    void fail(const std::string& problem) {
        if (tally.problem.empty()) tally.problem = "publisher " + std::to_string(id_) + ", " + problem;
    }

    void check(BagFile& bag, uint32_t number) {
        const std::string when = "round " + std::to_string(number);
        for (const auto& [key, bytes] : expected_) {
            Bytes stored;
            if (!readRecord(bag, key, stored) || stored != bytes) fail(when + ": record " + hex(key) + " not whole");
        }
        Bytes own;
        uint32_t ownRound = 0;
        // Rounds start at 1, so 0 means that nothing has been published yet and no marker is due.
        if (tally.lastMarker != 0 && (!readRecord(bag, markerKey(id_), own) || !markerRound(own, id_, ownRound) ||
                                      ownRound != tally.lastMarker)) {
            fail(when + ": its own marker of round " + std::to_string(tally.lastMarker) + " is lost or torn");
        }
        // The ids must be 0 and 1 for this to name the other publisher.
        const uint32_t other = 1 - id_;
        Bytes theirs;
        if (!readRecord(bag, markerKey(other), theirs)) {
            // A missing marker is fine until one has been seen, since the other may not have
            // committed yet.
            if (lastSeenOther_ != 0) fail(when + ": the other publisher's marker is gone");
            return;
        }
        uint32_t otherRound = 0;
        if (!markerRound(theirs, other, otherRound)) {
            fail(when + ": the other publisher's marker is torn");
        } else if (otherRound < lastSeenOther_) {
            fail(when + ": the other publisher's marker went back to round " + std::to_string(otherRound));
        } else {
            lastSeenOther_ = otherRound;
        }
    }

    uint32_t id_;
    std::string path_;
    Records expected_;
    uint32_t lastSeenOther_ = 0;
    bool refused_ = false;
};

}  // namespace

uint32_t markerKey(uint32_t id) { return kMarkerKeyBase + id; }

ContentionTally publishInRounds(const std::string& directory, uint32_t id, uint32_t rounds) {
    Publisher publisher(id, inDirectory(directory, kBagFileName), expectedRows());
    const uint64_t attempts = static_cast<uint64_t>(rounds) * kAttemptsPerRound;
    for (uint32_t number = 1; publisher.tally.published < rounds && number <= attempts; ++number) {
        publisher.round(number);
        // A refused round is over at once, the other's call not yet.
        if (publisher.lastRoundRefused()) std::this_thread::sleep_for(kPauseAfterRefusal);
    }
    if (publisher.tally.published < rounds && publisher.tally.problem.empty()) {
        publisher.tally.problem = "publisher " + std::to_string(id) + " published only " +
                                  std::to_string(publisher.tally.published) + " times";
    }
    return publisher.tally;
}

int runContentionPublisher(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string directory = argv[0];
    const uint32_t id = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const uint32_t rounds = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    writeFileBytes(inDirectory(directory, "ready"), "");
    ContentionTally tally = publishInRounds(directory, id, rounds);
    std::ofstream out(inDirectory(directory, "tally"), std::ios::trunc);
    out << tally.published << ' ' << tally.refused << ' ' << tally.lastMarker << '\n' << tally.problem << '\n';
    out.close();
    return tally.problem.empty() && out ? 0 : 1;
}

}  // namespace gadr::testing
