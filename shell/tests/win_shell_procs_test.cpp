// The shell's and the system procedure tables on Windows: preferences
// through a real settings file, modal states with the main window's
// enabled state, dialog parents, the selection marker on the clipboard,
// dates with the system's settings, texts of the language module, error
// strings, interface fonts, cursors and images, the mouse grab.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "print_win.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_resource_ids.h"
#include "qs_startup.h"
#include "qs_test_tools.h"
#include "qs_text.h"
#include "qv_platform.h"
#include "qv_selection.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "shell_app.h"
#include "shell_modules.h"
#include "shell_procs.h"
#include "shell_procs_win.h"
#include "shell_windows.h"
#include "win_app_test_util.h"

namespace {

using shelltest::TempPath;

using shelltest::HaveDisplay;

using shelltest::LanguageText;

// An application object with the language module, a settings file of its
// own and (when asked) a plain main window; the system table registered.
class ShellProcsWin : public ::testing::Test {
 protected:
  // The support layer starts first and the language module and settings file load last, and
  // TearDown undoes this in the reverse order. A failed load ends SetUp here, but TearDown still
  // runs.
  void SetUp() override {
    QSSupportStartup();
    QVSysSetPlatProcs(&gSysProcs);
    ASSERT_TRUE(shelltest::LoadAppLanguageAndSettings(app, "shell_procs_test.ini"));
    app.m_appName = "Quillon";
  }
  void TearDown() override {
    // Only some tests make a main window. Detach hands the handle back, so the wrapper no longer
    // refers to a window by the time it is destroyed.
    if (HWND window = main.Detach()) DestroyWindow(window);
    app.m_pMainWnd = nullptr;
    // Bitmaps handed out by GetStandardIcon are recorded in this list, and they are released here
    // once the test has finished with them.
    for (HGDIOBJ object : app.gdiObjects) DeleteObject(object);
    app.gdiObjects.clear();
    shelltest::FreeAppLanguageAndSettings(app);
    QVAppForgetPlatform();
    QSSupportShutdown();
  }
  // STATIC is a system class, so nothing has to be registered. The window is created without
  // WS_VISIBLE and never appears. Tests of the modal state call this themselves, because the
  // fixture starts without a main window.
  bool MakeMainWindow() {
    HWND window =
        CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    if (!window) return false;
    main.Attach(window);
    app.m_pMainWnd = &main;
    return true;
  }
  std::string FileValue(const char *key) {
    char text[256] = "";
    GetPrivateProfileStringA("OrvaneViewer", key, "<none>", text, sizeof text, app.m_profileName.c_str());
    return text;
  }

