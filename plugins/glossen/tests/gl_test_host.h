// The fixture of glossen's tests: the host started in process with
// pagecraft32 and glossen32 joined through their entries, glossen's
// "QuilSupport" swapped for a copy whose memory slots keep count. After
// each test (the plug-ins unloaded) every block glossen took must be back
// and no edit object alive.
#ifndef GL_TEST_HOST_H
#define GL_TEST_HOST_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gl_host.h"
#include "gl_ui.h"
#include "glossen.h"
#include "pagecraft.h"
#include "pde_object.h"
#include "qs_atom.h"
#include "qs_counting_support.h"
#include "qs_error.h"
#include "qs_hft.h"
#include "qs_mem.h"
#include "qs_plugin_host.h"
#include "toolkit_test_util.h"

namespace gltest {

inline QSAtom A(const char *text) { return QSAtomFromString(text); }
constexpr QSFixed F(double v) { return (QSFixed)(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
inline double D(QSFixed v) { return v / 65536.0; }

class GlossenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (windows) {
      host.fake.docWindowTypes[0].name = "fake default";
      host.fake.docWindowTypes[1].name = "fake external";
      host.fake.windowClasses[0].NewRootView = qvtest::NewDocRoot;
    }
    ASSERT_TRUE(host.Start({{"pagecraft32.qpi", PageCraftPlugInMain}, {"glossen32.qpi", GlossenPlugInMain}}));
    ASSERT_TRUE(host.failures.empty());
    ASSERT_TRUE(host.Running("glossen32.qpi"));
    ASSERT_TRUE(gGLRead && gGLWrite && gGLSysFont);
    counting_.Install(gGLSupport);
    counting_.Adopt(gGLUI);  // made at init, before the count began
    depth_ = QSExceptionFrameDepth();
  }
  void TearDown() override {
    if (counting_.Installed()) {
      EXPECT_EQ(QSExceptionFrameDepth(), depth_) << "a frame was left pushed";
      GlossenUnload();  // as the host's unload does; the host's own call finds nothing left
      EXPECT_EQ(counting_.Held(), 0u) << "blocks the plug-in took were not given back";
      EXPECT_EQ(PDEObjectCountLive(), 0) << "objects were left alive";
      counting_.Restore();
    }
    host.Stop();
  }
  template <class Fn>
  static QSErrorCode Raised(Fn &&f) {
    return QSTry(std::forward<Fn>(f));
  }

  qstest::PlugInHost host;
  // Set before SetUp: documents open in windows of the fake platform.
  bool windows = false;

 private:
  qstest::CountingSupport counting_;
  QSInt32 depth_ = 0;
};

}  // namespace gltest

#endif
