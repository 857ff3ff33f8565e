// Plug-ins on Windows: the files of a plug-in folder found, loaded and
// named; the viewer started with them, where the good one joins with its
// tables after the shell's post-initialisation, and the bad ones are
// skipped (a failing handshake, tables newer than the host's, no entry,
// not a library) with their reasons told, their libraries freed and
// nothing of theirs left behind.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "qs_resource_ids.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "qv_tools.h"
#include "shell_app.h"
#include "shell_ext_manager.h"
#include "shell_modules.h"
#include "shell_test_plugin.h"
#include "shell_win_table.h"
#include "win_program_folder.h"
#include "win_test_util.h"

namespace {

using shelltest::HaveDisplay;

using shelltest::ExeFolder;

std::string Built(const char *name) { return ExeFolder() + SHELL_TEST_PLUGIN_FOLDER + "\\" + name; }

bool Loaded(const std::string &path) { return GetModuleHandleA(path.c_str()) != nullptr; }

std::vector<ShellPlugInRecord *> gFound;
QSBool gAnswer = 1;
QSBool QSCALL Collect(void *record, void *) {
  gFound.push_back(static_cast<ShellPlugInRecord *>(record));
  return gAnswer;
}

// The application object with the language module and a main window, and
// a plug-in folder of its own holding the files named.
class PlugInFiles : public ::testing::Test {
 protected:
  qstest::TempFolder temp{"shellplugins"};
  std::string folder = temp.Path("plug_ins");
  CViewerApp app;
  CFwWnd main;
  // The viewer's start-up starts the support layer itself.
  bool startSupport = true;

  void SetUp() override {
    if (startSupport) QSSupportStartup();
    gFound.clear();
    gAnswer = 1;
    app.languageModule = ShellLoadLanguageModule();
    ASSERT_NE(app.languageModule, nullptr);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  }
  void TearDown() override {
    ShellReleasePlugInRecords();
    if (HWND window = main.Detach()) DestroyWindow(window);
    app.m_pMainWnd = nullptr;
    if (app.languageModule) FreeLibrary(app.languageModule);
    app.languageModule = nullptr;
    if (startSupport) QSSupportShutdown();
  }
  void Put(const char *built, const std::string &as) {
    ASSERT_TRUE(CopyFileA(Built(built).c_str(), (folder + "\\" + as).c_str(), FALSE)) << built;
  }
  bool MakeMainWindow() {
    HWND window =
        CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    if (!window) return false;
    main.Attach(window);
    app.m_pMainWnd = &main;
    return true;
  }
};

TEST_F(PlugInFiles, TheFolderAndExtensionComeFromTheLanguageModule) {
  EXPECT_EQ(ShellPlugInFolder(), ExeFolder() + "plug_ins");
  char extension[16] = "";
  LoadStringA(app.languageModule, QS_STR_PLUG_IN_EXTENSION, extension, sizeof extension);
  EXPECT_STREQ(extension, "qpi");
  // A missing folder, or one named relative to the current folder, gives
  // nothing and calls nothing.
  Put("good.qpi", "good.qpi");
  char current[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, current);
  ASSERT_TRUE(SetCurrentDirectoryA(temp.dir().c_str()));
  EXPECT_EQ(ShellEnumPlugInsIn("plug_ins", "qpi", Collect, nullptr), nullptr);
  SetCurrentDirectoryA(current);
  EXPECT_EQ(ShellEnumPlugInsIn(temp.Path("none").c_str(), "qpi", Collect, nullptr), nullptr);
  EXPECT_TRUE(gFound.empty());
}

TEST_F(PlugInFiles, OnlyLibrariesWithTheEntryAreHandedOnWhateverFailsBeforeThem) {
  temp.Write("plug_ins\\aaa_not_a_library.qpi", "MZ but not really");
  Put("noentry.qpi", "aab_noentry.qpi");
  Put("good.qpi", "good.qpi");
  Put("good.qpi", "good.qpi.off");
  Put("good.qpi", "good.dll");
  ASSERT_TRUE(CreateDirectoryA((folder + "\\sub.qpi").c_str(), nullptr));

  EXPECT_EQ(ShellEnumPlugInsIn(folder.c_str(), "qpi", Collect, nullptr), nullptr);
  ASSERT_EQ(gFound.size(), 1u);
  const ShellPlugInRecord *record = gFound[0];
  EXPECT_EQ(std::string(record->path), folder + "\\good.qpi");
  EXPECT_NE(record->module, nullptr);
  EXPECT_EQ(reinterpret_cast<void *>(record->entry),
            reinterpret_cast<void *>(GetProcAddress(record->module, "PlugInMain")));
  // The libraries that were no plug-ins are not kept.
  EXPECT_FALSE(Loaded(folder + "\\aab_noentry.qpi"));
  EXPECT_TRUE(Loaded(folder + "\\good.qpi"));
  ShellReleasePlugInRecords();
  EXPECT_FALSE(Loaded(folder + "\\good.qpi"));
}

// A plug-in's own libraries lie beside it in the plug-in folder: it loads
// with them, as the program's modules load.
TEST_F(PlugInFiles, APlugInFindsTheLibrariesBesideIt) {
  Put("withhelper.qpi", "withhelper.qpi");
  Put("plugin_helper.dll", "plugin_helper.dll");
  gAnswer = 0;
  ShellEnumPlugInsIn(folder.c_str(), "qpi", Collect, nullptr);
  ASSERT_EQ(gFound.size(), 1u);
  auto ask = reinterpret_cast<ShellTestPlugInAskHelperProc>(
      reinterpret_cast<void *>(GetProcAddress(gFound[0]->module, "ShellTestPlugInAskHelper")));
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask(), SHELL_TEST_PLUGIN_HELPER_VALUE);
  EXPECT_TRUE(Loaded(folder + "\\plugin_helper.dll"));
}