  CViewerApp app;
  CFwWnd main;
};

// Releases the text fields of a record, whether the test filled them or ReadPrefs did. The record
// must have started zeroed, since fields that were not set are passed on as null.
void FreeTexts(QVPrefsRec *prefs) {
  for (char **text :
       {&prefs->qvpNoteLabel, &prefs->qvpDefaultFitType, &prefs->qvpNoteFontName, &prefs->qvpRecentFile1,
        &prefs->qvpRecentFile2, &prefs->qvpRecentFile3, &prefs->qvpRecentFile4, &prefs->qvpFullScreenTransitionType}) {
    QSMemFree(*text);
    *text = nullptr;
  }
}

TEST_F(ShellProcsWin, PreferencesRoundTripThroughTheSettingsFile) {
  QVPrefsRec prefs{};
  // The file keeps this setting under the opposite sense: 0 here is written as SkipOpenDialog=1,
  // and reading turns it back to 0.
  prefs.qvpShowOpenDialog = 0;
  prefs.qvpDefaultZoomScale = -5;
  prefs.qvpDefaultOverviewType = -2;
  // Colour parts are written as decimal numbers, so the green part 0x8000 appears in the file as
  // 32768.
  prefs.qvpNoteColor = QVColor{QVColorRGB, {0x10000, 0x8000, 0x9999, 0}};
  prefs.qvpHighlightColor = QVColor{QVColorRGB, {1, 2, 3, 0}};
  prefs.qvpNoteLabel = QSStrDupChecked("Reviewer");
  prefs.qvpRecentFile1 = QSStrDupChecked("c:\\docs\\a.pdf");
  gShellProcs.WritePrefs(&prefs);
  EXPECT_EQ(FileValue("SkipOpenDialog"), "1");
  EXPECT_EQ(FileValue("DefaultZoomScale"), "-5");
  EXPECT_EQ(FileValue("NoteColorGreen"), "32768");
  // A text that is null in the record leaves no key behind, not even an empty one.
  EXPECT_EQ(FileValue("FullScreenTransitionType"), "<none>");

  QVPrefsRec back{};
  // Both fields start at 1, the opposite of what was written, so the zeros found afterwards show
  // that ReadPrefs replaced them.
  back.qvpShowOpenDialog = 1;
  back.qvpUseSlideTimer = 1;
  gShellProcs.ReadPrefs(&back);
  EXPECT_EQ(back.qvpShowOpenDialog, 0);
  EXPECT_EQ(back.qvpDefaultZoomScale, -5);
  EXPECT_EQ(back.qvpDefaultOverviewType, -2);
  EXPECT_EQ(back.qvpNoteColor.space, QVColorRGB);
  EXPECT_EQ(back.qvpNoteColor.value[1], 0x8000);
  EXPECT_EQ(back.qvpHighlightColor.value[2], 3);
  EXPECT_STREQ(back.qvpNoteLabel, "Reviewer");
  EXPECT_STREQ(back.qvpRecentFile1, "c:\\docs\\a.pdf");
  EXPECT_EQ(back.qvpUseSlideTimer, 0);
  FreeTexts(&prefs);
  FreeTexts(&back);

  // A file that says the open dialog is skipped, a negative long key and
  // a note colour with only its red part.
  DeleteFileA(app.m_profileName.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "SkipOpenDialog", "1", app.m_profileName.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "MaxPageCacheBytes", "-5", app.m_profileName.c_str());
  // A key with an empty value counts as not given: the level set to 2 beforehand is still 2 after
  // reading.
  WritePrivateProfileStringA("OrvaneViewer", "PSLevel", "", app.m_profileName.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "NoteColorRed", "4096", app.m_profileName.c_str());
  QVPrefsRec read{};
  read.qvpShowOpenDialog = 1;
  read.qvpPSLevel = 2;
  // The record starts as a gray colour with 7, 8, 9, and the file gives red alone. The colour
  // becomes RGB with red 4096, while the second part keeps its 8.
  read.qvpNoteColor = QVColor{QVColorGray, {7, 8, 9, 0}};
  gShellProcs.ReadPrefs(&read);
  EXPECT_EQ(read.qvpShowOpenDialog, 0);
  EXPECT_EQ(read.qvpMaxPageCacheBytes, -5);
  EXPECT_EQ(read.qvpPSLevel, 2);
  EXPECT_EQ(read.qvpNoteColor.space, QVColorRGB);
  EXPECT_EQ(read.qvpNoteColor.value[0], 4096);
  EXPECT_EQ(read.qvpNoteColor.value[1], 8);
  FreeTexts(&read);
}

// A help document that is not beside the program: the question's Yes runs
// the Open command, so the user can look for the file; No does nothing.
TEST_F(ShellProcsWin, AMissingHelpDocumentOffersTheOpenCommand) {
  // The two callbacks are lambdas without captures, as plain function pointers require, so what
  // they share with the test has to be static.
  static QSInt16 answer;
  static std::vector<std::string> asked;
  static int openDialogs;
  QVAlertProcs alerts{};
  alerts.size = sizeof alerts;
  alerts.AlertBox = [](QVDoc, QSInt16, const char *message, const char *, const char *, const char *,
                       QSBool) -> QSInt16 {
    asked.push_back(message ? message : "");
    return answer;
  };
  QVAlertSetPlatProcs(&alerts);
  QVDialogProcs dialogs{};
  dialogs.size = sizeof dialogs;
  dialogs.OpenFile = [](void *) -> QSInt16 {
    openDialogs++;
    return 1;
  };
  QVDialogSetPlatProcs(&dialogs);
  // The build lays the help documents beside the program: put them aside.
  char exe[MAX_PATH] = "";
  // The folder is found by cutting the program's path after its last separator:
  // "c:\build\tests.exe" gives "c:\build\Help".
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  std::string help = exe;
  help = help.substr(0, help.find_last_of("\\/") + 1) + "Help";
  const bool moved = MoveFileA(help.c_str(), (help + ".away").c_str()) != 0;
  struct PutBack {
    const std::string &help;
    bool moved;
    // Puts the folder back however the test is left. If there was no folder to move, the flag is
    // false and nothing is renamed.
    ~PutBack() {
      if (moved) MoveFileA((help + ".away").c_str(), help.c_str());
    }
  } putBack{help, moved};
  char name[256] = "";
  gSysProcs.GetUIString(QV_STR_HELP_MISSING, name, sizeof name);
  // Each answer asks the question once and OpenHelpDoc returns 0 both times. The dialog count of 1
  // after the loop shows that just one of the two answers led to the Open command.
  for (QSInt16 a : {2, 1}) {
    answer = a;
    EXPECT_EQ(gShellProcs.OpenHelpDoc(5), 0);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{name, name}));
  EXPECT_EQ(openDialogs, 1);
  // Both tables are locals of this test, so they are unregistered before it returns.
  QVDialogSetPlatProcs(nullptr);
  QVAlertSetPlatProcs(nullptr);
}

