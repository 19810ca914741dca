// A module loaded afresh with its bag file directed into a fresh directory, for
// tests that publish through GADR_FillDMIInfo. Whatever bag file a test leaves
// behind must be sound by every invariant `gadr bag check` knows, unless it is
// a foreign file that the store refused to touch.
#pragma once

#include <string>

#include "tests/host/ModuleFixture.h"
#include "tests/support/BagFileBuilder.h"
#include "tests/support/BagImage.h"
#include "tests/support/DmiPathSetting.h"
#include "tests/support/TempDir.h"

namespace gadr::testing {

class PublishFixture : public ModuleFixture {
protected:
    void TearDown() override {
        ModuleFixture::TearDown();
        if (!fileExists(bagPath())) return;
        std::string image = bag();
        BagRecords ignored;
        std::string problem;
        if (!readBagRecords(image, ignored, problem) && isForeign(problem)) return;
        for (const std::string& p : bagProblems(Bytes(image.begin(), image.end()))) {
            ADD_FAILURE() << "the bag file left behind is not sound: " << p;
        }
    }

    std::string bagPath() const { return dir.file("TRDXDMI.BAG"); }
    std::string bag() const { return readFileBytes(bagPath()); }

    BagRecords records() {
        BagRecords found;
        std::string problem;
        EXPECT_TRUE(readBagRecords(bag(), found, problem)) << problem;
        return found;
    }

    TempDir dir;
    DmiPathSetting setting{dir.path()};

private:
    static bool isForeign(const std::string& problem) {
        return problem == "file too short" || problem == "bad magic" || problem == "bad signature";
    }
};

}  // namespace gadr::testing
