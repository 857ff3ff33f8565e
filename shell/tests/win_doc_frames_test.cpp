// The shell's document frames. Its document close in "QuilView" slot 47:
// the core started on the recording platform with the shell's
// post-initialisation finds the shell's entry in the slot already when it
// looks for plug-ins, and a plug-in's later replacement chains through the
// shell's to the core's. Files opened into real frames of a main window:
// the document of the frame in front is the front document (the commands
// act on it) from its open on, through the frames' activation and closes;
// the page view's scroll bar stepping down while the page is drawn in
// steps leaves the page whole; its arrows, the Down key and the mouse wheel
// scroll a tall page by lines. Windows only (under Wine).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_idle.h"
#include "qv_pageview.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "qv_tool_buttons.h"
#include "qv_toolbar.h"
#include "qv_tools.h"
#include "qv_view.h"
#include "qv_viewer_slots.h"
#include "shell_app.h"
#include "shell_doc_frames.h"
#include "shell_ports.h"
#include "shell_win_table.h"
#include "shell_windows.h"
#include "win_app_test_util.h"
#include "win_test_util.h"

namespace {

using qvtest::FakePlatform;
using shelltest::LargestChild;

HFT ViewerTable() { return HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion); }

// What slot 47 held when the core looked for plug-ins.
HFTEntry gSlotAtPlugIns = nullptr;
bool gLookedForPlugIns = false;

void *QSCALL LookForPlugIns(QVPlugInFoundProc, void *) {
  gLookedForPlugIns = true;
  HFT table = ViewerTable();
  gSlotAtPlugIns = table ? table[47] : nullptr;
  return nullptr;
}

void QSCALL RegisterPlatform() { FakePlatform::Current()->Install(); }

// A plug-in's replacement: counts, then calls the entry it replaced.
HFTEntry gPlugInEntry = nullptr;
int gPlugInCalls = 0;

QSBool QSCALL PlugInClose(QVDoc doc, QSBool noSave) {
  gPlugInCalls++;
  using Proc = QSBool(QSCALL *)(QVDoc, QSBool);
  auto previous = reinterpret_cast<Proc>(HFTGetReplacedEntry(ViewerTable(), 47, gPlugInEntry));
  return previous ? previous(doc, noSave) : 0;
}

TEST(ShellDocClose, HoldsSlot47BeforeAnyPlugInIsLookedForAndChainsPlugInReplacements) {
  FakePlatform fake;
  fake.answers["Alert.AlertBox"] = 1;
  fake.shell.EnumPlugIns = LookForPlugIns;
  QVAppSetPlatProcs(&fake.shell);
  QVSysSetPlatProcs(&fake.sys);
  QVAlertSetPlatProcs(&fake.alert);
  ASSERT_EQ(QVAppStartUp(nullptr, 0, 8 << 20, nullptr, 0, RegisterPlatform, ShellPostInit), 1);
  auto end = [] {
    if (HFTServer server = WinTableServer()) HFTServerDestroy(server);
    WinTableReset();
    QVAppShutDown();
    QVAppForgetPlatform();
    ShellForgetDocClose();
  };

  EXPECT_TRUE(gLookedForPlugIns);
  ASSERT_NE(ShellDocCloseEntry(), nullptr);
  EXPECT_EQ(gSlotAtPlugIns, ShellDocCloseEntry());
  HFT table = ViewerTable();
  ASSERT_NE(table, nullptr);
  // The shell's entry replaced the core's and may itself be replaced.
  EXPECT_NE(HFTGetReplacedEntry(table, 47, ShellDocCloseEntry()), nullptr);
  gPlugInEntry = QSExtCreateCallback(QSExtGetHost(), reinterpret_cast<void *>(PlugInClose));
  ASSERT_EQ(QSTry([&] { HFTReplaceEntry(table, 47, gPlugInEntry, HFTSlotReplaceable); }), 0);
  EXPECT_EQ(HFTGetReplacedEntry(table, 47, gPlugInEntry), ShellDocCloseEntry());
  // A close through the table goes through the plug-in's entry; without a
  // document nothing is closed.
  EXPECT_EQ(QVDocCloseViaTable(nullptr, 0) & 0xFFFF, 0);
  EXPECT_EQ(gPlugInCalls, 1);
  end();
}