TEST_F(ShellProcsWin, NestedModalStatesKeepTheMainWindowDisabledUntilTheLastEnd) {
  if (!HaveDisplay()) return;
  ASSERT_TRUE(MakeMainWindow());
  EXPECT_FALSE(gShellProcs.IsBusy());
  // With nothing on the modal stack, the main window is the parent for dialogs.
  EXPECT_EQ(WinGetDialogParent(nullptr), main.m_hWnd);
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  // The wrapper is attached so that the owner's handle can be turned back into an object:
  // PlatGetDialogParentWnd is expected to return this very one.
  CFwWnd ownerWnd;
  ownerWnd.Attach(owner);

  // Two states are opened, the outer with an owner and the inner without. They are begun and ended
  // through different entry points, which shows that the procedure table and the Plat functions
  // work on one stack.
  PlatBeginModalForDocHwnd(owner, nullptr);
  gShellProcs.BeginModal(nullptr);
  EXPECT_TRUE(gShellProcs.IsBusy());
  EXPECT_FALSE(IsWindowEnabled(main.m_hWnd));
  // The top owner is the one pushed last, none included.
  EXPECT_EQ(WinGetDialogParent(nullptr), nullptr);
  gShellProcs.EndModal();
  EXPECT_EQ(WinGetDialogParent(nullptr), owner);
  EXPECT_EQ(PlatGetDialogParentWnd(nullptr), &ownerWnd);
  // One state is still open, so the main window must stay disabled. Enabling it at the first end
  // would let the user work behind the outer dialog.
  EXPECT_FALSE(IsWindowEnabled(main.m_hWnd));
  EXPECT_TRUE(gShellProcs.IsBusy());
  PlatEndModalForDoc(nullptr);
  EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
  EXPECT_FALSE(gShellProcs.IsBusy());
  EXPECT_EQ(ShellGetModalStack().Counter(), 0);
  EXPECT_EQ(WinGetDialogParent(nullptr), main.m_hWnd);

  // Deeper than the stack holds: refused owners, balanced ends.
  const int deep = ShellModalStack::kCapacity + 2;
  // The owner goes in at the bottom and the other begins have none. The last two find the stack
  // full: the depth stays at kCapacity, but they still count as open.
  for (int i = 0; i < deep; ++i) PlatBeginModalForDocHwnd(i == 0 ? owner : nullptr, nullptr);
  EXPECT_EQ(ShellGetModalStack().Depth(), ShellModalStack::kCapacity);
  // All ends but one are made. The ends that belong to refused begins must not take a stored entry
  // away, or the owner at the bottom would be gone before the last end.
  for (int i = 0; i < deep - 1; ++i) PlatEndModalForDoc(nullptr);
  EXPECT_FALSE(IsWindowEnabled(main.m_hWnd));
  EXPECT_EQ(WinGetDialogParent(nullptr), owner);
  PlatEndModalForDoc(nullptr);
  EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
  EXPECT_EQ(ShellGetModalStack().Counter(), 0);
  // Detached first, so the wrapper does not hold the handle of a destroyed window.
  ownerWnd.Detach();
  DestroyWindow(owner);
}

