// Page views in real windows under Wine with the font system started as
// the program starts it: a page of text painted into the window and read
// back from the window's device context matches pdftoppm's drawing of it
// (made at build time) within the limits of the text pages, and does not
// without the font layer's glyphs; a waiting key or tool-button press stops
// a long draw, which is painted whole once the input is gone; a page drawn
// in steps, begun in a paint and finished in idle time, comes out whole,
// also where a window covered it.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dev_device.h"
#include "doc_layers.h"
#include "fake_platform.h"
#include "page_render_util.h"
#include "pd_doc.h"
#include "pd_fontsys.h"
#include "pd_page_cache.h"
#include "qs_atom.h"
#include "qs_time.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"
#include "qv_doc.h"
#include "qv_idle.h"
#include "qv_pageview.h"
#include "qv_platform.h"
#include "qv_prefs.h"
#include "qv_startup.h"
#include "qv_tool_buttons.h"
#include "qv_toolbar.h"
#include "qv_view.h"
#include "qv_window.h"
#include "shell_app.h"
#include "shell_ports.h"
#include "shell_windows.h"
#include "text_judge.h"
#include "win_test_util.h"

namespace {

using qvtest::FakePlatform;
using shelltest::Surface;

const std::string kPages = std::string(QS_GDI_REFERENCE_DIR) + "/pages/";

QVViewClass MakePageViewClass() {
  QVViewClass c{};
  c.name = "WinTestPageView";
  c.Draw = QVPageViewDraw;
  return c;
}
const QVViewClass kPageViewClass = MakePageViewClass();

// What the picture of the window shows of the page: the page's rectangle
// of the view's window as 8-bit RGB.
qstest::Raster PageOf(const Surface &window, const QVLongRect &page) {
  qstest::Raster r;
  r.width = page.right - page.left, r.height = page.bottom - page.top;
  r.rgb.resize(static_cast<size_t>(r.width) * r.height * 3);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const uint32_t p = window.At(page.left + x, page.top + y);
      uint8_t *o = r.rgb.data() + 3 * (static_cast<size_t>(y) * r.width + x);
      o[0] = p >> 16 & 0xFF, o[1] = p >> 8 & 0xFF, o[2] = p & 0xFF;
    }
  return r;
}

// The top-left width x height of the picture (at most its own size).
qstest::Raster Cut(const qstest::Raster &r, int width, int height) {
  qstest::Raster out;
  out.width = std::min(width, r.width), out.height = std::min(height, r.height);
  for (int y = 0; y < out.height; ++y) out.rgb.insert(out.rgb.end(), r.at(0, y), r.at(0, y) + 3 * out.width);
  return out;
}

// A clock that passes a second at every reading: the content machine asks
// its cancel procedure at every batch it draws.
QSUns32 gNow = 0;
QSUns32 QSCALL FastClock() { return gNow += 1000; }

