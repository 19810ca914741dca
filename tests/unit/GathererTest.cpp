/*
 * Exercises the Gatherer base class, the registry that a gatherer enters on construction and
 * leaves on destruction, and the set of gated event codes. The registry is shared by the whole
 * process, so the tests that count entries measure from the count they find and bring it back by
 * destroying what they made. Two small subclasses serve as subjects: one overrides nothing, the
 * other replaces the plain Update.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/Exports.h"
#include "host/Gatherer.h"
#include "host/GathererRegistry.h"

namespace gadr {
namespace {

// A gatherer that overrides nothing, to show the base defaults.
class PlainGatherer : public Gatherer {
public:
    explicit PlainGatherer(const char* name, uint32_t packetId = 0x1234) : Gatherer(name, packetId) {}
};

// Counts plain Updates, to show the extended form runs the plain one.
class CountingGatherer : public Gatherer {
public:
    CountingGatherer() : Gatherer("Counting", 9) {}
    using Gatherer::Update;
    // Returns 7 because the base default is 1, so the two cannot be confused.
    uint32_t Update() override {
        ++updates;
        return 7;
    }
    int updates = 0;
};

TEST(GathererTest, BaseDefaults) {
    PlainGatherer g("Plain");
    uint8_t buffer[8];
    // The pattern in the buffer, like the 0x11 in word, lets the checks below show that the
    // defaults write nothing.
    std::memset(buffer, 0xAB, sizeof buffer);
    uint32_t word = 0x11;
    EXPECT_EQ(g.Init(), 1u);
    EXPECT_EQ(g.Update(), 1u);
    EXPECT_EQ(g.Update(3, 4), 1u);
    EXPECT_EQ(g.GetDataBufLen(), 0u);
    EXPECT_EQ(g.GetDataBufLen(1, 0), 0u);
    EXPECT_EQ(g.FillDataBuf(buffer), 0u);
    EXPECT_EQ(g.FillDataBuf(buffer, 1, 0), 0u);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(g.GetUniquePacketID(), 0x1234u);
    EXPECT_EQ(g.FlagDMIInits(1, 0, &word), 1u);
    EXPECT_EQ(g.FlagDMIUpdates(1, 0, &word), 1u);
    EXPECT_EQ(word, 0x11u);
    EXPECT_EQ(g.DMIInit(0xFFFFFFFF), 1u);
    EXPECT_EQ(g.DMIUpdate(0xFFFFFFFF), 1u);
    EXPECT_EQ(g.FillDMIInfo(1, 0, 0, nullptr), 1u);
    EXPECT_STREQ(g.name(), "Plain");
}

TEST(GathererTest, ExtendedUpdateRunsThePlainForm) {
    CountingGatherer g;
    // Called through the base, so that the two-argument call is Gatherer's own form, which has to
    // dispatch to the override.
    Gatherer& base = g;
    EXPECT_EQ(base.Update(5, 0), 7u);
    EXPECT_EQ(g.updates, 1);
}

TEST(GathererTest, NameIsOwnCopyAndNullStaysNull) {
    char name[] = "Mutable";
    PlainGatherer named(name);
    // This change would show through name() if the gatherer had kept the pointer.
    name[0] = 'X';
    EXPECT_STREQ(named.name(), "Mutable");
    PlainGatherer unnamed(nullptr);
    EXPECT_EQ(unnamed.name(), nullptr);
    EXPECT_EQ(GADR_Name(static_cast<uint32_t>(unnamed.registryIndex())), nullptr);
}

TEST(GathererRegistryTest, RegistersInOrderAndUnregistersInReverse) {
    int32_t before = GathererRegistry::count();
    {
        PlainGatherer a("a");
        {
            PlainGatherer b("b");
            EXPECT_EQ(a.registryIndex(), before);
            EXPECT_EQ(b.registryIndex(), before + 1);
            EXPECT_EQ(GathererRegistry::lookup(static_cast<uint32_t>(before + 1)), &b);
            EXPECT_EQ(GathererRegistry::count(), before + 2);
        }
        EXPECT_EQ(GathererRegistry::count(), before + 1);
        // The slot that b held is empty again, so a stale index finds null and not a dangling
        // pointer.
        EXPECT_EQ(GathererRegistry::lookup(static_cast<uint32_t>(before + 1)), nullptr);
    }
    EXPECT_EQ(GathererRegistry::count(), before);
}

TEST(GathererRegistryTest, LookupOutsideTheSlotsFindsNothing) {
    // With twenty slots, 19 is the last one, expected to be empty here, and 20 is the first index
    // past the end.
    EXPECT_EQ(GathererRegistry::lookup(19), nullptr);
    EXPECT_EQ(GathererRegistry::lookup(20), nullptr);
    EXPECT_EQ(GathererRegistry::lookup(1000), nullptr);
    EXPECT_EQ(GathererRegistry::lookup(0xFFFFFFFF), nullptr);
}

TEST(GathererRegistryTest, HoldsTwentyGatherersAtMost) {
    int32_t before = GathererRegistry::count();
    std::vector<std::unique_ptr<PlainGatherer>> all;
    // Makes 21 - before gatherers, one more than there are free slots: starting from 0 that is 21,
    // and the last of them gets index -1.
    for (int32_t i = before; i < 21; ++i) all.push_back(std::make_unique<PlainGatherer>("g"));
    EXPECT_EQ(GathererRegistry::count(), 20);
    EXPECT_EQ(all.back()->registryIndex(), -1);
    while (!all.empty()) all.pop_back();
    // The gatherer with index -1 was destroyed too, and must not have lowered the count.
    EXPECT_EQ(GathererRegistry::count(), before);
}

TEST(RefreshGateTest, GatedCodes) {
    for (uint32_t code = 0; code < 40; ++code) {
        bool gated =
            code == 2 || code == 7 || code == 19 || code == 20 || code == 23 || code == 24 || code == 25 || code == 27;
        EXPECT_EQ(isRefreshGated(code), gated) << "event code " << code;
    }
}

}  // namespace
}  // namespace gadr
