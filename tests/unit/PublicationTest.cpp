// What the module tells of a publication: one line to the descriptor a host
// names, and a failure recorded in the system's log once for each cause until
// a publication reaches the file again; the whole publishing call on the
// in-memory files, for outcomes a test makes happen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bagfile/BagFile.h"
#include "bagfile/BagFileRef.h"
#include "bagfile/BagStatusText.h"
#include "host/Gatherer.h"
#include "host/Publication.h"
#include "tests/support/ForwardingSystem.h"
#include "tests/support/MemoryFileSystem.h"

namespace gadr::testing {
namespace {

constexpr char kPath[] = "C:\\DMI\\TRDXDMI.BAG";
constexpr uint64_t kHostHandle = 7;

// Answers the report setting and "DMIPATH" as a test sets them, and keeps what
// the module writes and records.
class ReportingSystem : public ForwardingSystem {
public:
    bool settingSet = true;
    std::string setting = std::to_string(kHostHandle);
    OsStatus writeAnswer;

    std::vector<uint64_t> handles;
    std::string written;
    std::vector<std::string> logged;

    RegistryStatus queryMachineValue(const char*, const char* valueName, char* buf, uint32_t size) override {
        const std::string directory = "C:\\DMI";
        if (std::string(valueName) != "DMIPATH" || directory.size() + 1 > size) return RegistryStatus::ValueMissing;
        std::copy(directory.c_str(), directory.c_str() + directory.size() + 1, buf);
        return RegistryStatus::Ok;
    }
    bool processSetting(const char* name, char* buf, uint32_t size) override {
        if (std::string(name) != publication::kReportSetting || !settingSet || setting.size() + 1 > size) {
            return false;
        }
        std::copy(setting.c_str(), setting.c_str() + setting.size() + 1, buf);
        return true;
    }
    OsStatus writeToHandle(uint64_t handle, const char* bytes, uint32_t n) override {
        handles.push_back(handle);
        written.append(bytes, n);
        return writeAnswer;
    }
    void reportFailure(const char* text) override { logged.push_back(text); }
};

std::string wordsOf(const BagStatus& status) {
    char why[1024];
    if (status.ok()) {
        describeInPlace(status, kPath, why, sizeof why);
    } else {
        describeBagStatus(status, kPath, true, why, sizeof why);
    }
    return why;
}

const BagStatus kHeld = BagStatus::systemFailed(BagStatus::Step::OpenFile, osStatusOf(OsCondition::InUse));
const BagStatus kFull = BagStatus::systemFailed(BagStatus::Step::WriteTemporary, osStatusOf(OsCondition::NoSpace));
const BagStatus kNoNewFile = BagStatus::writtenInPlace(InPlaceCause::NoNewFile, osStatusOf(OsCondition::AccessDenied));

TEST(PublicationTest, EachOutcomeIsOneLineToTheHostsHandle) {
    struct Case {
        const char* name;
        BagStatus outcome;
        std::string said;
        uint32_t code;
    };
    const Case cases[] = {
        {"replaced", BagStatus(), "written", 0},
        {"written in place", kNoNewFile, "in place", osStatusOf(OsCondition::AccessDenied).code()},
        {"held by another", kHeld, "not written", osStatusOf(OsCondition::InUse).code()},
        {"a full disk", kFull, "not written", osStatusOf(OsCondition::NoSpace).code()},
        {"not a bag file", BagStatus(BagStatus::Code::NotABagFile), "not written", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportingSystem system;
        PublicationReporter reporter(system);
        reporter.report(kPath, c.outcome);
        EXPECT_EQ(system.handles, std::vector<uint64_t>{kHostHandle});
        EXPECT_EQ(system.written,
                  c.said + "\t" + std::to_string(c.code) + "\t" + kPath + "\t" + wordsOf(c.outcome) + "\n");
    }
    EXPECT_NE(wordsOf(kHeld).find(kHeldByAnother), std::string::npos);
    EXPECT_NE(wordsOf(kNoNewFile), "");
}

// A tab or line break in the path would end its field or the line.
TEST(PublicationTest, AControlCharacterInThePathIsWrittenAsAQuestionMark) {
    ReportingSystem system;
    PublicationReporter(system).report("C:\\DMI\tX\nY\\TRDXDMI.BAG", BagStatus());
    EXPECT_EQ(system.written, "written\t0\tC:\\DMI?X?Y\\TRDXDMI.BAG\t\n");
}

TEST(PublicationTest, NoHandleNamedNothingWritten) {
    const char* const settings[] = {"", "7x", "-7", " 7", "+7", "18446744073709551616", "0x7"};
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        ReportingSystem system;
        system.setting = setting;
        PublicationReporter(system).report(kPath, kHeld);
        EXPECT_TRUE(system.handles.empty());
        EXPECT_EQ(system.logged.size(), 1u) << "the log is told all the same";
    }
    ReportingSystem unset;
    unset.settingSet = false;
    PublicationReporter(unset).report(kPath, BagStatus());
    EXPECT_TRUE(unset.handles.empty());

    ReportingSystem largest;
    largest.setting = "18446744073709551615";
    PublicationReporter(largest).report(kPath, BagStatus());
    EXPECT_EQ(largest.handles, std::vector<uint64_t>{UINT64_MAX});
}

// A host that stopped reading changes nothing of what the module does.
TEST(PublicationTest, AHandleThatRefusesTheLineChangesNothing) {
    ReportingSystem system;
    system.writeAnswer = osStatusOf(OsCondition::IoError);
    PublicationReporter reporter(system);
    reporter.report(kPath, kHeld);
    reporter.report(kPath, kHeld);
    EXPECT_EQ(system.handles.size(), 2u);
    EXPECT_EQ(system.logged.size(), 1u);
}

TEST(PublicationTest, TheLogIsToldOfEachCauseOnceUntilAPublicationSucceeds) {
    ReportingSystem system;
    PublicationReporter reporter(system);
    const BagStatus outcomes[] = {kHeld, kHeld, kFull, kFull, kHeld, kNoNewFile, kHeld, BagStatus(), kHeld};
    for (const BagStatus& outcome : outcomes) reporter.report(kPath, outcome);
    const std::string held = "The DMI data could not be published into " + std::string(kPath) + ": " + wordsOf(kHeld);
    const std::string full = "The DMI data could not be published into " + std::string(kPath) + ": " + wordsOf(kFull);
    EXPECT_EQ(system.logged, (std::vector<std::string>{held, full, held, held, held}));
}

// Writes one record into the bag file it is given: a short one, or once
// `bigger` a longer one, which changes the file.
class WritingGatherer : public Gatherer {
public:
    WritingGatherer() : Gatherer("Writing", 0x4242) {}
    uint32_t FillDMIInfo(uint32_t, uint32_t, uint32_t, BagFileRef* bag) override {
        if (bag == nullptr || bag->file() == nullptr) return 0;
        const std::string row(bigger ? 200 : 3, 'r');
        return bag->file()->write(0x00420001, row.data(), static_cast<uint32_t>(row.size())).ok() ? 1 : 0;
    }
    bool bigger = false;
};

class PublishingCallTest : public ::testing::Test {
protected:
    // The call's line, with the gatherer's result.
    std::string publish(uint32_t& result) {
        system.written.clear();
        result = fillDmiInfo(system, fs, reporter, &gatherer, 1, 0, 0);
        return system.written;
    }
    std::string saidOf(const std::string& line) { return line.substr(0, line.find('\t')); }