class WinPageViews : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!shelltest::HaveDisplay()) return;
    session_.emplace(true);
    // The screen's device, on which window ports draw.
    ASSERT_TRUE(DevLibraryStart());
    devices_ = true;
    ShellUnregisterWindowClasses();
    ASSERT_TRUE(ShellRegisterWindowClasses());
    fake_.port = gWinPortProcs;
    fake_.region = gWinRegionProcs;
    fake_.pageView = gWinPageViewProcs;
    fake_.windowClasses[0] = gWinDefaultWindowClass;
    fake_.viewKinds[0] = gWinDefaultViewKind;
    fake_.answers["Alert.AlertBox"] = 1;
    fake_.Install();
    QVAppLoadPreferences();
    QVViewRegisterClass(&kPageViewClass);
    window_ = QVWindowNew(1, 0xEC000000u, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    root_ = QVWindowEnsureRootView(window_, nullptr, nullptr);
    ASSERT_NE(root_, nullptr);
    ready_ = true;
  }
  void TearDown() override {
    Close();
    while (QVWindowGetCount() > 0) QVWindowDestroy(QVWindowGetNth(0));
    ShellUnregisterWindowClasses();
    if (devices_) DevLibraryEnd();
    session_.reset();
  }

  // The file's first page at 100 % in a page view of width x height at
  // (10, 10) of a shown window.
  bool Show(const std::string &path, int width, int height) {
    PDDoc pdDoc = nullptr;
    if (pagerender::OpenFile(path, false, &pdDoc) != 0 || !pdDoc) return false;
    doc_ = QVDocNew(pdDoc, nullptr, nullptr, &fake_.docWindowTypes[0], nullptr);
    HWND top = static_cast<HWND>(QVWindowGetPlatformThing(window_));
    SetWindowPos(top, HWND_TOP, 0, 0, width + 60, height + 80, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    const QVLongRect frame{10, 10, 10 + width, 10 + height};
    view_ = QVViewNewByClassName("WinTestPageView", nullptr, &frame, root_);
    if (!view_) return false;
    pageView_ = QVPageViewNew(view_, doc_);
    QVViewSetClientData(view_, pageView_);
    QVPageViewSetPageNum(pageView_, 0);
    QVPageViewZoomTo(pageView_, QVZoomNoVary, QSFixedOne);
    return true;
  }
  // The page view, its view and the document go.
  void Close() {
    if (pageView_) QVPageViewDestroy(pageView_);
    if (view_) QVViewDestroy(view_);
    if (doc_) QVDocClose(doc_, 1);
    pageView_ = nullptr, view_ = nullptr, doc_ = nullptr;
  }
  HWND ViewWindow() const { return static_cast<HWND>(QVViewGetPlatWindow(view_)); }
  // Paints the whole view through its window's paint message, drawing the
  // page afresh (not from the page cache).
  void Paint() {
    PDPageCacheFlushDoc(QVDocGetPDDoc(doc_));
    InvalidateRect(ViewWindow(), nullptr, FALSE);
    UpdateWindow(ViewWindow());
  }
  // The page's rectangle in the view's window.
  QVLongRect PageInWindow() const {
    QSDevRect page{};
    QVPageViewGetPageMargins(pageView_, &page, nullptr, nullptr, nullptr, nullptr);
    QVLongRect inView{};
    QVPageViewDeviceRect(pageView_, &page, &inView);
    QSInt32 x = 0, y = 0;
    QVViewGetOrigin(view_, &x, &y);
    return {inView.left - x, inView.top - y, inView.right - x, inView.bottom - y};
  }
  // What the view's window shows now.
  qstest::Raster PagePicture() {
    RECT client{};
    GetClientRect(ViewWindow(), &client);
    Surface shot(client.right, client.bottom);
    shot.CopyFromWindow(ViewWindow());
    return PageOf(shot, PageInWindow());
  }

  std::optional<doclayers::Session> session_;
  FakePlatform fake_;
  bool ready_ = false, devices_ = false;
  QVWindow window_ = nullptr;
  QVView root_ = nullptr;
  QVDoc doc_ = nullptr;
  QVView view_ = nullptr;
  QVPageView pageView_ = nullptr;
};

// Pages of TrueType text by cairo (Latin, Japanese, and Latin in CID-keyed
// fonts), installed into GDI and shown by the page view through the
// window's device; judged as the TrueType pages drawn into memory are.
TEST_F(WinPageViews, APageOfTextInAWindowMatchesPdftoppm) {
  if (!ready_) return;
  QS_REQUIRE(qstest::ReadWholeFile(kPages + "status").rfind("0", 0) == 0,
             "the TrueType pages made at build time (python3-cairo, soffice, fonts-ipafont-gothic, pdftoppm)");
  ASSERT_EQ(PDFontSysGetState() & 0x2, 0x2u) << "the system-font server is not registered";
  // The limits of the same pages drawn into memory; the pages that fit on
  // the test's screen.
  const textjudge::Tolerance cases[] = {{"cairo-text.pdf", 0.02, 4, 0.99, 1.1},
                                        {"cairo-cjk.pdf", 0.01, 4, 0.99, 1.05},
                                        {"cid-latin.pdf", 0.04, 7, 0.99, 1.0}};
  for (const textjudge::Tolerance &t : cases) {
    SCOPED_TRACE(t.file);
    const std::string stem = std::string(t.file).substr(0, std::string(t.file).find('.'));
    qstest::Raster ref;
    ASSERT_TRUE(qstest::ParsePpm(qstest::ReadWholeFile(kPages + stem + "-1-72.ppm"), &ref));
    ASSERT_TRUE(Show(kPages + t.file, ref.width + 40, ref.height + 40));
    Paint();
    // pdftoppm rounds the page's size up, the page view to the nearest pixel.
    const QVLongRect page = PageInWindow();
    ASSERT_NEAR(page.right - page.left, ref.width, 1);
    ASSERT_NEAR(page.bottom - page.top, ref.height, 1);
    ref = Cut(ref, page.right - page.left, page.bottom - page.top);
    const qstest::Raster ours = Cut(PagePicture(), ref.width, ref.height);
    const textjudge::Judged j = textjudge::Judge(ref, ours);
    textjudge::PrintMeasures(t.file, 1, 72, j);
    textjudge::KeepPictures("window-" + stem, ref, ours);
    textjudge::ExpectWithin(j, t);
    // Without the font layer's glyphs the page shows boxes and fails.
    PDGlyphRendererWithdraw();
    Paint();
    EXPECT_FALSE(textjudge::Judge(ref, PagePicture()).Passes(t)) << "the page drawn without glyphs passes too";
    PDGlyphRendererRegister();
    Close();
  }
}