QSAtom QSCALL MarkerType() { return QSAtomFromString("ShellProcsTestSelection"); }

TEST_F(ShellProcsWin, TheSelectionMarkerRoundTripsThroughTheClipboard) {
  if (!HaveDisplay()) return;
  // The registration is not undone in this test, so the record is static and outlives it.
  static QVSelectionServerRec server{};
  server.size = sizeof server;
  server.GetType = MarkerType;
  QVDocRegisterSelectionServer(&server);

  // The clipboard is emptied first, since a marker left from before could make the check for no
  // server fail.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(gShellProcs.GetClipboardSelectionServer(), nullptr);
  EXPECT_EQ(gShellProcs.PutClipboardSelectionType(&server), 1);
  EXPECT_EQ(gShellProcs.GetClipboardSelectionServer(), &server);
  // Registering a format name again gives the same number, so this finds the data that the shell
  // stored under that name.
  const UINT format = RegisterClipboardFormatA("QSEL");
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(format);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(static_cast<const char *>(GlobalLock(data)), "ShellProcsTestSelection");
  GlobalUnlock(data);
  // A marker naming a type no server has finds none.
  EmptyClipboard();
  // Clipboard data has to be in movable memory. The seven bytes copied into the zeroed block are
  // the six letters and their terminator.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
  std::memcpy(GlobalLock(block), "Nobody", 7);
  GlobalUnlock(block);
  // A block that SetClipboardData accepts belongs to the system, so it is not freed here.
  SetClipboardData(format, block);
  CloseClipboard();
  EXPECT_EQ(gShellProcs.GetClipboardSelectionServer(), nullptr);
}

// WIN.INI's [Intl] keys for the length of a test.
class IntlKeys {
 public:
  // A null value deletes the key, so no later test formats dates with these settings.
  ~IntlKeys() {
    for (const std::string &key : keys_) WriteProfileStringA("Intl", key.c_str(), nullptr);
  }
  // A null value removes the key at once, which is how a test gets the defaults.
  void Set(const char *key, const char *value) {
    WriteProfileStringA("Intl", key, value);
    keys_.push_back(key);
  }

 private:
  std::vector<std::string> keys_;
};

std::string Formatted(const QSTimeRec &time) {
  char *text = gSysProcs.FormatDate(&time);
  std::string s = text ? text : "<none>";
  QSMemFree(text);
  return s;
}

