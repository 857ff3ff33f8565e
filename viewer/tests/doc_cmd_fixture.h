// The fixture of the document command tests: a full start-up on the fake
// platform with the document fonts registered and the host code page
// Windows-1252, documents opened by path, and the language strings the
// commands show.
#ifndef QV_DOC_CMD_FIXTURE_H
#define QV_DOC_CMD_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "fake_platform.h"
#include "memory_screen.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_startup.h"
#include "toolkit_test_util.h"

namespace qvtest {

class DocCommands : public ::testing::Test {
 protected:
  explicit DocCommands(const char *folderName) : folder(folderName) {}

  qstest::TempFolder folder;
  FakePlatform fake;
  std::unique_ptr<MemoryScreen> screen;
  QVAppBuiltInProcs builtIns{};
  bool started = false;

  void SetUp() override {
    fake.answers["Alert.AlertBox"] = 1;
    fake.docWindowTypes[0].name = "fake default";
    fake.docWindowTypes[1].name = "fake external";
    fake.windowClasses[0].NewRootView = NewDocRoot;
    InstallRectRegions(fake);
    screen = std::make_unique<MemoryScreen>(fake, kDocWidth, kDocHeight);
    QVAppSetPlatProcs(&fake.shell);
    QVSysSetPlatProcs(&fake.sys);
    QVAlertSetPlatProcs(&fake.alert);
    builtIns.size = sizeof builtIns;
    builtIns.registerLayers = PDDocFontsRegister;
    builtIns.withdrawLayers = PDDocFontsWithdraw;
    QVAppSetBuiltInProcs(&builtIns);
    ASSERT_EQ(QVAppStartUp(nullptr, 0, 1 << 24, nullptr, 0, InstallCurrentFake, nullptr), 1);
    started = true;
    PDSetHostCodePage(1252, nullptr);
  }
  void TearDown() override {
    if (started) QVAppShutDown();
    QVAppSetBuiltInProcs(nullptr);
    screen.reset();
  }

  QVDoc Open(const std::string &path) {
    QVDocOpenParams params{};
    params.size = sizeof params;
    params.viewClassGiven = 1;
    params.viewClass = "QVPageView";
    QSPathName name = QSPathFromCString(path.c_str());
    QVDoc doc = QVDocOpenFromFileWithParams(name, nullptr, nullptr, &params);
    QSFileSysReleasePath(nullptr, name);
    if (doc) QVAppSetFrontDoc(doc);
    return doc;
  }
  std::vector<std::string> Alerts() const { return fake.CallsTo("Alert.AlertBox"); }
};

}  // namespace qvtest

#endif