// Two pages, the first of many small squares in rows, so that its drawing
// asks the poll often, and a red mark drawn last at its bottom right.
std::string LongDrawing() {
  std::string ops = "0 0 1 rg\n";
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ops += std::to_string(10 + 3 * x) + " " + std::to_string(20 + 3 * y) + " 2 2 re f\n";
  ops += "1 0 0 rg 180 0 20 20 re f\n";
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  pdf.Add(4, "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
  pdf.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  return pdf.Build();
}

// A window that stands for the main tool bar: its button at x below 20
// has command 6005.
HWND gToolBarWindow = nullptr;
QSInt32 CommandAt(HWND window, QSInt16 x, QSInt16) { return window == gToolBarWindow && x < 20 ? 6005 : 0; }
const WinToolBarHit kToolBarHit = {CommandAt};

// A waiting key or press that makes the drawing pointless stops the draw
// before the page's last mark and leaves the view to paint again; once it
// is gone the page is painted whole. Input that changes nothing does not
// stop it.
TEST_F(WinPageViews, WaitingInputStopsALongDrawThatIsPaintedWholeLater) {
  if (!ready_) return;
  qstest::TempFolder dir("winpv");
  const std::string path = dir.Write("long.pdf", LongDrawing());
  const QSMillisecondProc clock = QSSetMillisecondProc(FastClock);
  // The main tool bar with a "NextPage" button of command 6005.
  QVToolBarSetButtonProcs(QVToolButtonGetProcs());
  fake_.answers["ToolBar.AllocateCommandId"] = 6005;
  QVToolBar bar = QVToolBarNew();
  QVToolButton next = QVToolButtonNew(QSAtomFromString("NextPage"), nullptr, 0, 0);
  QVToolBarAddButton(bar, next, 0, nullptr);
  gToolBarWindow =
      CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  WinSetToolBarHit(&kToolBarHit);
  auto mark = [&] {
    const QVLongRect page = PageInWindow();
    Surface shot(page.right, page.bottom);
    shot.CopyFromWindow(ViewWindow());
    return shot.At(page.right - 5, page.bottom - 5);
  };
  auto drop = [] {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
    }
    while (PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE)) {
    }
  };
  drop();
  // Esc skips the rest and has the next paint invalidate the whole view;
  // other stops invalidate it at once.
  enum Verdict { kGoesOn, kStops, kStopsAll };
  struct Case {
    const char *what;
    UINT message;
    WPARAM wParam;
    HWND *to;
    LPARAM lParam;
    Verdict verdict;
  } cases[] = {
      {"Page Down on the first of two pages", WM_KEYDOWN, VK_NEXT, nullptr, 0, kStops},
      {"Esc", WM_KEYDOWN, VK_ESCAPE, nullptr, 0, kStopsAll},
      {"Page Up on the first page", WM_KEYDOWN, VK_PRIOR, nullptr, 0, kGoesOn},
      {"a press on the tool bar's NextPage", WM_LBUTTONDOWN, 0, &gToolBarWindow, MAKELPARAM(5, 5), kStops},
      {"a press beside the tool bar's buttons", WM_LBUTTONDOWN, 0, &gToolBarWindow, MAKELPARAM(50, 5), kGoesOn},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A document of its own: its page is read and drawn batch by batch.
    Close();
    ASSERT_TRUE(Show(path, 240, 240));
    PostMessageA(c.to ? *c.to : ViewWindow(), c.message, c.wParam, c.lParam);
    Paint();
    RECT update{};
    EXPECT_EQ(mark() == 0xFF0000u, c.verdict == kGoesOn);
    EXPECT_EQ(GetUpdateRect(ViewWindow(), &update, FALSE) != 0, c.verdict == kStops)
        << "whether the view is to be painted again";
    drop();
    if (c.verdict == kStopsAll) {
      Paint();
      EXPECT_NE(mark(), 0xFF0000u);
      EXPECT_TRUE(GetUpdateRect(ViewWindow(), &update, FALSE)) << "the whole view is to be painted again";
    }
    Paint();
    EXPECT_EQ(mark(), 0xFF0000u);
    EXPECT_FALSE(GetUpdateRect(ViewWindow(), &update, FALSE));
  }
  QSSetMillisecondProc(clock);
  WinSetToolBarHit(nullptr);
  DestroyWindow(gToolBarWindow);
  QVToolButtonDestroy(next);
  QVToolBarDestroy(bar);
  QVToolBarSetButtonProcs(nullptr);
}

