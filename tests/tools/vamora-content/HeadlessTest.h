// A test of the tool's code, which needs the device the program's drawing runs on: headless,
// silent, 480 x 640, started afresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/device/device.h"

namespace tooltest {

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::device::Start(platform::device::Headless(480, 640));
    }
    void TearDown() override { platform::device::Shutdown(); }
};

}  // namespace tooltest