/* ---- Files in real frames ---- */

void QSCALL RegisterWindowsOverFake() {
  FakePlatform::Current()->Install();
  QVViewRegisterClass(&gWinScrollBarViewClass);
}

// A clock that passes a second at every reading: each drawing step of a
// page ends after one batch of its content.
QSUns32 gNow = 0;
QSUns32 QSCALL SteppingClock() { return gNow += 1000; }

// The viewer's core with its tools, menus and tool buttons over the
// recording platform, but with real windows, views, ports and scroll bars,
// the shell's document frames in a main window and its close in slot 47;
// alerts answer at once.
class WinDocFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!shelltest::HaveDisplay()) return;
    ASSERT_TRUE(shelltest::LoadAppLanguageAndSettings(app_, "docframes.ini"));
    if (!ShellDocTemplate()) app_.AddDocTemplate(ShellNewDocTemplate());
    ShellUnregisterWindowClasses();
    ASSERT_TRUE(ShellRegisterWindowClasses());
    fake_.answers["Alert.AlertBox"] = 1;
    fake_.port = gWinPortProcs;
    fake_.region = gWinRegionProcs;
    fake_.pageView = gWinPageViewProcs;
    fake_.windowClasses[0] = gWinDefaultWindowClass;
    fake_.windowClasses[2] = gWinDocWindowClass;
    fake_.viewKinds[0] = gWinDefaultViewKind;
    fake_.viewKinds[2] = gWinScrollBarViewKind;
    fake_.docWindowTypes[0] = gShellDefaultDocWindowType;
    fake_.sys.GetSystemMetric = gSysProcs.GetSystemMetric;  // the scroll bars' width
    QVAppSetPlatProcs(&fake_.shell);
    QVSysSetPlatProcs(&fake_.sys);
    QVAlertSetPlatProcs(&fake_.alert);
    builtIns_.size = sizeof builtIns_;
    QVToolsRegisterBuiltIns(&builtIns_);
    QVAppSetBuiltInProcs(&builtIns_);
    auto *frame = new CMainFrame;
    ASSERT_TRUE(frame->CreateEx(0, FwRegisterClass(0), "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560,
                                nullptr, nullptr));
    main_ = frame->m_hWnd;
    app_.m_pMainWnd = frame;
    ASSERT_EQ(QVAppStartUp(nullptr, 0, 16 << 20, nullptr, 0, RegisterWindowsOverFake, ShellPostInit), 1);
    started_ = true;
  }
  void TearDown() override {
    if (started_) QVAppCloseAllDocs(1);
    // The main window's end takes the core down.
    app_.m_pMainWnd = nullptr;
    if (main_) DestroyWindow(main_);
    if (!started_) QVAppForgetPlatform();
    QVAppSetBuiltInProcs(nullptr);
    ShellUnregisterWindowClasses();
    shelltest::FreeAppLanguageAndSettings(app_);
  }

  // A file of `count` pages of `height` points, each drawn with `content`.
  std::string Write(const char *name, int count, int height = 200, const std::string &content = "") {
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(3, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    std::string kids;
    for (int i = 0; i < count; i++) {
      kids += std::to_string(4 + i) + " 0 R ";
      b.Add(4 + i,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 " + std::to_string(height) + "] /Contents 3 0 R >>");
    }
    b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    return folder_.Write(name, b.Build());
  }
  HWND ActiveFrame() const {
    HWND client = FindWindowExA(main_, nullptr, "MDICLIENT", nullptr);
    return client ? reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, 0)) : nullptr;
  }
  static bool Enabled(const char *button) {
    QVToolButton b = QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString(button));
    EXPECT_NE(b, nullptr) << button;
    return b && QVToolButtonIsEnabled(b);
  }
  // Messages, paints and idle work until nothing is left to draw.
  static void Settle() {
    for (int i = 0; i < 20000; ++i) {
      MSG msg{};
      bool any = false;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        any = true;
      }
      if (!any && QVViewIsDrawingIdle()) return;
      (void)QVAppRunIdleProcs();
    }
  }

  FakePlatform fake_;
  CViewerApp app_;
  QVAppBuiltInProcs builtIns_{};
  qstest::TempFolder folder_{"docframes"};
  HWND main_ = nullptr;
  bool started_ = false;
};

