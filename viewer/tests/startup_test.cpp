// Start-up and shut-down: the stages reached and undone, a failure's alert,
// Shift keeping plug-ins out, the application record's parts and the page
// cache's stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "fake_platform.h"
#include "menu_test_util.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_prefs.h"
#include "qv_startup.h"
#include "qv_toolbar.h"
#include "qv_view.h"
#include "qv_views.h"

namespace {

using namespace qvtest;

// The built-in procedures, the platform step, post-init and status texts all write here, so one
// list shows the order across them.
std::vector<std::string> gLog;
// The prefix keeps a cleared status line visible: an empty text logs "status:".
void QSCALL Status(const char *text) { gLog.push_back(std::string("status:") + text); }

// The built-in menus: an empty "Extensions" and a "Help" menu whose
// extension entries have no submenu, plus the two items the record keeps.
const QVMenuTableRow kMenus[] = {
    {QVMenuRowMenu, "Extensions", 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowMenu, "Window", 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowItem, "ShowHideToolBar", 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowItem, "ShowHideClipboard", 11, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowMenu, "Help", 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowItem, "AboutExtensions", 12, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowItem, "UsingExtensions", 13, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowItem, "endHelpGroup", 14, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowItem, "Contents", 15, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowTableEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Only the address is used here, as a menubar handle that is not null and can be compared.
int gBarRecord;
QVMenubar Bar() { return reinterpret_cast<QVMenubar>(&gBarRecord); }

QSAtom QSCALL HandType(QVTool) { return (QSAtom)QSAtom_Hand; }
QVToolRec MakeHand() {
  // Activate and Deactivate stay null, so this tool can become active without callbacks for
  // either.
  QVToolRec tool{};
  tool.size = sizeof tool;
  tool.GetType = HandType;
  return tool;
}
QVToolRec gHand = MakeHand();

// Read when registerHandlers runs, so a test can set it after the fixture has built its
// procedures.
bool gFailHandlers = false;

// Each procedure logs its own name, which turns gLog into a record of the start-up order. The
// lambdas capture nothing, as the record takes plain function pointers.
QVAppBuiltInProcs MakeBuiltIns() {
  QVAppBuiltInProcs procs{};
  procs.size = sizeof procs;
  procs.registerLayers = [] { gLog.push_back("layers"); };
  procs.withdrawLayers = [] { gLog.push_back("withdraw layers"); };
  procs.registerViewClasses = [] { gLog.push_back("view classes"); };
  procs.newMenubar = []() -> QVMenubar {
    gLog.push_back("menubar");
    return Bar();
  };
  procs.destroyMenubar = [](QVMenubar) {
    gLog.push_back("destroy menubar");
    // The fake menus go with the bar, so a later start begins without leftovers.
    ResetMenuFake();
  };
  procs.menuTable = kMenus;
  procs.addBuiltInButtons = [](QVToolBar) { gLog.push_back("buttons"); };
  procs.registerTools = [] {
    gLog.push_back("tools");
    QVAppRegisterTool(&gHand);
  };
  procs.registerHandlers = [] {
    gLog.push_back("handlers");
    // Fails when the menubar, buttons and tools already exist, so there is something for start-up
    // to undo.
    if (gFailHandlers) QSRaise(QSErrNoMemory);
  };
  procs.registerPageViewBuiltIns = [] { gLog.push_back("page view"); };
  procs.registerPaneClasses = [] { gLog.push_back("panes"); };
  procs.newViewHistory = [](QSInt32 limit) {
    gLog.push_back("history " + std::to_string(limit));
    // Static, so the handle stays valid after the procedure returns.
    static int list;
    return reinterpret_cast<QVViewHistory>(&list);
  };
  procs.destroyViewHistory = [](QVViewHistory) { gLog.push_back("destroy history"); };
  procs.registerSecurityHandler = [] { gLog.push_back("security"); };
  procs.serveViewerTable = [] { gLog.push_back("server"); };
  return procs;
}

void QSCALL RegisterPlatform() {
  gLog.push_back("platform");
  // Start-up takes a bare function pointer, so the fixture's fake is reached through Current() and
  // not through an argument.
  FakePlatform::Current()->Install();
  QVMenuSetItemProcs(&kItemProcs);
}
void QSCALL FailingPlatform() {
  // Logged before the raise, which shows that the step was entered.
  gLog.push_back("platform");
  QSRaise(QSErrBadParm);
}
void QSCALL PostInit() { gLog.push_back("post-init"); }

// One bit for each stage, in the order they come up. QVAppGetStartUpStages gives their
// combination: 63 when all six are up, 47 without the page cache.
enum : QSUns32 { kDevices = 1, kLayers = 2, kApp = 4, kPlugIns = 8, kPageCache = 16, kAppearance = 32 };

class StartUp : public ::testing::Test {
 protected:
  FakePlatform fake;
  // Start-up is handed the address of this member, so it has to live as long as the fixture.
  QVAppBuiltInProcs builtIns = MakeBuiltIns();
  void SetUp() override {
    gLog.clear();
    gFailHandlers = false;
    ResetMenuFake();
    // The fake alert answers 1, so a failing start gets a reply without anyone to press a button.
    fake.answers["Alert.AlertBox"] = 1;
    // The status text expected when Shift keeps the plug-ins out.
    fake.uiStrings[53] = "No plug-ins.";
    fake.uiStrings[15] = "Contents";
    // The shell hands these three before it starts the core.
    QVAppSetPlatProcs(&fake.shell);
    QVSysSetPlatProcs(&fake.sys);
    QVAlertSetPlatProcs(&fake.alert);
    QVAppSetBuiltInProcs(&builtIns);
  }
  void TearDown() override { ResetMenuFake(); }
  QSInt16 Start(QVAppStartUpProc registerPlatform = RegisterPlatform, QSInt32 budget = 1 << 20) {
    // The failure tests replace the platform procedure and the budget test passes 0; the remaining
    // arguments are the same for all.
    return QVAppStartUp(nullptr, 0, budget, Status, 0, registerPlatform, PostInit);
  }
};

TEST_F(StartUp, RunsItsStepsInOrderAndShutsDownEveryStage) {
  fake.answers["Sys.GetModifiers"] = 1;  // Shift: no plug-ins
  ASSERT_EQ(Start(), 1);
  // The plug-in stage counts as reached even though Shift kept every plug-in out.
  EXPECT_EQ(QVAppGetStartUpStages(), kDevices | kLayers | kApp | kPlugIns | kPageCache | kAppearance);
  // Layers and view classes come before the platform, and post-init runs once the application is
  // complete. The last, empty status removes the message.
  EXPECT_EQ(gLog, (std::vector<std::string>{"layers", "view classes", "platform", "menubar", "buttons", "tools",
                                            "handlers", "page view", "panes", "history 64", "security", "server",
                                            "post-init", "status:No plug-ins.", "status:"}));
  EXPECT_EQ(fake.CallsTo("Shell.ReadPrefs").size(), 1u);
  EXPECT_TRUE(fake.CallsTo("Shell.EnumPlugIns").empty());
  EXPECT_EQ(QVAppGetActiveTool(), &gHand);
  EXPECT_EQ(QVAppGetMenubar(), Bar());
  EXPECT_NE(QVAppGetToolBar(), nullptr);
  // Shift left the extension entries empty: they are gone.
  ASSERT_EQ(BarMenus().size(), 2u);
  EXPECT_EQ(Titles(BarMenus()[1]), (std::vector<std::string>{"Contents"}));
  // The two kept items hold a reference each until shut-down.
  int kept = 0;
  for (auto &item : Items())
    if (item->name == "ShowHideToolBar" || item->name == "ShowHideClipboard") kept += item->refs;
  // Two items with two references each: the kept one and one more.
  EXPECT_EQ(kept, 4);

  gLog.clear();
  QVAppShutDown();
  EXPECT_EQ(fake.CallsTo("Shell.WritePrefs").size(), 1u);
  // Taken down in reverse: the history was made after the menubar, and the layers came first of
  // all.
  EXPECT_EQ(gLog, (std::vector<std::string>{"destroy history", "destroy menubar", "withdraw layers"}));
  EXPECT_EQ(QVAppGetStartUpStages(), 0u);
  EXPECT_FALSE(QVAppExists());
  EXPECT_EQ(QVAppGetToolBar(), nullptr);
}

TEST_F(StartUp, AFailedPlatformRegistrationIsToldAndOnlyTheLowerLayersComeDown) {
  ASSERT_EQ(Start(FailingPlatform), 0);
  std::vector<std::string> alerts = fake.CallsTo("Alert.AlertBox");
  ASSERT_EQ(alerts.size(), 1u);
  // The alert must contain the text of the error that was raised, not just any message.
  EXPECT_NE(alerts[0].find(QSErrorCodeText(QSErrBadParm)), std::string::npos) << alerts[0];
  // A failed start does not undo everything: devices and layers stay up until shut-down, which
  // therefore still has to be called.
  EXPECT_EQ(QVAppGetStartUpStages(), kDevices | kLayers);
  EXPECT_FALSE(QVAppExists());
  gLog.clear();
  QVAppShutDown();
  EXPECT_EQ(gLog, (std::vector<std::string>{"withdraw layers"}));
  // Preferences are written back only when the application stage was reached.
  EXPECT_TRUE(fake.CallsTo("Shell.WritePrefs").empty());
}

TEST_F(StartUp, AFailureWhileTheRecordIsMadeUndoesWhatItMade) {
  gFailHandlers = true;
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(QVAppGetStartUpStages(), kDevices | kLayers);
  EXPECT_FALSE(QVAppExists());
  EXPECT_EQ(QVAppGetToolBar(), nullptr);
  // The menubar was destroyed inside Start itself, before any shut-down, since the half-made
  // record is not kept.
  EXPECT_EQ(gLog.back(), "destroy menubar");
  QVAppShutDown();
}

TEST_F(StartUp, ANoBudgetLeavesThePageCacheDown) {
  // A budget of 0 skips the page cache and is not a failure: Start still answers 1 and the later
  // appearance stage comes up.
  ASSERT_EQ(Start(RegisterPlatform, 0), 1);
  EXPECT_EQ(QVAppGetStartUpStages(), kDevices | kLayers | kApp | kPlugIns | kAppearance);
  QVAppShutDown();
}

TEST_F(StartUp, WindowMenuSlotsAreCountedOnce) {
  ASSERT_EQ(Start(), 1);
  // Lowered only after start-up has run, so the second document is one more than the preference
  // now allows.
  QVAppSetPreference(qvpMaxOpenDocuments, 1);
  // Slot 1 (the second document) still exists.
  QVDocRec docs[2] = {};
  for (QVDocRec &doc : docs) {
    doc.defaultKind = 1;
    QVAppAddDoc(&doc);
  }
  EXPECT_NE(QVAppAddDocToWindowMenu(&docs[0], "a"), nullptr);
  EXPECT_NE(QVAppAddDocToWindowMenu(&docs[1], "b"), nullptr);
  // Both documents are locals, so they leave the application before it shuts down and before they
  // go out of scope.
  for (QVDocRec &doc : docs) QVAppRemoveDoc(&doc);
  QVAppShutDown();
}

TEST_F(StartUp, TheDefaultLastChanceProcedureSaysGoodbyeAndQuits) {
  ASSERT_EQ(Start(), 1);
  // Called directly with a code instead of through a raise. The fake only records the request to
  // quit, so the call returns and the test can shut down as usual.
  QVAppDefaultLastChanceProc(QSErrBadParm);
  std::vector<std::string> alerts = fake.CallsTo("Alert.AlertBox");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("Raise called without a handler. Goodbye."), std::string::npos);
  EXPECT_EQ(fake.CallsTo("Shell.QuitApplication").size(), 1u);
  QVAppShutDown();
}

}  // namespace

// One table over the steps: a failure at each step leaves exactly the
// stages completed before it, shut-down takes down exactly those, and the
// core starts again afterwards.
int gFailAt = -1;
// Names of the steps entered in the current round, written by the probe below.
std::vector<std::string> gSteps;
// The probe called for each start-up step. It notes the name before it may raise, so the failing
// step is the last entry.
void FailAt(QSInt32 step) {
  gSteps.push_back(QVAppGetStartUpStepName(step));
  if (step == gFailAt) QSRaise(QSErrBadParm);
}

TEST_F(StartUp, AFailureAtEveryStepUndoesExactlyTheStagesReached) {
  // clang-format off
  struct Case {
    const char *step;
    // Stages are counted later than their work may suggest. At "apply preferences" the history and
    // menubar already exist and must be destroyed, yet kApp is not set. At "status" the plug-in
    // stage is still missing; it is there from "help menu" on.
    QSUns32 reached;
    std::vector<std::string> undone;  // what shut-down takes down
  } cases[] = {
      {"devices", 0, {}},
      {"layers", kDevices, {}},
      {"classes", kDevices | kLayers, {"withdraw layers"}},
      {"platform", kDevices | kLayers, {"withdraw layers"}},
      {"preferences", kDevices | kLayers, {"withdraw layers"}},
      {"application", kDevices | kLayers, {"withdraw layers"}},
      {"apply preferences", kDevices | kLayers, {"destroy history", "destroy menubar", "withdraw layers"}},
      {"post-init", kDevices | kLayers | kApp, {"destroy history", "destroy menubar", "withdraw layers"}},
      {"plug-ins", kDevices | kLayers | kApp, {"destroy history", "destroy menubar", "withdraw layers"}},
      {"extensions", kDevices | kLayers | kApp, {"destroy history", "destroy menubar", "withdraw layers"}},
      {"status", kDevices | kLayers | kApp, {"destroy history", "destroy menubar", "withdraw layers"}},
      {"help menu", kDevices | kLayers | kApp | kPlugIns, {"destroy history", "destroy menubar", "withdraw layers"}},
      {"page cache", kDevices | kLayers | kApp | kPlugIns, {"destroy history", "destroy menubar", "withdraw layers"}},
      {"appearance", kDevices | kLayers | kApp | kPlugIns | kPageCache,
       {"destroy history", "destroy menubar", "withdraw layers"}},
      {"language", kDevices | kLayers | kApp | kPlugIns | kPageCache | kAppearance,
       {"destroy history", "destroy menubar", "withdraw layers"}},
  };
  // clang-format on
  ASSERT_EQ(QVAppGetStartUpStepCount(), (QSInt32)(sizeof cases / sizeof cases[0]));
  QVAppSetStartUpProbe(FailAt);
  for (QSInt32 i = 0; i < QVAppGetStartUpStepCount(); i++) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.step);
    // The rows are matched to the steps by index, so a step added, removed or moved must change
    // the table in the same way.
    EXPECT_STREQ(QVAppGetStartUpStepName(i), c.step);
    gLog.clear();
    gSteps.clear();
    gFailAt = i;
    // Also empties the calls of the previous round, so the alert and WritePrefs counts below
    // belong to this one.
    fake.calls.clear();
    ASSERT_EQ(Start(), 0);
    // Steps 0 to i were entered and none after: a failure at index 2, "classes", gives three
    // names.
    EXPECT_EQ(gSteps.size(), (size_t)i + 1);
    EXPECT_EQ(QVAppGetStartUpStages(), c.reached);
    EXPECT_EQ(fake.CallsTo("Alert.AlertBox").size(), 1u);
    // Cleared between start and shut-down, so undone lists only what QVAppShutDown takes down, not
    // what Start undid by itself.
    gLog.clear();
    QVAppShutDown();
    EXPECT_EQ(gLog, c.undone);
    EXPECT_EQ(QVAppGetStartUpStages(), 0u);
    EXPECT_FALSE(QVAppExists());
    // Follows the stage and not the record: at "apply preferences" there is a menubar to destroy,
    // but nothing is written.
    EXPECT_EQ(fake.CallsTo("Shell.WritePrefs").size(), (c.reached & kApp) ? 1u : 0u);
    ResetMenuFake();
    // The same three procedure tables as in SetUp, handed over again before the next start. The
    // built-in procedures were given once and serve every round.
    QVAppSetPlatProcs(&fake.shell);
    QVSysSetPlatProcs(&fake.sys);
    QVAlertSetPlatProcs(&fake.alert);
  }
  // With no failure every step runs, in order, and the core is up.
  gFailAt = -1;
  // With gFailAt at -1, which no step index equals, the probe only records names.
  gSteps.clear();
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(gSteps.size(), (size_t)QVAppGetStartUpStepCount());
  EXPECT_EQ(QVAppGetStartUpStages(), kDevices | kLayers | kApp | kPlugIns | kPageCache | kAppearance);
  // "QuilView" slot 7: version 3.0.
  HFT table = HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion);
  ASSERT_NE(table, nullptr);
  // minor starts at -1 so that the expected 0 can only come from the call.
  QSInt16 major = 0, minor = -1;
  // Table entries carry no signature, so the cast must match the procedure's parameters and
  // calling convention exactly.
  reinterpret_cast<void(QSCALL *)(QSInt16 *, QSInt16 *)>(table[QVAppGetVersionSEL])(&major, &minor);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(QVAppGetNewLook(), 1);
  // The core's view classes and document-window types are registered.
  for (const char *cls :
       {"QVScrollView", "QVScrollBar", "QVButton", "QVProgressView", "QVSplitterView", "QVSplitterDrag", "QVDocView",
        "QVOverView", "QVTextEdit", "QVExternalView", "QVEmbeddedView", "QVPageView"})
    EXPECT_NE(QVViewFindClass(cls), nullptr) << cls;
  for (const char *type : {"default", "QVWindow", "EXTERNAL"}) EXPECT_NE(QVAppFindDocWindowKind(type), nullptr) << type;
  // The probe is global and would otherwise go on recording in tests that run later.
  QVAppSetStartUpProbe(nullptr);
  QVAppShutDown();
}
