// The fixture of the viewer core's tests: the support layer started, a
// fake platform built (installed by the test when it wants one) and every
// table forgotten afterwards.
#ifndef QV_VIEWER_TEST_UTIL_H
#define QV_VIEWER_TEST_UTIL_H

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "qs_startup.h"

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override { QSSupportStartup(); }
  void TearDown() override { QSSupportShutdown(); }
  qvtest::FakePlatform fake;
};

#endif
