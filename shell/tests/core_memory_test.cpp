// The viewer core started and shut down as the shell does it, on the
// recording platform: every block it took comes back once the shell has
// made it forget its platform, also after a start-up that failed.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_platform.h"
#include "qv_startup.h"

namespace {

using qvtest::FakePlatform;

void QSCALL RegisterPlatform() { FakePlatform::Current()->Install(); }
void QSCALL FailingPlatform() { QSRaise(QSErrBadParm); }

// One life of the core: the shell's three tables, start-up, shut-down and
// the platform forgotten. The fake's record of calls is emptied around it.
int64_t BlocksKeptByOneLife(FakePlatform &fake, QVAppStartUpProc registerPlatform, QSInt16 wanted) {
  fake.calls.clear();
  fake.calls.shrink_to_fit();
  const int64_t before = QSPlatMemLiveBlocks();
  QVAppSetPlatProcs(&fake.shell);
  QVSysSetPlatProcs(&fake.sys);
  QVAlertSetPlatProcs(&fake.alert);
  EXPECT_EQ(QVAppStartUp(nullptr, 0, 8 << 20, nullptr, 0, registerPlatform, nullptr), wanted);
  QVAppShutDown();
  QVAppForgetPlatform();
  fake.calls.clear();
  fake.calls.shrink_to_fit();
  return QSPlatMemLiveBlocks() - before;
}

TEST(CoreMemory, StartAndShutDownGiveEveryBlockBack) {
  FakePlatform fake;
  fake.answers["Alert.AlertBox"] = 1;
  // The fake's own records are made on first use: one life first.
  (void)BlocksKeptByOneLife(fake, RegisterPlatform, 1);
  EXPECT_EQ(BlocksKeptByOneLife(fake, RegisterPlatform, 1), 0);
  EXPECT_EQ(BlocksKeptByOneLife(fake, FailingPlatform, 0), 0);
}

}  // namespace