TEST_F(PlugInFiles, TheSearchStopsAtTheRecordTheProcedureRefuses) {
  Put("good.qpi", "one.qpi");
  Put("good.qpi", "two.qpi");
  gAnswer = 0;
  void *answer = ShellEnumPlugInsIn(folder.c_str(), "qpi", Collect, nullptr);
  ASSERT_EQ(gFound.size(), 1u);
  EXPECT_EQ(answer, gFound[0]);
}

TEST_F(PlugInFiles, LoadingHandsTheMainWindowAndModuleAndUnloadingFreesTheLibrary) {
  if (!HaveDisplay()) return;
  ASSERT_TRUE(MakeMainWindow());
  Put("good.qpi", "good.qpi");
  ShellEnumPlugInsIn(folder.c_str(), "qpi", Collect, nullptr);
  ASSERT_EQ(gFound.size(), 1u);
  ShellPlugInRecord *record = gFound[0];
  QVPlugInProcs *procs = ShellGetPlugInProcs();
  ASSERT_EQ(procs->size, sizeof(QVPlugInProcs));
  EXPECT_EQ(procs->makeCallback, nullptr);
  EXPECT_EQ(procs->destroyCallback, nullptr);

  void *handshake = nullptr;
  QSUns32 version = 0;
  EXPECT_EQ(procs->load(procs, record, &handshake, &version), 1);
  EXPECT_EQ(version, QSExtHandshakeVersion);
  EXPECT_NE(handshake, nullptr);
  auto report = reinterpret_cast<ShellTestPlugInReportProc>(
      reinterpret_cast<void *>(GetProcAddress(record->module, "ShellTestPlugInGetReport")));
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report()->mainWindow, main.m_hWnd);
  EXPECT_EQ(report()->module, record->module);

  procs->unload(procs, record);
  EXPECT_EQ(record->module, nullptr);
  EXPECT_FALSE(Loaded(folder + "\\good.qpi"));
  // Without an entry nothing is called, and the host refuses the
  // handshake that never came.
  handshake = nullptr;
  version = 0;
  EXPECT_EQ(procs->load(procs, record, &handshake, &version), 1);
  EXPECT_EQ(handshake, nullptr);
  EXPECT_EQ(version, 0u);
}

