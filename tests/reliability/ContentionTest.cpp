// Two processes publishing in rounds against one bag file, through the real
// file system and its share modes (an exclusive lock on the Linux leg, share
// mode 0 under Wine): every round either publishes or fails to open the file,
// no record is torn or lost, and the file checks sound at the end.
//
//   gadr_reliability_tests --gtest_filter='Contention*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "bagfile/BagFile.h"
#include "tests/reliability/Contention.h"
#include "tests/reliability/Publishing.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace gadr::testing {
namespace {

// Published rounds per process. Wine passes each file operation through its
// server: fewer rounds there keep the leg within its time.
#if defined(_WIN32)
constexpr uint32_t kRounds = 30;
#else
constexpr uint32_t kRounds = 150;
#endif
// How long the second publisher may take to start.
constexpr auto kStartBound = std::chrono::seconds(60);

ContentionTally readTally(const std::string& path) {
    ContentionTally tally;
    std::istringstream in(readFileBytes(path));
    in >> tally.published >> tally.refused >> tally.lastMarker >> std::ws;
    std::getline(in, tally.problem);
    // Written in text mode: a line ends with CR LF on Windows.
    if (!tally.problem.empty() && tally.problem.back() == '\r') tally.problem.pop_back();
    return tally;
}

TEST(ContentionTest, TwoPublishingProcessesNeverTearOrLoseARecord) {
    TempDir dir;
    ChildProcess child(kContentionPublisherFlag, runContentionPublisher, {dir.path(), "1", std::to_string(kRounds)});
    ASSERT_TRUE(child.started());
    // Both start their rounds together, so that their calls meet.
    auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (!fileExists(dir.file("ready")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(fileExists(dir.file("ready"))) << "the second publisher did not start";
    ContentionTally mine = publishInRounds(dir.path(), 0, kRounds);
    ASSERT_EQ(child.wait(), 0) << readTally(dir.file("tally")).problem;
    ContentionTally theirs = readTally(dir.file("tally"));

    EXPECT_EQ(mine.problem, "");
    EXPECT_EQ(mine.published, kRounds);
    EXPECT_EQ(theirs.published, kRounds);

    // The file at the end: sound, every row whole, each marker at its
    // publisher's last stored round.
    Bytes image;
    {
        std::string bytes = readFileBytes(dir.file("TRDXDMI.BAG"));
        image.assign(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(bagProblems(image), std::vector<std::string>());
    Records records;
    std::string problem;
    ASSERT_TRUE(recordsOf(image, records, problem)) << problem;
    for (const PublishingCall& call : publishingCalls()) {
        for (uint32_t key : call.writtenKeys) EXPECT_EQ(records.count(key), 1u) << call.name << ": " << std::hex << key;
    }
    const uint32_t last[] = {mine.lastMarker, theirs.lastMarker};
    for (uint32_t id = 0; id < 2; ++id) {
        if (last[id] == 0) continue;
        ASSERT_EQ(records.count(markerKey(id)), 1u) << "publisher " << id << "'s marker";
        const Bytes& marker = records.at(markerKey(id));
        ASSERT_EQ(marker.size(), 16u);
        EXPECT_EQ(marker[8] | marker[9] << 8 | marker[10] << 16 | marker[11] << 24, static_cast<int>(last[id]))
            << "publisher " << id << "'s last round";
    }
    std::printf(
        "[ figures  ] contention: 2 processes, %u published rounds each; %u + %u rounds refused by the"
        " other's hold; no record torn or lost\n",
        kRounds, mine.refused, theirs.refused);
    RecordProperty("published", static_cast<int>(mine.published + theirs.published));
    RecordProperty("refused", static_cast<int>(mine.refused + theirs.refused));
}

}  // namespace
}  // namespace gadr::testing
