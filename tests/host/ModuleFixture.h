// Loads the built module afresh for each test, the way a host loads it, and
// binds its fifteen exports by name. Unloading it between tests brings back the
// state of a newly loaded module (refresh flag clear, no snapshots).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tools/hostside/ModuleApi.h"

namespace gadr::testing {

class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override { load(); }
    void TearDown() override { unload(); }

    void load() {
        module_.reset();
        module_ = std::make_unique<hostside::LoadedModule>(hostside::moduleBesideExecutable());
        ASSERT_TRUE(module_->loaded()) << module_->error();
        std::string missing;
        ASSERT_TRUE(api.bind(*module_, missing)) << "missing export " << missing;
    }

    // Unloads the module as a host does, running its teardown.
    void unload() { module_.reset(); }

    // Whether this run puts the host-library stand-ins on the search path.
    static bool standinsExpected() {
        const char* flag = std::getenv("GADR_EXPECT_STANDINS");
        return flag != nullptr && flag[0] == '1';
    }

    hostside::ModuleApi api;

private:
    std::unique_ptr<hostside::LoadedModule> module_;
};

}  // namespace gadr::testing