TEST_F(WinDocFrames, TheDocumentOfTheFrameInFrontIsTheFrontDocument) {
  if (!started_) return;
  EXPECT_FALSE(Enabled("ZoomIn"));
  // Two pages, then one: the next-page command tells them apart.
  QVDoc two = app_.OpenViewerDocument(Write("two.pdf", 2).c_str());
  ASSERT_NE(two, nullptr);
  const HWND twoFrame = ActiveFrame();
  ASSERT_NE(twoFrame, nullptr);
  EXPECT_EQ(QVAppGetFrontDoc(), two);
  EXPECT_EQ(QVAppGetActiveDoc(), two);
  EXPECT_TRUE(Enabled("ZoomIn"));
  EXPECT_TRUE(Enabled("NextPage"));

  QVDoc one = app_.OpenViewerDocument(Write("one.pdf", 1).c_str());
  ASSERT_NE(one, nullptr);
  EXPECT_NE(ActiveFrame(), twoFrame);
  EXPECT_EQ(QVAppGetFrontDoc(), one);
  EXPECT_TRUE(Enabled("ZoomIn"));
  EXPECT_FALSE(Enabled("NextPage"));

  SendMessageA(FindWindowExA(main_, nullptr, "MDICLIENT", nullptr), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(twoFrame),
               0);
  EXPECT_EQ(ActiveFrame(), twoFrame);
  EXPECT_EQ(QVAppGetFrontDoc(), two);
  EXPECT_TRUE(Enabled("NextPage"));

  // Its frame closed, the other document is in front; then none is.
  SendMessageA(twoFrame, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(twoFrame));
  EXPECT_EQ(QVAppGetFrontDoc(), one);
  EXPECT_TRUE(Enabled("ZoomIn"));
  SendMessageA(ActiveFrame(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  EXPECT_EQ(QVAppGetFrontDoc(), nullptr);
  EXPECT_FALSE(Enabled("ZoomIn"));
}

// The page view's vertical scroll bar stepped down twice, as two clicks on
// its arrow step it, while a tall page is drawn a batch at a time: each
// scroll paints what came into view and leaves the rest of its drawing to
// idle time. The program lives on, and the view shows what drawing it
// whole again shows.
TEST_F(WinDocFrames, TwoLineStepsOfTheScrollBarWhileThePageIsDrawnInStepsLeaveItWhole) {
  if (!started_) return;
  std::string squares;
  for (int y = 0; y < 300; y++)
    for (int x = 0; x < 60; x++) {
      squares += (x + y) % 3 ? "0 0 1 rg " : "1 0 0 rg ";
      squares += std::to_string(5 * x) + " " + std::to_string(4 * y) + " 4 3 re f\n";
    }
  ASSERT_NE(app_.OpenViewerDocument(Write("tall.pdf", 1, 1200, squares).c_str()), nullptr);
  const QSMillisecondProc clock = QSSetMillisecondProc(SteppingClock);
  Settle();
  const HWND frame = ActiveFrame();
  const HWND view = LargestChild(frame, "QVL_QVView"), bar = LargestChild(frame, "ScrollBar", SBS_VERT);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(bar, nullptr);
  const HWND host = GetParent(bar);
  for (int click = 0; click < 2; click++) {
    SendMessageA(host, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar));
    SendMessageA(host, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(bar));
    EXPECT_FALSE(QVViewIsDrawingIdle()) << "the scroll was drawn in one step";
    (void)QVAppRunIdleProcs();
  }
  Settle();
  EXPECT_GT(GetScrollPos(bar, SB_CTL), 0);
  RECT client{};
  GetClientRect(view, &client);
  shelltest::Surface stepped(client.right, client.bottom), whole(client.right, client.bottom);
  stepped.CopyFromWindow(view);
  InvalidateRect(view, nullptr, FALSE);
  Settle();
  whole.CopyFromWindow(view);
  QSSetMillisecondProc(clock);
  const std::vector<uint32_t> a = stepped.Snapshot(), b = whole.Snapshot();
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); i++) differ += a[i] != b[i];
  EXPECT_EQ(differ, 0u) << "of " << a.size() << " pixels";
}

