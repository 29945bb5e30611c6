#pragma once
// A GoogleTest fixture with a fresh, booted host on the virtual clock for each test.
// Override BeforeBoot to register scenes or hooks, or set options_ before Boot.
#include <gtest/gtest.h>

#include "kinet/host.h"

namespace Kinet {

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Host::ResetForTests();
        BeforeBoot();
        Host::Boot(options_);
    }
    void TearDown() override { Host::ResetForTests(); }
    virtual void BeforeBoot() {}

    HostOptions options_;
};

}  // namespace Kinet
