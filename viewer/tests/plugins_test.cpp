// The plug-in part of start-up: Shift skips the plug-ins, phases report to
// the status procedure, a failing plug-in is told, and the Help menu loses
// its empty extension entries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app_priv.h"
#include "menu_test_util.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "viewer_test_util.h"

namespace {

using namespace qvtest;

// Kept at file scope because the status procedure is a plain function pointer without a data
// argument. SetUp empties it, so each test sees only its own texts.
std::vector<std::string> gStatus;
void QSCALL Status(const char *text) { gStatus.push_back(text); }

class PlugIns : public ViewerTest {
 protected:
  QVMenu help = nullptr;
  int barRecord = 0;
  // The address of an int stands in for the menu bar. It serves as a handle to pass on and
  // compare; nothing here reads a bar through it.
  QVMenubar bar = reinterpret_cast<QVMenubar>(&barRecord);
  void SetUp() override {
    ViewerTest::SetUp();
    fake.Install();
    fake.answers["Alert.AlertBox"] = 1;
    fake.uiStrings[53] = "Plug-ins are not loaded.";
    fake.uiStrings[52] = "Loading %s";
    fake.uiStrings[51] = "Exporting %s";
    fake.uiStrings[50] = "Importing %s";
    fake.uiStrings[49] = "Starting %s";
    fake.uiStrings[48] = "%s failed: ";
    gStatus.clear();
    ResetMenuFake();
    // The item procedures go in after the menu fake is reset and before the first menu is made.
    QVMenuSetItemProcs(&kItemProcs);
    // The bar: "Extensions" (empty) and "Help" with the extension entries.
    QVMenu extensions = QVMenuNew("Extensions", "Extensions", nullptr);
    kItemProcs.AddMenu(bar, extensions, -2);
    QVMenuRelease(extensions);
    help = QVMenuNew("Help", "Help", nullptr);
    kItemProcs.AddMenu(bar, help, -2);
    // The test gives up its own reference here but goes on using help, so it relies on the bar
    // holding the menu.
    QVMenuRelease(help);
    // A submenu without items marks an entry that no plug-in has filled. The next two entries have
    // no submenu at all, and "Contents" is an ordinary item that has to survive.
    QVMenu emptySub = QVMenuNew("About", nullptr, nullptr);
    for (auto [name, sub] : {std::pair<const char *, QVMenu>{"AboutExtensions", emptySub},
                             {"UsingExtensions", nullptr},
                             {"endHelpGroup", nullptr},
                             {"Contents", nullptr}}) {
      QVMenuItem item = kItemProcs.New(name, name, sub, 1, 0, 0, nullptr, nullptr);
      QVMenuAddMenuItem(help, item, -2);
      kItemProcs.Release(item);
    }
    QVMenuRelease(emptySub);
  }
  void TearDown() override {
    ResetMenuFake();
    ViewerTest::TearDown();
  }
};

TEST_F(PlugIns, ShiftLoadsNoPlugInAndTheEmptyEntriesGo) {
  fake.answers["Sys.GetModifiers"] = 1;  // Shift
  QVAppStartPlugIns(Status, bar);
  EXPECT_EQ(gStatus, (std::vector<std::string>{"Plug-ins are not loaded.", ""}));
  EXPECT_TRUE(fake.CallsTo("Shell.EnumPlugIns").empty());
  EXPECT_EQ(QSExtCount(), 1);  // the host alone
  // The "Extensions" menu had no items and has left the bar. The count is asserted because the
  // next line indexes the vector.
  ASSERT_EQ(BarMenus().size(), 1u);
  EXPECT_EQ(BarMenus()[0], help);
  EXPECT_EQ(Titles(help), (std::vector<std::string>{"Contents"}));
}

// Two plug-in files; "bad" refuses to load.
QSBool QSCALL SecondStage(QSUns32, QSExtHandshakeDataRec *data) {
  data->extensionName = QSAtomFromString("good");
  data->initProc = []() -> QSBool { return 1; };
  return 1;
}
// Loading runs in steps: Load gives out this function, this one gives out SecondStage, and
// SecondStage supplies the extension's name and start procedure.
QSBool QSCALL Handshake(QSUns32, QSExtHandshakeRec *record) {
  record->secondStage = SecondStage;
  return 1;
}
// Handshake and version are filled in even for "bad", so the return value alone marks the failure.
QSBool QSCALL Load(QSExtKindProcs, void *value, void **handshake, QSUns32 *version) {
  *handshake = reinterpret_cast<void *>(Handshake);
  *version = QSExtHandshakeVersion;
  return std::string(static_cast<const char *>(value)) != "bad";
}
QSInt32 QSCALL GetName(QSExtKindProcs, void *value, char *buffer, QSInt32 size) {
  // The text may be cut to the buffer, so the length returned is that of what was written, not
  // what snprintf would have needed.
  snprintf(buffer, (size_t)size, "%s", static_cast<const char *>(value));
  return (QSInt32)strlen(buffer);
}
QSExtKindProcsRec gKind = {sizeof(QSExtKindProcsRec), Load, nullptr, GetName, nullptr, nullptr};

TEST_F(PlugIns, EachPlugInFileBecomesAnExtensionAndAFailureIsTold) {
  fake.shell.GetPlugInProcs = []() -> QVPlugInProcs * { return &gKind; };
  fake.shell.EnumPlugIns = [](QVPlugInFoundProc found, void *data) -> void * {
    // The failing file comes first, so that "good" starting afterwards shows that one failure does
    // not end the loading.
    found((void *)"bad", data);
    found((void *)"good", data);
    return 0;
  };
  // A plug-in that made an entry keeps it.
  QVMenuItem about = kItemProcs.AcquireMenuItemByName(nullptr, "UsingExtensions");
  QVMenu sub = QVMenuNew("Using", nullptr, nullptr);
  // The reference from QVMenuNew goes to the item with this assignment, which is why sub, unlike
  // page and about, is not released below.
  I(about)->submenu = sub;
  QVMenuItem page = kItemProcs.New("page", "page", nullptr, 1, 0, 0, nullptr, nullptr);
  QVMenuAddMenuItem(sub, page, -2);
  kItemProcs.Release(page);
  kItemProcs.Release(about);

  QVAppStartPlugIns(Status, bar);
  // The host, "bad" and "good" make 3: the file that refused to load is counted too.
  EXPECT_EQ(QSExtCount(), 3);
  ASSERT_FALSE(gStatus.empty());
  EXPECT_EQ(gStatus.front(), "Loading bad");
  EXPECT_EQ(gStatus.back(), "");
  EXPECT_NE(std::find(gStatus.begin(), gStatus.end(), "Starting good"), gStatus.end());
  std::vector<std::string> alerts = fake.CallsTo("Alert.AlertBox");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("\"bad failed: "), std::string::npos) << alerts[0];
  // Only "AboutExtensions" goes, as its submenu is still empty. "endHelpGroup" stays this time
  // because an extension entry is left above it.
  EXPECT_EQ(Titles(help), (std::vector<std::string>{"UsingExtensions", "endHelpGroup", "Contents"}));
}

}  // namespace