// Where the front document's page view is: its page and the top of its
// aperture.
std::pair<QSInt32, QSInt32> PageAndTop() {
  QVPageView pv = QVDocGetPageView(QVAppGetFrontDoc());
  if (!pv) return {-1, 0};
  QSDevRect a{};
  QVPageViewGetAperture(pv, &a);
  return {QVPageViewGetPageNum(pv), a.top};
}

// A line step of the scroll bar's arrow, the Down and Up keys and a notch of
// the wheel (at the view or anywhere in the main window) move a page taller
// than the view by lines of 16 pixels; the next page comes only at the
// bottom of this one.
TEST_F(WinDocFrames, ArrowsKeysAndTheWheelScrollATallPageByLines) {
  if (!started_) return;
  ASSERT_NE(app_.OpenViewerDocument(Write("three.pdf", 3, 1200).c_str()), nullptr);
  Settle();
  const HWND frame = ActiveFrame();
  const HWND view = LargestChild(frame, "QVL_QVView"), bar = LargestChild(frame, "ScrollBar", SBS_VERT);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(bar, nullptr);
  const HWND host = GetParent(bar);
  // The keys go to the frame's own view, the page view's window's ancestor.
  HWND docView = view;
  while (docView && GetParent(docView) != frame) docView = GetParent(docView);
  ASSERT_NE(docView, nullptr);
  const auto [page, top] = PageAndTop();
  ASSERT_EQ(page, 0);

  SendMessageA(host, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar));
  SendMessageA(host, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(bar));
  Settle();
  EXPECT_EQ(PageAndTop(), std::make_pair(0, top + 16)) << "the scroll bar's arrow";

  SendMessageA(docView, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageA(docView, WM_KEYUP, VK_DOWN, 0);
  Settle();
  EXPECT_EQ(PageAndTop(), std::make_pair(0, top + 32)) << "the Down key";
  SendMessageA(docView, WM_KEYDOWN, VK_UP, 0);
  SendMessageA(docView, WM_KEYUP, VK_UP, 0);
  Settle();
  EXPECT_EQ(PageAndTop(), std::make_pair(0, top + 16)) << "the Up key";

  UINT lines = 3;
  SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  ASSERT_GT(lines, 0u);
  ASSERT_NE(lines, static_cast<UINT>(WHEEL_PAGESCROLL));
  const QSInt32 notch = 16 * static_cast<QSInt32>(lines);
  RECT r{};
  GetWindowRect(view, &r);
  const LPARAM at = MAKELPARAM(r.left + 50, r.top + 50);
  SendMessageA(view, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), at);
  Settle();
  EXPECT_EQ(PageAndTop(), std::make_pair(0, top + 16 + notch)) << "a notch down";
  // Half notches add up; the main window hands the wheel on.
  SendMessageA(main_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(WHEEL_DELTA / 2)), at);
  EXPECT_EQ(PageAndTop(), std::make_pair(0, top + 16 + notch));
  SendMessageA(main_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(WHEEL_DELTA / 2)), at);
  Settle();
  EXPECT_EQ(PageAndTop(), std::make_pair(0, top + 16)) << "a notch up through the main window";

  // At the bottom of the page the next line step shows the next page.
  for (int i = 0; i < 400 && PageAndTop().first == 0; i++)
    SendMessageA(host, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar));
  Settle();
  EXPECT_EQ(PageAndTop().first, 1);
}

}  // namespace

#endif