TEST_F(ShellProcsWin, DatesTakeTheSystemsSettingsAndTheLanguageModulesNames) {
  const QSTimeRec monday{1997, 3, 3, 14, 5, 9, 0, 2, 0};
  {
    IntlKeys intl;
    // With all six keys removed the built-in defaults apply: a twelve-hour clock turns 14 into 2,
    // and the afternoon gets "PM".
    for (const char *key : {"sShortDate", "iTime", "sTime", "s1159", "s2359", "iTLZero"}) intl.Set(key, nullptr);
    EXPECT_EQ(Formatted(monday), "03\\3\\1997 2:05:09 PM");
  }
  IntlKeys intl;
  intl.Set("sShortDate", "dddd, MMMM dd, yyyy");
  // This selects the 24-hour clock, so the hour stays 14. The afternoon mark is still added, which
  // gives "14.05.09 PM".
  intl.Set("iTime", "1");
  intl.Set("sTime", ".");
  // Month names are numbered from 0, so March, month 3, is at offset 2.
  EXPECT_EQ(Formatted(monday), LanguageText(app.languageModule, QS_STR_DAY_NAMES + 1) + ", " +
                                   LanguageText(app.languageModule, QS_STR_MONTH_NAMES + 2) + " 03, 1997 14.05.09 PM");
  // Pins one name to its real text. Without it, the comparison above would also pass if both sides
  // had read empty names.
  EXPECT_EQ(LanguageText(app.languageModule, QS_STR_DAY_NAMES + 1), "Monday");
}

TEST_F(ShellProcsWin, TextsByNumberFromTheLanguageModule) {
  char text[256];
  EXPECT_EQ(gSysProcs.GetErrorString(0x40010005, text, sizeof text), text);
  EXPECT_EQ(std::string(text), LanguageText(app.languageModule, ShellErrorStringNumber(0x40010005)));
  // Rules out that the two texts compared above were equal because both were empty.
  EXPECT_FALSE(std::string(text).empty());
  // System 12 gives its registered string, the empty text without one.
  std::strcpy(text, "junk");
  // The buffer holds other text beforehand, so the empty result shows that it was written to and
  // not just left alone.
  gSysProcs.GetErrorString(0x400C7FFF, text, sizeof text);
  EXPECT_STREQ(text, "");
  const QSErrorCode registered = QSRegisterErrorString(0, "A registered text");
  // A size of 9 leaves room for eight characters and the terminator, so the text is cut to "A
  // regist".
  gSysProcs.GetErrorString(registered, text, 9);
  EXPECT_STREQ(text, "A regist");
  // Numbered texts, cut to the buffer and terminated.
  gSysProcs.GetUIString(QV_STR_HELP_MISSING, text, 9);
  EXPECT_EQ(std::string(text), LanguageText(app.languageModule, QS_UI_BASE + QV_STR_HELP_MISSING).substr(0, 8));
  // 70000 does not fit the 16 bits of a string resource number. It must give an empty text and not
  // that of 70000 - 65536 = 4464.
  gSysProcs.GetUIString(70000, text, sizeof text);
  EXPECT_STREQ(text, "");
  gSysProcs.GetAppTitle(text, 4);
  EXPECT_STREQ(text, "Qui");
  QSFixed w = 0, h = 0;
  gSysProcs.GetDefaultPageSize(&w, &h);
  // Sizes are fixed-point numbers with 16 fraction bits. 612 by 792 points is 8.5 by 11 inches at
  // 72 points to the inch.
  EXPECT_EQ(w, 612 << 16);
  EXPECT_EQ(h, 792 << 16);
}