    ReportingSystem system;
    MemoryFileSystem fs;
    PublicationReporter reporter{system};
    WritingGatherer gatherer;
};

TEST_F(PublishingCallTest, ACallThatReachesTheFileSaysWritten) {
    uint32_t result = 0;
    EXPECT_EQ(publish(result), std::string("written\t0\t") + kPath + "\t\n");
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(fs.hasFile(kPath));
    EXPECT_TRUE(system.logged.empty());
}

TEST_F(PublishingCallTest, AFileAnotherHoldsIsNotWrittenAndSaysSo) {
    uint32_t result = 0;
    (void)publish(result);
    OsStatus status;
    std::unique_ptr<File> holder = fs.openExisting(kPath, FileAccess::ReadWrite, FileShare::None, status);
    ASSERT_NE(holder, nullptr);
    const std::string line = publish(result);
    EXPECT_EQ(saidOf(line), "not written");
    EXPECT_NE(line.find(kHeldByAnother), std::string::npos) << line;
    EXPECT_EQ(system.logged.size(), 1u);
    holder.reset();
    EXPECT_EQ(saidOf(publish(result)), "written");
}

TEST_F(PublishingCallTest, AFullDiskIsNotWrittenAndTheFileIsKept) {
    uint32_t result = 0;
    (void)publish(result);
    const Bytes before = fs.fileBytes(kPath);
    gatherer.bigger = true;
    fs.setCapacity(static_cast<uint32_t>(before.size()) + 8);
    const std::string line = publish(result);
    EXPECT_EQ(saidOf(line), "not written") << line;
    EXPECT_EQ(fs.fileBytes(kPath), before);
    EXPECT_EQ(system.logged.size(), 1u);
}

TEST_F(PublishingCallTest, ADirectoryThatTakesNoNewFileIsWrittenInPlaceAndSaysWhy) {
    uint32_t result = 0;
    (void)publish(result);
    gatherer.bigger = true;
    fs.refuseTemporaries(OsCondition::AccessDenied);
    const std::string line = publish(result);
    EXPECT_EQ(saidOf(line), "in place") << line;
    EXPECT_NE(line.find("its directory takes no new file"), std::string::npos) << line;
    EXPECT_TRUE(system.logged.empty()) << "written, if in place";
}

}  // namespace
}  // namespace gadr::testing