TEST_F(PlugInFiles, NamesAreTheFileNameCutToTheBuffer) {
  QVPlugInProcs *procs = ShellGetPlugInProcs();
  char path[] = "C:\\prog\\plug_ins\\good.qpi";
  ShellPlugInRecord record{path, nullptr, nullptr};
  ShellPlugInRecord nameless{nullptr, nullptr, nullptr};
  struct Case {
    ShellPlugInRecord *record;
    QSInt32 size;
    const char *written;  // none: the buffer is not touched
    QSInt32 length;
  };
  const Case cases[] = {
      {&record, 64, "good.qpi", 8}, {&record, 5, "good", 8},   {&record, 1, "", 8},
      {&record, 0, nullptr, 8},     {&nameless, 64, "???", 3}, {&nameless, 2, "?", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    buffer[63] = 0;
    EXPECT_EQ(procs->getName(procs, c.record, buffer, c.size), c.length);
    if (c.written)
      EXPECT_STREQ(buffer, c.written);
    else
      EXPECT_EQ(buffer[0], 'x');
  }
  EXPECT_EQ(procs->getName(procs, &record, nullptr, 64), 8);
}

/* ---- The viewer started with a plug-in folder ---- */

std::string gFolder;
void *gSlot47AfterPostInit = nullptr;
std::vector<std::string> gStatus;

void *QSCALL EnumTestPlugIns(QVPlugInFoundProc proc, void *clientData) {
  return ShellEnumPlugInsIn(gFolder.c_str(), "qpi", proc, clientData);
}
void QSCALL RegisterPlatform() { qvtest::FakePlatform::Current()->Install(); }
void QSCALL PostInit() {
  ShellPostInit();
  HFT viewer = HFTFindByName(QSAtomFromString("QuilView"), 0x20002);
  gSlot47AfterPostInit = viewer ? viewer[47] : nullptr;
}
void QSCALL Status(const char *text) { gStatus.push_back(text ? text : "(none)"); }
std::string ErrorText(QSErrorCode code) {
  const char *text = QSErrorCodeText(code);
  return text ? text : "";
}

class StartedViewer : public PlugInFiles {
 protected:
  StartedViewer() { startSupport = false; }
};

TEST_F(StartedViewer, TheGoodPlugInJoinsAfterThePostInitialisationAndTheBadOnesLeaveNothing) {
  if (!HaveDisplay()) return;
  ASSERT_TRUE(MakeMainWindow());
  Put("badhandshake.qpi", "badhandshake.qpi");
  Put("good.qpi", "good.qpi");
  Put("newtables.qpi", "newtables.qpi");
  Put("noentry.qpi", "noentry.qpi");
  temp.Write("plug_ins\\junk.qpi", "not a library");
  gFolder = folder;
  gSlot47AfterPostInit = nullptr;
  gStatus.clear();

  qvtest::FakePlatform fake;
  fake.answers["Alert.AlertBox"] = 1;
  fake.uiStrings[48] = "%s failed: ";
  fake.uiStrings[50] = "Importing %s";
  fake.shell.GetPlugInProcs = ShellGetPlugInProcs;
  fake.shell.EnumPlugIns = EnumTestPlugIns;
  QVAppSetPlatProcs(&fake.shell);
  QVSysSetPlatProcs(&fake.sys);
  QVAlertSetPlatProcs(&fake.alert);
  QVAppBuiltInProcs builtIns{};
  builtIns.size = sizeof builtIns;
  QVToolsRegisterBuiltIns(&builtIns);
  QVAppSetBuiltInProcs(&builtIns);
  ASSERT_EQ(QVAppStartUp(nullptr, 0, 1 << 24, Status, 0, RegisterPlatform, PostInit), 1);

  // The good one: loaded, given the main window, its module and every
  // table it asked for, and started.
  const std::string good = folder + "\\good.qpi";
  HMODULE module = GetModuleHandleA(good.c_str());
  ASSERT_NE(module, nullptr);
  auto reportProc = reinterpret_cast<ShellTestPlugInReportProc>(
      reinterpret_cast<void *>(GetProcAddress(module, "ShellTestPlugInGetReport")));
  ASSERT_NE(reportProc, nullptr);
  const ShellTestPlugInReport report = *reportProc();
  EXPECT_EQ(report.mainWindow, main.m_hWnd);
  EXPECT_EQ(report.module, module);
  EXPECT_EQ(report.support, HFTFindByName(QSAtomFromString("QuilSupport"), 0x20002));
  EXPECT_EQ(report.viewer, HFTFindByName(QSAtomFromString("QuilView"), 0x20002));
  EXPECT_EQ(report.win, HFTFindByName(QSAtomFromString(WIN_TABLE_NAME), WIN_TABLE_VERSION));
  EXPECT_NE(report.model, nullptr);
  EXPECT_NE(report.lym, nullptr);
  EXPECT_NE(report.win, nullptr);
  EXPECT_EQ(report.initialised, 1);
  EXPECT_EQ(report.numDocs, 0);
  // Its handshake came after the shell's post-initialisation: the "Win"
  // table was there, and slot 47 was what the shell left in it.
  EXPECT_EQ(report.winAtHandshake, 1);
  ASSERT_NE(gSlot47AfterPostInit, nullptr);
  EXPECT_EQ(report.slot47AtHandshake, gSlot47AfterPostInit);
  EXPECT_EQ(report.slot47ReplacedAtHandshake != 0,
            HFTGetReplacedEntry(static_cast<HFT>(report.viewer), 47, gSlot47AfterPostInit) != nullptr);

  // The bad ones: each told with its reason, unloaded, nothing left.
  const std::string handshakeText = ErrorText(QSErrExtBadHandshake);
  const std::string importText = ErrorText(QSErrExtPhaseFailed);
  EXPECT_FALSE(handshakeText.empty());
  EXPECT_FALSE(importText.empty());
  std::vector<std::string> alerts = fake.CallsTo("Alert.AlertBox");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_NE(alerts[0].find("\"badhandshake.qpi failed: " + handshakeText + "\""), std::string::npos) << alerts[0];
  EXPECT_NE(alerts[1].find("\"newtables.qpi failed: " + importText + "\""), std::string::npos) << alerts[1];
  // The tables were the reason the second failed: it got as far as its import.
  EXPECT_NE(std::find(gStatus.begin(), gStatus.end(), "Importing newtables.qpi"), gStatus.end());
  EXPECT_EQ(HFTFindByName(QSAtomFromString(SHELL_TEST_NEW_TABLES_TABLE), 0), nullptr);
  EXPECT_FALSE(Loaded(folder + "\\badhandshake.qpi"));
  EXPECT_FALSE(Loaded(folder + "\\newtables.qpi"));
  EXPECT_FALSE(Loaded(folder + "\\noentry.qpi"));
  // Host, good, bad handshake, new tables: the files that were no plug-ins
  // never became extensions.
  ASSERT_EQ(QSExtCount(), 4);
  std::vector<std::string> names;
  for (QSInt32 i = 1; i < QSExtCount(); ++i) {
    char name[64] = "";
    QSExtGetName(QSExtAt(i), name, sizeof name);
    names.push_back(std::string(name) + (QSExtIsUnloaded(QSExtAt(i)) ? " unloaded" : " running"));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"badhandshake.qpi unloaded", "good.qpi running", "newtables.qpi unloaded"}));

  // Shut-down lets the good one go.
  QVAppShutDown();
  EXPECT_FALSE(Loaded(good));
  QVAppSetBuiltInProcs(nullptr);
  QVToolsUnregister();
  WinTableReset();
}

/* ---- The program with a plug-in folder beside it ---- */

using shelltest::Lines;

TEST(ProgramPlugIns, TheProgramStartsThePlugInsOfItsFolderAndLetsThemGoAtTheEnd) {
  if (!HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  qstest::TempFolder temp{"shellprogram"};
  ASSERT_NO_FATAL_FAILURE(shelltest::LayOutProgram(temp, {{Built("good.qpi"), "good.qpi"}}));
  const std::string report = temp.Path("report.txt");
  ASSERT_NO_FATAL_FAILURE(shelltest::RunProgramOnce(temp, SHELL_TEST_PLUGIN_REPORT_VARIABLE, report));

  // Started with its main window after the shell's post-initialisation,
  // and unloaded at the end.
  const std::vector<std::string> lines = Lines(qstest::ReadWholeFile(report));
  ASSERT_EQ(lines.size(), 2u) << qstest::ReadWholeFile(report);
  EXPECT_EQ(lines[0].rfind("main-window 1 win-at-handshake 1 slot47-replaced ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "unloaded");
  shelltest::ForgetProgramSettings();
}

}  // namespace

#endif