TEST_F(ShellProcsWin, InterfaceFontsCursorsAndImages) {
  if (!HaveDisplay()) return;
  char face[64] = "Helvetica";
  QSInt32 size = 10;
  QSInt16 style = 0;
  // Face, size and style go in as a request and come back changed. What is expected depends on the
  // character set of the system that runs the test.
  gSysProcs.GetUIFont(QSAtom_NoteTitle, -1, face, sizeof face, &size, &style);
  if (ShellGetUIFontRecord().charSet == 0) {
    EXPECT_STREQ(face, "MS Sans Serif");
    EXPECT_EQ(size, 8);
    EXPECT_EQ(style, 2);
  } else {
    EXPECT_STREQ(face, ShellGetUIFontRecord().faceName);
  }
  // A face that is not installed gets the character set of the interface font.
  EXPECT_EQ(gSysProcs.GetFontCharSet("No Such Face At All"), ShellGetUIFontRecord().charSet);
  // One record: the printing layer's.
  EXPECT_EQ(&ShellGetUIFontRecord(), PlatUIFontInfoGet());

  // System cursors loaded without an instance are shared: each load returns the same handle, so
  // handles can be compared and none is destroyed here.
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  EXPECT_EQ(gSysProcs.GetStandardCursor(0), arrow);
  // An unknown cursor number falls back to the arrow instead of giving null.
  EXPECT_EQ(gSysProcs.GetStandardCursor(4242), arrow);
  EXPECT_EQ(gSysProcs.GetStandardCursor(1112), LoadCursorA(nullptr, IDC_WAIT));
  QVCursor hand = gSysProcs.GetStandardCursor(1111);
  EXPECT_NE(hand, nullptr);
  EXPECT_NE(hand, arrow);
  gSysProcs.SetCursor(hand);
  EXPECT_EQ(gSysProcs.GetCursor(), hand);
  // Setting no cursor also selects the arrow, so GetCursor does not return null afterwards.
  gSysProcs.SetCursor(nullptr);
  EXPECT_EQ(gSysProcs.GetCursor(), arrow);

  QVBitmap image = gSysProcs.GetStandardIcon(36);
  ASSERT_NE(image, nullptr);
  BITMAP info{};
  ASSERT_TRUE(GetObjectA(static_cast<HBITMAP>(image), sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 16);
  // The bitmap was recorded in the application's list, from which TearDown deletes it. The test
  // must not delete it as well.
  EXPECT_EQ(app.gdiObjects.size(), 1u);
  // A number outside the table: a note (no alert table here) and none.
  EXPECT_EQ(gSysProcs.GetStandardIcon(59), nullptr);
  EXPECT_EQ(app.gdiObjects.size(), 1u);
}

// A view's press is followed until its button-up, which is taken; a
// control that tracks the mouse itself (a scroll bar's arrow) keeps its
// button-up, or it would go on scrolling after the button is let go.
TEST_F(ShellProcsWin, MouseStillDownFollowsOnlyAViewsGrab) {
  if (!HaveDisplay()) return;
  HWND view = CreateWindowExA(0, "STATIC", "view", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HWND bar =
      CreateWindowExA(0, "SCROLLBAR", "", WS_POPUP | SBS_VERT, 60, 0, 16, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(view && bar);
  int owner = 0;
  // This is what makes the window count as a view. The test just needs a pointer that is not null,
  // so the address of a local serves.
  PlatSetViewProps(view, reinterpret_cast<QVView>(&owner));
  MSG msg;
  // Mouse messages already waiting are dropped, so that the calls below meet just the ones posted
  // here.
  while (PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }

  // The scroll bar has the capture but no view attached, so the answer is 0 at once and both its
  // message and its capture must be left alone.
  SetCapture(bar);
  PostMessageA(bar, WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(gSysProcs.MouseStillDown(), 0);
  EXPECT_TRUE(PeekMessageA(&msg, bar, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE)) << "the scroll bar's button-up was taken";
  EXPECT_EQ(GetCapture(), bar);

  SetCapture(view);
  // A move alone does not end the press, so the answer is still 1.
  PostMessageA(view, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(gSysProcs.MouseStillDown(), 1);
  PostMessageA(view, WM_LBUTTONUP, 0, 0);
  // The button-up ends the press: it is removed from the queue and the capture is released, as the
  // next two checks confirm.
  EXPECT_EQ(gSysProcs.MouseStillDown(), 0);
  EXPECT_FALSE(PeekMessageA(&msg, view, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(gSysProcs.MouseStillDown(), 0);

  // The view is detached while its window handle is still valid.
  PlatSetViewProps(view, nullptr);
  DestroyWindow(bar);
  DestroyWindow(view);
}

}  // namespace

#endif