// Paints and idle drawing steps until the view is drawn and nothing is
// left to paint.
void Settle(HWND view) {
  for (int i = 0; i < 20000; ++i) {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    RECT update{};
    if (QVViewIsDrawingIdle() && !GetUpdateRect(view, &update, FALSE)) return;
    (void)QVAppRunIdleProcs();
  }
}

// The page view as the program has it: incremental, its page drawn a batch
// a step, the first step in the window's paint (on the paint's device
// context) and the rest in idle time (on the view's own). The page comes
// out whole, as drawn in one go; a window laid over it and taken away
// leaves it as it was, the part it covered drawn again in steps.
TEST_F(WinPageViews, AnIncrementalPageIsFinishedInIdleTimeAndStaysWholeUnderAWindowThatGoes) {
  if (!ready_) return;
  qstest::TempFolder dir("winpvsteps");
  ASSERT_TRUE(Show(dir.Write("long.pdf", LongDrawing()), 240, 240));
  Paint();
  const qstest::Raster whole = PagePicture();
  const QVLongRect page = PageInWindow();
  const uint32_t red = 0xFF0000u;
  auto mark = [&] {
    Surface shot(page.right, page.bottom);
    shot.CopyFromWindow(ViewWindow());
    return shot.At(page.right - 5, page.bottom - 5);
  };
  ASSERT_EQ(mark(), red);
  auto same = [&](const char *when) {
    const qstest::PageDifference d = qstest::ComparePages(whole, PagePicture(), 0, 0);
    EXPECT_EQ(d.largest, 0) << when << ": " << d.share << " of the page differs";
  };

  QVViewSetIncrementalDrawing(view_, 1);
  const QSMillisecondProc clock = QSSetMillisecondProc(FastClock);
  // Drawn in steps: the first inside the paint, which leaves it unfinished.
  PDPageCacheFlushDoc(QVDocGetPDDoc(doc_));
  InvalidateRect(ViewWindow(), nullptr, FALSE);
  UpdateWindow(ViewWindow());
  EXPECT_FALSE(QVViewIsDrawingIdle());
  EXPECT_NE(mark(), red);
  Settle(ViewWindow());
  EXPECT_EQ(mark(), red);
  same("drawn in steps");

  // A window over the middle of the page, then gone.
  POINT at{page.left + 40, page.top + 40};
  ClientToScreen(ViewWindow(), &at);
  HWND cover = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE | SS_BLACKRECT, at.x, at.y, 120, 120,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(cover, nullptr);
  UpdateWindow(cover);
  Settle(ViewWindow());
  PDPageCacheFlushDoc(QVDocGetPDDoc(doc_));
  DestroyWindow(cover);
  // Windows has the part uncovered painted again; Wine keeps a copy of the
  // window and shows that instead, so the part is invalidated here as
  // Windows does.
  const RECT covered{page.left + 40, page.top + 40, page.left + 160, page.top + 160};
  InvalidateRect(ViewWindow(), &covered, FALSE);
  UpdateWindow(ViewWindow());
  EXPECT_FALSE(QVViewIsDrawingIdle()) << "the uncovered part was drawn in one step";
  Settle(ViewWindow());
  QSSetMillisecondProc(clock);
  EXPECT_EQ(mark(), red);
  same("uncovered");
}

}  // namespace

#endif
