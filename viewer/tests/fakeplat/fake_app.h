// The test kit that the viewer's layers share (the core's, the tools',
// the inter-application layer's and the shell's tests): the viewer started
// on the fake platform, documents of blank pages written to a folder and
// opened into page views.
#ifndef QV_FAKE_APP_H
#define QV_FAKE_APP_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "memory_screen.h"
#include "qs_filesys.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_startup.h"
#include "qv_view.h"
#include "toolkit_test_util.h"

namespace qvtest {

// A document of count blank pages of size x size points, with more
// entries of the catalog when given.
std::string PagesFile(int count, int size = 200, const std::string &catalogExtra = "");

// How OpenInView opens: into a root view of the class (none: the core's
// choice), from the file system (none: the default one), the document
// made the front one (the fake's windows are never activated).
struct OpenOptions {
  const char *viewClass = "QVPageView";
  QSFileSys fileSys = nullptr;
  bool front = true;
  bool noChanges = false;
};
// The document opened from the file, or none when it did not open.
QVDoc OpenInView(const std::string &path, const OpenOptions &options = {});

// The open documents, in the core's order; and every one closed, each
// expected to close.
std::vector<QVDoc> OpenDocs();
void CloseEveryDoc();

// The viewer started on the fake platform: SetUp is PrepareFake and
// StartViewer; a fixture that changes the fake or the built-ins does so
// between the two (or starts a viewer without documents, StartViewer
// alone).
class FakeApp : public ::testing::Test {
 protected:
  FakePlatform fake;
  std::unique_ptr<MemoryScreen> screen;
  QVAppBuiltInProcs builtIns{};
  bool started = false;

  // Alerts answered 1, the two document window types named, documents in
  // root views of kDocWidth x kDocHeight and, with withScreen, regions as
  // rectangle lists and a memory screen of that size.
  void PrepareFake(bool withScreen = true) {
    fake.answers["Alert.AlertBox"] = 1;
    fake.docWindowTypes[0].name = "fake default";
    fake.docWindowTypes[1].name = "fake external";
    fake.windowClasses[0].NewRootView = NewDocRoot;
    if (!withScreen) return;
    InstallRectRegions(fake);
    screen = std::make_unique<MemoryScreen>(fake, kDocWidth, kDocHeight);
  }
  // The fake's shell, system and alert tables and the built-ins handed
  // over, and the core started with the fake installed by its
  // registration.
  void StartViewer(QSInt32 memory = 1 << 24) {
    QVAppSetPlatProcs(&fake.shell);
    QVSysSetPlatProcs(&fake.sys);
    QVAlertSetPlatProcs(&fake.alert);
    builtIns.size = sizeof builtIns;
    QVAppSetBuiltInProcs(&builtIns);
    ASSERT_EQ(QVAppStartUp(nullptr, 0, memory, nullptr, 0, InstallCurrentFake, nullptr), 1);
    started = true;
  }
  void SetUp() override {
    PrepareFake();
    StartViewer();
  }
  void TearDown() override {
    if (started) QVAppShutDown();
    started = false;
    QVAppSetBuiltInProcs(nullptr);
    screen.reset();
  }
};

}  // namespace qvtest

#endif
