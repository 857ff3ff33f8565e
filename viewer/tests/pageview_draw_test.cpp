// Drawing a page view into the fake platform's memory screen: the white
// page with its frame and shadow on the grey background, the page area
// beside pdftoppm's drawing of the same page, page open and close actions,
// a Launch that is refused without confirmation, progressive passes over a
// file whose bytes arrive later, and the prefetch decided by a replaced
// table slot.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "memory_screen.h"
#include "page_render_util.h"
#include "pageview_priv.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page_cache.h"
#include "pd_services.h"
#include "pd_trans.h"
#include "qs_atom.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_hft.h"
#include "qs_notify.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_remote.h"
#include "qs_test_tools.h"
#include "qv_app.h"
#include "qv_handlers.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_startup.h"
#include "toolkit_test_util.h"

namespace {

constexpr unsigned kGrey = 0x808080, kWhite = 0xFFFFFF, kBlack = 0;

QVViewClass gPageViewClass{};

std::vector<std::string> *gPerformed;
int gConfirmAnswer;
std::vector<std::string> *gAsked;

std::string Label(LymObj action) {
  LymObj t = LymDictGetValue(action, QSAtomFromString("T"));
  return LymObjGetType(t) == LymTypeName ? QSAtomGetString(LymNameGetAtom(t)) : "?";
}
void QSCALL Perform(void *, LymObj action, QVDoc) { gPerformed->push_back(Label(action)); }
QSBool QSCALL Confirm(QVDoc, LymObj action, QSAtom, void *) {
  gAsked->push_back(Label(action));
  return gConfirmAnswer;
}

class PageViewDrawing : public ToolkitTest {
 protected:
  qstest::TempFolder folder{"qvpagedraw"};
  std::unique_ptr<qvtest::MemoryScreen> screen;
  QVDocRec doc{};
  QVView view = nullptr;
  QVPageView pv = nullptr;
  std::vector<std::string> performed, asked;
  std::unique_ptr<qstest::RemoteFile> remoteFile;
  std::vector<QSInt32> changes_;
  bool recording_ = false;

  void SetUp() override {
    ToolkitTest::SetUp();
    fake.answers["Alert.AlertBox"] = 1;
    QVAppLoadPreferences();
    PDContentRegister();
    PDStartup();
    gPageViewClass.name = "TestPageView";
    gPageViewClass.Draw = QVPageViewDraw;
    QVViewRegisterClass(&gPageViewClass);
    gPerformed = &performed;
    gAsked = &asked;
  }
  void TearDown() override {
    if (recording_) QSNotifierUnregister(QSNotifQVPageViewAfterChange, nullptr, (void *)OnChange, &changes_);
    QVPageViewDestroy(pv);
    if (view) QVViewDestroy(view);
    if (doc.pdDoc) PDDocRelease(doc.pdDoc);
    remoteFile.reset();
    PDPageCacheEnd();
    QVAppSetViewerTable(nullptr);
    PDShutdown();
    PDSetContentProcs(nullptr);
    screen.reset();
    ToolkitTest::TearDown();
  }
  // A view of the page view's class, width x height, on the screen.
  void MakeView(int width, int height) {
    screen = std::make_unique<qvtest::MemoryScreen>(fake, width, height);
    doc.defaultKind = 1;
    const QVLongRect frame{0, 0, width, height};
    view = QVViewNewByClassName("TestPageView", nullptr, &frame, nullptr);
    ASSERT_NE(view, nullptr);
    pv = QVPageViewNew(view, &doc);
    QVViewSetClientData(view, pv);
  }
  void OpenPath(const std::string &path) {
    QSPathName name = QSPathFromCString(path.c_str());
    QSErrorCode err = QSTry([&] { doc.pdDoc = PDDocOpen(name, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, name);
    ASSERT_EQ(err, 0u);
  }
  // Opens a one-page document of 100 x 100 points filled red.
  void OpenRedPage() {
    const std::string red = "1 0 0 rg 0 0 100 100 re f";
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    b.Add(4, "<< /Length " + std::to_string(red.size()) + " >>\nstream\n" + red + "\nendstream");
    OpenPath(folder.Write("red.pdf", b.Build()));
  }
  // Opens a document of count blank pages of 100 x 100 points.
  void OpenBlankPages(const std::string &name, int count) {
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < count; i++) {
      kids += std::to_string(4 + i) + " 0 R ";
      b.Add(4 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    }
    b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    OpenPath(folder.Write(name, b.Build()));
  }
  // The page view's after-change reports (their flags) from here to the
  // end of the test.
  std::vector<QSInt32> &RecordChanges() {
    QSNotifierRegister(QSNotifQVPageViewAfterChange, nullptr, (void *)OnChange, &changes_);
    recording_ = true;
    return changes_;
  }
  static void QSCALL OnChange(void *, QSInt32 flags, void *changes) {
    static_cast<std::vector<QSInt32> *>(changes)->push_back(flags);
  }
  // Shows page n at 100 % and paints the whole view.
  void Show(QSInt32 n) {
    QVPageViewSetPageNum(pv, n);
    QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne);
    Paint();
  }
  void Paint() {
    QSInt32 w = 0, h = 0;
    QVViewGetSize(view, &w, &h);
    const QSDevRect all{0, 0, (QSInt16)w, (QSInt16)h};
    QVViewPaint(view, &all);
  }
  // The page's rectangle on the screen (window pixels).
  QVLongRect PageOnScreen() {
    QSDevRect page;
    QVPageViewGetPageMargins(pv, &page, nullptr, nullptr, nullptr, nullptr);
    QVLongRect inView;
    QVPageViewDeviceRect(pv, &page, &inView);
    QSInt32 x = 0, y = 0;
    QVViewGetOrigin(view, &x, &y);
    return {inView.left - x, inView.top - y, inView.right - x, inView.bottom - y};
  }
  void MaybeSave(const std::string &name) {
    if (const char *dir = std::getenv("QS_KEEP_PICTURES")) screen->SavePng(std::string(dir) + "/" + name + ".png");
  }
};

// Pages of outside tools (text-free, since text is drawn elsewhere) at
// 100 % in a view larger than the page: the page sits centred in grey with
// a black frame and a two-pixel shadow, and its area matches pdftoppm.
TEST_F(PageViewDrawing, OnePageLandsOnTheScreenFramedAndMatchesPdftoppm) {
  for (const char *tool : {"gs", "img2pdf", "tiff2pdf", "tiffcp", "pdftoppm"}) QS_REQUIRE_TOOL(tool);
  std::string error;
  const std::vector<std::string> files = pagerender::MakeRenderFiles(folder.Path("tools"), &error);
  ASSERT_FALSE(files.empty()) << error;
  struct Case {
    const char *file;
    int slack;
    double share;
    int unmatched;
  } cases[] = {{"gs-vector.pdf", 8, 0.03, 30}, {"cairo-vector.pdf", 8, 0.03, 30}, {"img2pdf.pdf", 8, 0.04, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder.Path(std::string("tools/") + c.file);
    MakeView(400, 360);
    OpenPath(path);
    Show(0);
    const QVLongRect p = PageOnScreen();
    int width = 0, height = 0;
    pagerender::PageSize(doc.pdDoc, 0, 72, &width, &height);
    ASSERT_EQ(p.right - p.left, width);
    ASSERT_EQ(p.bottom - p.top, height);
    // Centred: the view is wider and taller than the page.
    EXPECT_EQ(p.left, (400 - width) / 2);
    EXPECT_EQ(p.top, (360 - height) / 2);
    struct Pixel {
      int x, y;
      unsigned rgb;
    } pixels[] = {
        {2, 2, kGrey},                        // background
        {p.left - 1, p.top + 10, kBlack},     // frame, left
        {p.left + 10, p.top - 1, kBlack},     // frame, top
        {p.right, p.top, kBlack},             // frame, top right corner
        {p.right + 1, p.top, kGrey},          // the shadow starts lower
        {p.right + 1, p.top + 1, kBlack},     // shadow, right
        {p.right + 2, p.bottom + 2, kBlack},  // shadow, bottom right
        {p.right + 3, p.bottom + 2, kGrey},   // beyond the shadow
        {p.left, p.bottom + 1, kGrey},        // the shadow starts further right
        {p.left + 1, p.bottom + 1, kBlack},   // shadow, bottom
        {p.left - 2, p.bottom + 2, kGrey},    // background below
    };
    for (const Pixel &px : pixels) {
      SCOPED_TRACE(std::to_string(px.x) + "," + std::to_string(px.y));
      EXPECT_EQ(screen->Pixel(px.x, px.y), px.rgb);
    }
    ASSERT_EQ(qstest::RunCommand("pdftoppm -cropbox -aa no -aaVector no -r 72 -f 1 -l 1 -singlefile " +
                                 qstest::ShellQuote(path) + " " + qstest::ShellQuote(folder.Path("ref"))),
              0);
    qstest::Raster ref;
    ASSERT_TRUE(qstest::ParsePpm(folder.Read("ref.ppm"), &ref));
    const qstest::Raster ours = screen->Crop(p.left, p.top, p.right, p.bottom);
    const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, c.slack);
    EXPECT_LE(d.share, c.share);
    EXPECT_LE(d.unmatched, c.unmatched);
    EXPECT_EQ(screen->DevicesOut(), 0);
    MaybeSave(std::string("pageview-") + c.file);
    QVPageViewDestroy(pv), pv = nullptr;
    QVViewDestroy(view), view = nullptr;
    PDDocRelease(doc.pdDoc), doc.pdDoc = nullptr;
  }
}

// An embedded document's page has no frame; while printing the page is
// drawn white.
TEST_F(PageViewDrawing, EmbeddedPagesHaveNoFrameAndPrintingDrawsThemBlank) {
  MakeView(300, 200);
  OpenRedPage();
  Show(0);
  QVLongRect p = PageOnScreen();
  EXPECT_EQ(p.left, 100);
  EXPECT_EQ(p.top, 50);
  EXPECT_EQ(screen->Pixel(150, 100), 0xFF0000u);
  EXPECT_EQ(screen->Pixel(99, 100), kBlack);

  QVAppBeginPrinting();
  Paint();
  QVAppEndPrinting();
  EXPECT_EQ(screen->Pixel(150, 100), kWhite);
  EXPECT_EQ(screen->Pixel(99, 100), kBlack);

  // Embedded: fit page without margins, 200 x 200 at (50, 0).
  QVAppDocProcs procs{};
  procs.isEmbedded = [](QVDoc) -> QSBool { return 1; };
  QVAppSetDocProcs(&procs);
  Show(0);
  p = PageOnScreen();
  EXPECT_EQ(p.left, 50);
  EXPECT_EQ(p.right, 250);
  EXPECT_EQ(screen->Pixel(150, 100), 0xFF0000u);
  EXPECT_EQ(screen->Pixel(49, 100), kGrey);
  EXPECT_EQ(screen->Pixel(251, 100), kGrey);
  QVAppSetDocProcs(nullptr);
}

// The page view as the toolkit runs it: an incremental view whose paint
// becomes drawing steps; the page is drawn on the window device and the
// device is given back when the page is done.
TEST_F(PageViewDrawing, AnIncrementalViewDrawsThePageInSteps) {
  qvtest::InstallRectRegions(fake);
  MakeView(200, 200);
  OpenRedPage();
  QVViewSetIncrementalDrawing(view, 1);
  Show(0);
  for (int i = 0; i < 20 && !QVViewIsDrawingIdle(); i++) RunIdle();
  EXPECT_TRUE(QVViewIsFullyDrawn(view));
  EXPECT_EQ(screen->Pixel(100, 100), 0xFF0000u);
  EXPECT_EQ(screen->Pixel(49, 100), kBlack);
  EXPECT_EQ(screen->Pixel(20, 20), kGrey);
  EXPECT_EQ(screen->DevicesOut(), 0);
}

// A clock that passes a second at every reading: each drawing step ends
// after one batch of the page's content.
QSUns32 gSteppingNow = 0;
QSUns32 QSCALL SteppingClock() { return gSteppingNow += 1000; }

// A page that takes many steps, its first one inside a paint and the rest
// in idle time, on a device that draws on the view's port of the moment as
// a window's does (the painter's port, then the view's own). Each step
// gives that port back before it ends: no step draws on the port of a
// paint that is over (the port the painter destroyed), and the page comes
// out as drawn in one go.
TEST_F(PageViewDrawing, NoStepKeepsThePortOfAPaintThatIsOver) {
  qvtest::InstallRectRegions(fake);
  std::string squares;
  for (int y = 0; y < 50; y++)
    for (int x = 0; x < 50; x++) {
      squares += (x + y) % 2 ? "0 0 1 rg " : "0 0.6 0 rg ";
      squares += std::to_string(4 * x) + " " + std::to_string(4 * y) + " 3 3 re f\n";
    }
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  b.Add(4, "<< /Length " + std::to_string(squares.size()) + " >>\nstream\n" + squares + "\nendstream");
  const std::string path = folder.Write("squares.pdf", b.Build());
  MakeView(240, 240);
  OpenPath(path);
  Show(0);
  const QVLongRect where = PageOnScreen();
  const qstest::Raster whole = screen->Crop(where.left, where.top, where.right, where.bottom);
  QVPageViewDestroy(pv), pv = nullptr;
  QVViewDestroy(view), view = nullptr;

  MakeView(240, 240);
  screen->LendViewPorts();
  QVViewSetIncrementalDrawing(view, 1);
  QVPageViewSetPageNum(pv, 0);
  QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne);
  const QSMillisecondProc clock = QSSetMillisecondProc(SteppingClock);
  // The platform's paint: a port on its context, installed around the
  // paint request and destroyed after it.
  const QSDevRect all{0, 0, 240, 240};
  QVPort painter = QVPortNewForContext(view, nullptr);
  qvtest::SetPortClip(painter, all);
  QVPort previous = QVViewSetExternalPort(view, painter);
  QVViewPaint(view, &all);
  EXPECT_EQ(screen->PortsLent(), 0) << "the window device keeps the painter's port";
  QVViewSetExternalPort(view, previous);
  QVPortDestroy(painter);
  EXPECT_FALSE(QVViewIsDrawingIdle()) << "the page took one step";
  int steps = 1, held = 0;
  for (; steps < 2000 && !QVViewIsDrawingIdle(); steps++) {
    RunIdle();
    held = std::max(held, screen->PortsLent());
  }
  QSSetMillisecondProc(clock);
  EXPECT_TRUE(QVViewIsDrawingIdle());
  EXPECT_GT(steps, 3);
  EXPECT_EQ(held, 0) << "a port was kept from one step to the next";
  EXPECT_EQ(screen->LentPortsDestroyed(), 0);
  EXPECT_EQ(screen->DevicesOut(), 0);
  const qstest::PageDifference d =
      qstest::ComparePages(whole, screen->Crop(where.left, where.top, where.right, where.bottom), 0, 0);
  EXPECT_EQ(d.largest, 0) << d.share;
  MaybeSave("steps");
}

// A hidden page is crossed out only while hidden pages are skipped: a red
// cross with a black edge over its crop box.
TEST_F(PageViewDrawing, HiddenPagesAreCrossedOutWhenSkipped) {
  MakeView(200, 200);
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Hid true >>");
  OpenPath(folder.Write("hidden.pdf", b.Build()));
  Show(0);
  EXPECT_EQ(screen->Pixel(100, 100), kWhite);
  QVAppSetPreference(qvpSkipHiddenPages, 1);
  Show(0);
  // Width 4 in black under width 2 in red, inset 6 from the corners.
  EXPECT_EQ(screen->Pixel(100, 100), 0xFF0000u);
  EXPECT_EQ(screen->Pixel(70, 70), 0xFF0000u);
  EXPECT_EQ(screen->Pixel(130, 70), 0xFF0000u);
  EXPECT_EQ(screen->Pixel(100, 80), kWhite);
  EXPECT_EQ(screen->Pixel(52, 52), kWhite);
  MaybeSave("hidden");
}

// Two columns with the first page alone: the slot before page 0 and the
// room below the grid are background, every visible page is drawn in its
// cell, against the gutter with a 5-pixel margin.
TEST_F(PageViewDrawing, AGridDrawsEveryVisiblePageInItsCell) {
  MakeView(400, 300);
  const std::string red = "1 0 0 rg 0 0 100 100 re f";
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>");
  b.Add(3, "<< /Length " + std::to_string(red.size()) + " >>\nstream\n" + red + "\nendstream");
  for (int i = 4; i <= 6; i++) b.Add(i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 3 0 R >>");
  OpenPath(folder.Write("grid.pdf", b.Build()));
  QVPageViewSetLayoutMode(pv, QVLayoutTwoColumnsFirstAlone);
  Show(0);
  struct Pixel {
    int x, y;
    unsigned rgb;
  } pixels[] = {
      {100, 50, kGrey},       // the empty slot before page 0
      {250, 50, 0xFF0000u},   // page 0, right column
      {204, 50, kBlack},      // its frame, 5 pixels into the cell
      {150, 160, 0xFF0000u},  // page 1, left column against the gutter
      {196, 160, kBlack},     // its frame and shadow on the gutter side
      {250, 160, 0xFF0000u},  // page 2
      {100, 250, kGrey},      // below the grid
  };
  for (const Pixel &px : pixels) {
    SCOPED_TRACE(std::to_string(px.x) + "," + std::to_string(px.y));
    EXPECT_EQ(screen->Pixel(px.x, px.y), px.rgb);
  }
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
  EXPECT_EQ(screen->DevicesOut(), 0);
  MaybeSave("grid");
}

// Going to a page and back runs each page's close and open actions once;
// a Launch among them asks the confirmation, which refuses by default.
TEST_F(PageViewDrawing, PageActionsRunOnceEachAndLaunchIsLeftToItsHandler) {
  QVActionHandlerProcsRec procs{};
  procs.size = sizeof procs;
  procs.Perform = Perform;
  for (const char *type : {"GoTo", "Launch"}) QVAppRegisterActionHandler(&procs, nullptr, type, type);
  MakeView(300, 300);
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /AA << "
        "/O << /S /GoTo /D [3 0 R /Fit] /T /open0 >> /C << /S /GoTo /D [3 0 R /Fit] /T /close0 >> >> >>");
  b.Add(4,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /AA << "
        "/O << /S /Launch /F (calc.exe) /T /launch1 >> /C << /S /GoTo /D [4 0 R /Fit] /T /close1 >> >> >>");
  OpenPath(folder.Write("actions.pdf", b.Build()));
  Show(0);
  Paint();
  EXPECT_EQ(performed, (std::vector<std::string>{"open0"}));
  Show(1);
  Paint();
  EXPECT_EQ(performed, (std::vector<std::string>{"open0", "close0", "launch1"}));
  Show(0);
  EXPECT_EQ(performed, (std::vector<std::string>{"open0", "close0", "launch1", "close1", "open0"}));
  // A Launch is left to its handler (the built-in one hands it to the
  // shell's launch procedure, which asks): the core does not ask again.
  QVAppSetActionConfirmProc(Confirm, nullptr);
  gConfirmAnswer = 0;
  Show(1);
  EXPECT_EQ(performed.back(), "launch1");
  EXPECT_EQ(asked, std::vector<std::string>{});

  // Opened with Ctrl and Shift held: the document's actions are ignored.
  doc.ignoreViewerPrefs = 1;
  const size_t before = performed.size();
  Show(0);
  Show(1);
  EXPECT_EQ(performed.size(), before);
}

// Pushes what the file was asked for, except the bytes of the spans.
void PushAskedExcept(qstest::RemoteFile &remote, size_t from, const std::vector<std::pair<size_t, size_t>> &spans) {
  const std::string &bytes = remote.content();
  for (size_t i = from; i < remote.asked().size(); i++) {
    size_t start = (size_t)remote.asked()[i].first, end = std::min(bytes.size(), start + remote.asked()[i].second);
    for (size_t at = start; at < end;) {
      size_t stop = end;
      bool held = false;
      for (auto [s, e] : spans) {
        if (at >= s && at < e) held = true, stop = std::min(stop, e);
        if (at < s) stop = std::min(stop, s);
      }
      if (!held) QSFilePushData(remote.file(), bytes.data() + at, (QSInt32)at, (QSInt32)(stop - at));
      at = stop;
    }
  }
}

// The inside of the first stream after the marker, away from its ends by
// more than a reader takes in one go around the objects next to it.
std::pair<size_t, size_t> StreamInside(const std::string &bytes, const std::string &marker) {
  size_t at = bytes.find(marker);
  size_t start = at == std::string::npos ? at : bytes.find("stream", at);
  size_t end = start == std::string::npos ? start : bytes.find("endstream", start);
  if (end == std::string::npos || end - start < 8192) return {0, 0};
  return {start + 4096, end - 4096};
}

// A page whose images arrive only later, drawn in steps while the file
// arrives: steps that meet missing data end without a report and are taken
// up again once the data came; the images are drawn one by one, each with
// what lies over it, and the finished page equals the one drawn from the
// whole file.
TEST_F(PageViewDrawing, ProgressivePassesSurviveDataNotYetThere) {
  QS_REQUIRE_TOOL("qpdf");
  // The bitmaps of offscreen drawings, with nothing kept in the cache.
  ASSERT_TRUE(PDPageCacheStart(-1, 8 * QSFixedOne, 0, nullptr, 0));
  // Samples that do not compress: the image stays large either way.
  std::string samples;
  QSUns32 seed = 7;
  for (int i = 0; i < 120 * 100 * 3; i++) {
    seed = seed * 1103515245u + 12345u;
    samples += (char)(seed >> 24);
  }
  // The image stored as it is, and Flate-compressed.
  for (const char *compress : {"n", "y"}) {
    SCOPED_TRACE(compress);
    const std::string content =
        "0.9 0.9 0.2 rg 0 0 300 300 re f q 200 0 0 150 40 60 cm /Im0 Do Q 0 0 1 rg 20 20 60 30 re f "
        "q 80 0 0 70 190 180 cm /Im0 Do Q 1 0 0 rg 200 150 60 50 re f";
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [6 0 R 3 0 R] /Count 2 >>");
    b.Add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R "
          "/Resources << /XObject << /Im0 4 0 R >> >> >>");
    b.Add(4,
          "<< /Type /XObject /Subtype /Image /Width 120 /Height 100 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
          "/Length " +
              std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream");
    b.Add(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.Add(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    const std::string plain = folder.Write("plain.pdf", b.Build()), path = folder.Path("slow.pdf");
    const int status =
        qstest::RunCommand("qpdf --linearize --object-streams=disable --compress-streams=" + std::string(compress) +
                           " " + qstest::ShellQuote(plain) + " " + qstest::ShellQuote(path));
    ASSERT_TRUE(status == 0 || status == 3) << status;
    const std::string bytes = qstest::ReadWholeFile(path);
    const std::vector<std::pair<size_t, size_t>> held = {StreamInside(bytes, "/Subtype /Image")};
    for (auto [s, e] : held) ASSERT_LT(s, e);

    MakeView(360, 360);
    OpenPath(path);
    Show(1);
    const QVLongRect where = PageOnScreen();
    const qstest::Raster whole = screen->Crop(where.left, where.top, where.right, where.bottom);
    QVPageViewDestroy(pv), pv = nullptr;
    QVViewDestroy(view), view = nullptr;
    PDDocRelease(doc.pdDoc), doc.pdDoc = nullptr;

    // Kept by the fixture: the document goes first.
    remoteFile = std::make_unique<qstest::RemoteFile>();
    qstest::RemoteFile &remote = *remoteFile;
    ASSERT_TRUE(remote.Load(bytes));
    ASSERT_EQ(remote.Deliver([&] { return QSTry([&] { doc.pdDoc = PDDocOpenFromFile(remote.file(), nullptr, 0); }); }),
              0u);
    // Reads of bytes still to come raise, as the viewer has them do.
    QSFileSetWaitFlag(remote.file(), 1);
    doc.loadState = 1;
    // What making page 1 current reads arrives, the image's samples not.
    const size_t openAsked = remote.asked().size();
    QSErrorCode err = QSErrFileNotYet;
    for (int tries = 0; err == QSErrFileNotYet && tries < 20; tries++) {
      err = QSTry([&] {
        PDPage page = PDDocAcquirePage(doc.pdDoc, 1);
        auto release = QSScopeExit([&] { PDPageRelease(page); });
        QSFixedMatrix m;
        PDPageGetFlippedMatrix(page, &m);
      });
      PushAskedExcept(remote, openAsked, held);
    }
    ASSERT_EQ(err, 0u);
    MakeView(360, 360);
    static int openReports;
    openReports = 0;
    QVAppDocProcs procs{};
    procs.reportOpenErrors = [](QVDoc) { openReports++; };
    QVAppSetDocProcs(&procs);
    QVPageViewSetPageNum(pv, 1);
    QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne);
    ASSERT_EQ(PageOnScreen().left, where.left);
    QVLongRect all;
    QVViewGetBounds(view, &all);
    // Nothing more arrives for a while: each step ends undone.
    QSBool done = 0;
    int steps = 0;
    for (QSInt32 state = 1; steps < 3; state = 2, steps++) EXPECT_FALSE(QVPageViewDraw(view, &all, state));
    EXPECT_EQ(screen->DevicesOut(), 1);
    // Then everything asked for comes.
    for (; !done && steps < 100; steps++) {
      remote.PushAsked();
      done = QVPageViewDraw(view, &all, 2);
    }
    EXPECT_TRUE(done);
    // The errors of the open are shown once the page is up, not before.
    EXPECT_EQ(openReports, 1);
    QVAppSetDocProcs(nullptr);
    EXPECT_EQ(fake.CallsTo("Alert.AlertBox"), std::vector<std::string>{});
    const qstest::Raster drawn = screen->Crop(where.left, where.top, where.right, where.bottom);
    const qstest::PageDifference d = qstest::ComparePages(whole, drawn, 0, 0);
    EXPECT_EQ(d.largest, 0) << d.share;
    EXPECT_EQ(screen->DevicesOut(), 0);
    MaybeSave(std::string("progressive-") + compress);
    QVPageViewDestroy(pv), pv = nullptr;
    QVViewDestroy(view), view = nullptr;
    PDDocRelease(doc.pdDoc), doc.pdDoc = nullptr;
    remoteFile.reset();
    doc.loadState = 0;
  }
}

QSInt32 gPrefetchAnswer;
QSBool QSCALL PrefetchPage(QVPageView pageView, PDDoc *doc, QSInt32 *pageNum, QSFixed *zoom) {
  *doc = QVPageViewGetQVDoc(pageView)->pdDoc;
  *pageNum = gPrefetchAnswer;
  *zoom = QVPageViewGetZoom(pageView);
  return gPrefetchAnswer >= 0;
}

// The page rendered ahead is the next one, unless a replacement of slot
// 234 of the viewer's table chooses another (or none).
TEST_F(PageViewDrawing, TheReplacedSlotDecidesWhatIsRenderedAhead) {
  ASSERT_TRUE(PDPageCacheStart(-1, 8 * QSFixedOne, 0, nullptr, 1));
  MakeView(200, 200);
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  const std::string fill = "0.5 g 10 10 50 50 re f";
  b.Add(3, "<< /Length " + std::to_string(fill.size()) + " >>\nstream\n" + fill + "\nendstream");
  for (int i = 0; i < 4; i++) {
    kids += std::to_string(4 + i) + " 0 R ";
    b.Add(4 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 3 0 R >>");
  }
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
  OpenPath(folder.Write("four.pdf", b.Build()));
  auto prerendered = [&](QSInt32 page) {
    for (int i = 0; i < 50 && PDPageCacheHasWork(); i++) PDPageCachePrerender(nullptr, nullptr);
    return PDPageCacheLookup(doc.pdDoc, page, QSFixedOne) != 0;
  };
  Show(0);
  EXPECT_TRUE(prerendered(1));
  EXPECT_FALSE(prerendered(3));

  HFT table = HFTNew(nullptr, 249);
  HFTReplaceEntry(table, 234, (HFTEntry)PrefetchPage, 0);
  QVAppSetViewerTable(table);
  PDPageCacheEmpty();
  gPrefetchAnswer = 3;
  Show(0);
  EXPECT_TRUE(prerendered(3));
  EXPECT_FALSE(prerendered(1));
  QVAppSetViewerTable(nullptr);
  HFTDestroy(table);
}

// The first page of a linearized file made by outside tools, made current
// before its bytes came: the page view never takes the stand-in size of a
// page whose boxes are still to come, and has the real size once they came.
TEST_F(PageViewDrawing, AFirstPageWhoseBytesComeLaterGetsItsOwnSize) {
  for (const char *tool : {"qpdf", "gs", "img2pdf", "tiff2pdf", "tiffcp"}) QS_REQUIRE_TOOL(tool);
  std::string error;
  const std::vector<std::string> files = pagerender::MakeRenderFiles(folder.Path("tools"), &error);
  ASSERT_FALSE(files.empty()) << error;
  int n = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const std::string lin = folder.Path("lin-" + std::to_string(n++) + ".pdf");
    const int status = qstest::RunCommand("qpdf --linearize --object-streams=disable " + qstest::ShellQuote(file) +
                                          " " + qstest::ShellQuote(lin));
    ASSERT_TRUE(status == 0 || status == 3) << status;
    PDDoc whole = nullptr;
    ASSERT_EQ(pagerender::OpenFile(lin, false, &whole), 0u);
    QSFixed wantW = 0, wantH = 0;
    PDPage wholePage = PDDocAcquirePage(whole, 0);
    PDPageGetSize(wholePage, &wantW, &wantH);
    PDPageRelease(wholePage);
    PDDocRelease(whole);

    remoteFile = std::make_unique<qstest::RemoteFile>();
    qstest::RemoteFile &remote = *remoteFile;
    ASSERT_TRUE(remote.Load(qstest::ReadWholeFile(lin)));
    ASSERT_EQ(remote.Deliver([&] { return QSTry([&] { doc.pdDoc = PDDocOpenFromFile(remote.file(), nullptr, 0); }); }),
              0u);
    QSFileSetWaitFlag(remote.file(), 1);
    doc.loadState = 1;
    MakeView(300, 300);
    // Made current before anything more came: either not made current, or
    // at its own size.
    const QSErrorCode first = QSTry([&] { QVPageViewSetPageNum(pv, 0); });
    EXPECT_TRUE(first == 0 || first == QSErrFileNotYet) << std::hex << first;
    if (QVPageViewGetPage(pv)) {
      QSFixed w = 0, h = 0;
      PDPageGetSize(QVPageViewGetPage(pv), &w, &h);
      EXPECT_EQ(w, wantW);
      EXPECT_EQ(h, wantH);
    }
    ASSERT_EQ(remote.Deliver([&] { return QSTry([&] { QVPageViewSetPageNum(pv, 0); }); }), 0u);
    QSFixed w = 0, h = 0;
    PDPageGetSize(QVPageViewGetPage(pv), &w, &h);
    EXPECT_EQ(w, wantW);
    EXPECT_EQ(h, wantH);
    // Once the whole file is there, the boxes that were still to come are
    // read again: the page is no longer taken for one with a bad box.
    const std::string &bytes = remote.content();
    QSFilePushData(remote.file(), bytes.data(), 0, (QSInt32)bytes.size());
    PDPage again = PDDocAcquirePage(doc.pdDoc, 0);
    EXPECT_EQ(PDPageGetFlags(again) & PDPageBadBox, 0u);
    PDPageRelease(again);
    QVPageViewDestroy(pv), pv = nullptr;
    QVViewDestroy(view), view = nullptr;
    PDDocRelease(doc.pdDoc), doc.pdDoc = nullptr;
    remoteFile.reset();
    doc.loadState = 0;
  }
}

struct DrawProcRecord {
  std::string name;
  QSInt32 page;
  QSDevRect rect;
};
std::vector<DrawProcRecord> *gDrawProcRuns;
void QSCALL RecordDrawProc(QVPageView pageView, QSDevRect *rect, void *clientData) {
  gDrawProcRuns->push_back({static_cast<const char *>(clientData), QVPageViewGetPageNum(pageView), *rect});
}
void QSCALL NeverRegistered(QVPageView, QSDevRect *, void *) {}
void QSCALL OtherDrawProc(QVPageView pageView, QSDevRect *rect, void *) {
  gDrawProcRuns->push_back({"other", QVPageViewGetPageNum(pageView), *rect});
}

// Draw procedures run in the order registered over every page drawn, not
// over the quick frames of a grid, with the device rectangle drawn, then
// the selection's highlight; outside drawing the rectangle is all of device
// space.
TEST_F(PageViewDrawing, DrawProceduresRunOverEachDrawnPageInTheirOrder) {
  std::vector<DrawProcRecord> runs;
  gDrawProcRuns = &runs;
  QVAppDocProcs procs{};
  procs.highlightSelection = [](QVDoc) { gDrawProcRuns->push_back({"highlight", -1, {}}); };
  QVAppSetDocProcs(&procs);
  QVPageViewRegisterDrawProc(RecordDrawProc, (void *)"first");
  QVPageViewRegisterDrawProc(OtherDrawProc, nullptr);
  QVPageViewRegisterDrawProc(RecordDrawProc, (void *)"second");
  MakeView(300, 200);
  OpenRedPage();
  Show(0);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].name, "first");
  EXPECT_EQ(runs[1].name, "other");
  EXPECT_EQ(runs[2].name, "second");
  EXPECT_EQ(runs[3].name, "highlight");
  // The page sits at (100, 50): the view's rectangle in device space.
  const QSDevRect r = runs[0].rect;
  EXPECT_EQ(r.left, -100);
  EXPECT_EQ(r.top, -50);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 150);
  QSDevRect outside;
  QVPageViewGetDrawRect(pv, &outside);
  EXPECT_EQ(outside.left, -32768);
  EXPECT_EQ(outside.bottom, 32767);

  // Unregistering takes the first entry of the procedure; an unknown one
  // changes nothing.
  QVPageViewUnregisterDrawProc(RecordDrawProc);
  QVPageViewUnregisterDrawProc(NeverRegistered);
  runs.clear();
  Paint();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].name, "other");
  EXPECT_EQ(runs[1].name, "second");

  // While printing the pages are blank and nothing is drawn over them.
  runs.clear();
  QVAppBeginPrinting();
  Paint();
  QVAppEndPrinting();
  EXPECT_TRUE(runs.empty());
  QVAppSetDocProcs(nullptr);
}

TEST_F(PageViewDrawing, DrawProceduresRunOncePerPageOfAGrid) {
  std::vector<DrawProcRecord> runs;
  gDrawProcRuns = &runs;
  QVPageViewRegisterDrawProc(RecordDrawProc, (void *)"grid");
  MakeView(400, 300);
  OpenBlankPages("grid3.pdf", 3);
  QVPageViewSetLayoutMode(pv, QVLayoutTwoColumnsFirstAlone);
  Show(0);
  std::vector<QSInt32> pages;
  for (const DrawProcRecord &run : runs) pages.push_back(run.page);
  EXPECT_EQ(pages, (std::vector<QSInt32>{0, 1, 2}));
}

// Zooms inside an open operation collect their bits; while it is open the
// page view draws nothing, and its end sends one report with every bit, to
// the platform and as the after-change notification, and draws what was
// held back. A scroll outside an operation reports at once.
TEST_F(PageViewDrawing, ReportsOfAnOperationGoOutOnceAtItsEndAndItsDrawingWaits) {
  std::vector<QSInt32> &changes = RecordChanges();
  MakeView(200, 200);
  OpenRedPage();
  QVPageViewSetPageNum(pv, 0);
  const QSUns32 before = screen->Pixel(100, 100);
  ASSERT_NE(before, 0xFF0000u);
  QVPageViewBeginOperation(pv);
  QVPageViewZoomTo(pv, QVZoomNoVary, 4 * QSFixedOne);
  QVPageViewZoomTo(pv, QVZoomNoVary, 3 * QSFixedOne);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(QVPageViewGetChangeFlags(pv) & QVPageViewChangedZoom, QVPageViewChangedZoom);
  EXPECT_EQ(QVGetDrawingHoldCount(), 1);
  Paint();
  EXPECT_EQ(screen->Pixel(100, 100), before);
  EXPECT_TRUE(changes.empty());
  QVPageViewEndOperation(pv);
  EXPECT_EQ(QVGetDrawingHoldCount(), 0);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0] & QVPageViewChangedZoom, QVPageViewChangedZoom);
  EXPECT_EQ(QVPageViewGetChangeFlags(pv), 0);
  EXPECT_EQ(fake.CallsTo("PageView.PageViewChanged").size(), 1u);
  Paint();
  EXPECT_EQ(screen->Pixel(100, 100), 0xFF0000u);
  EXPECT_EQ(changes.size(), 1u);
  // An end that was never begun gives back no one else's hold.
  QVSuspendDrawing();
  QVPageViewEndOperation(pv);
  EXPECT_EQ(QVGetDrawingHoldCount(), 1);
  QVResumeDrawing(nullptr);
  QVResumeDrawing(nullptr);
  EXPECT_EQ(QVGetDrawingHoldCount(), 0);
  // 300 x 300 in a 200 x 200 view: scrolling moves it.
  QVPageViewScrollViewTo(pv, 40, 40);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1], QVPageViewChangedScroll);
  // Held by a tool, sent when released.
  QVPageViewHoldChanges(pv);
  QVPageViewReleaseChanges(pv);
  EXPECT_EQ(changes.size(), 2u);
}

// A page view belongs to its document: updating every document's views
// redraws it, and the document under the mouse is found through it.
TEST_F(PageViewDrawing, DocumentsKnowTheirPageViewWhileItLives) {
  static QVViewClass pageClass{};
  pageClass.name = "QVPageView";
  pageClass.Draw = QVPageViewDraw;
  QVViewRegisterClass(&pageClass);
  screen = std::make_unique<qvtest::MemoryScreen>(fake, 200, 200);
  doc.defaultKind = 1;
  const QVLongRect frame{0, 0, 200, 200};
  view = QVViewNewByClassName("QVPageView", nullptr, &frame, nullptr);
  ASSERT_NE(view, nullptr);
  pv = QVPageViewNew(view, &doc);
  QVViewSetClientData(view, pv);
  OpenRedPage();
  QVAppAddDoc(&doc);
  Show(0);
  fake.calls.clear();
  QVAppUpdateAllDocViews();
  EXPECT_EQ(fake.CallsTo("View.InvalidateAll").size(), 1u);
  // Activated, its page view draws first.
  QVAppRegisterDocNotifications();
  QSNotifyQVDocAfterActivate(&doc);
  QVAppUnregisterDocNotifications();
  EXPECT_EQ(QVViewGetDrawingPriority(view), 12);

  QSInt32 kind = -1;
  fake.answers["View.GetViewUnderMouse"] = reinterpret_cast<std::intptr_t>(view);
  EXPECT_EQ(QVAppGetFocusDocInfo(&kind), &doc);
  EXPECT_EQ(kind, 3);
  fake.answers["View.GetViewUnderMouse"] = 0;
  EXPECT_EQ(QVAppGetFocusDocInfo(&kind), nullptr);
  EXPECT_EQ(kind, 0);

  QVPageViewDestroy(pv), pv = nullptr;
  EXPECT_EQ(doc.pageView, nullptr);
  fake.calls.clear();
  QVAppUpdateAllDocViews();  // no page view: nothing to redraw
  EXPECT_TRUE(fake.CallsTo("View.Invalidate").empty());
  QVAppRemoveDoc(&doc);
}

// In a column of pages the page with the largest visible part becomes
// current when the view scrolls (the earlier one on a tie); while the file
// still arrives that waits until the view is drawn.
TEST_F(PageViewDrawing, ScrollingAColumnMakesTheMostVisiblePageCurrent) {
  std::vector<QSInt32> &changes = RecordChanges();
  MakeView(200, 150);
  OpenBlankPages("column.pdf", 4);
  QVPageViewSetLayoutMode(pv, QVLayoutOneColumn);
  Show(0);
  // Cells of 110 pixels: at 200 page 2 shows 110 rows, its neighbours 20.
  changes.clear();
  QVPageViewScrollViewTo(pv, 0, 200);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), QVPageViewChangedScroll | QVPageViewChangedPage);
  // At 145 pages 1 and 2 show 75 rows each.
  QVPageViewScrollViewTo(pv, 0, 145);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);

  doc.loadState = 1;
  changes.clear();
  QVPageViewScrollViewTo(pv, 0, 200);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], QVPageViewChangedScroll);
  Paint();
  for (int i = 0; i < 5 && QVPageViewGetPageNum(pv) != 2; i++) RunIdle();
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), QVPageViewChangedPage);
  doc.loadState = 0;
}

}  // namespace

namespace {

std::vector<std::string> gTransitions;
LymObj gPendingTransition, gDefaultTransition;
bool gFullScreenOn, gTransitionsOn, gDisableFullscreen;

QSAtom QSCALL AnyTransType(QVTransHandler) { return QSAtomFromString("Unknown"); }
void QSCALL RecordTransition(QVTransHandler, LymObj transition, void *, void *, QSFixed) {
  gTransitions.push_back(QSAtomGetString(PDTransGetSubtype(transition)));
}

// Offscreen ports draw onto the screen's picture as well.
GPort *QSCALL OffscreenDevice(QVPort) { return qvtest::FakePlatform::Current()->viewKinds[0].AcquireDevice(nullptr); }
void QSCALL ReleaseOffscreenDevice(QVPort, GPort *device) {
  qvtest::FakePlatform::Current()->viewKinds[0].ReleaseDevice(nullptr, device);
}

QVAppBuiltInProcs FullScreenBuiltIns() {
  QVAppBuiltInProcs p{};
  p.size = sizeof p;
  p.isFullScreen = []() -> QSBool { return gFullScreenOn; };
  p.transitionsOn = []() -> QSBool { return gTransitionsOn; };
  p.getFullScreenTransition = [] { return gDefaultTransition; };
  p.takePendingTransition = [] {
    LymObj taken = gPendingTransition;
    gPendingTransition = LymObj{};
    return taken;
  };
  return p;
}

}  // namespace

// The transition of a page: a one-shot one of full-screen mode first (even
// on the page shown last), then the page's own, then in full screen the
// default one unless the document disables full screen; none when the
// document was opened ignoring its own viewing rules.
TEST_F(PageViewDrawing, TransitionsComeFromFullScreenModeThenThePage) {
  static QVTransHandlerRec handler{};
  handler.size = sizeof handler;
  handler.GetType = AnyTransType;
  handler.Perform = RecordTransition;
  QVAppRegisterTransHandler(&handler);
  QVAppBuiltInProcs builtIns = FullScreenBuiltIns();
  QVAppSetBuiltInProcs(&builtIns);
  QVAppDocProcs procs{};
  procs.getViewerPref = [](QVDoc, QSAtom key) -> QSBool {
    return gDisableFullscreen && std::string(QSAtomGetString(key)) == "DisableFullscreen";
  };
  QVAppSetDocProcs(&procs);
  gTransitions.clear();
  gFullScreenOn = gTransitionsOn = gDisableFullscreen = false;
  MakeView(300, 300);
  fake.port.AcquireDevice = OffscreenDevice;
  fake.port.ReleaseDevice = ReleaseOffscreenDevice;
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Trans << /S /Split >> >>");
  b.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  OpenPath(folder.Write("trans.pdf", b.Build()));
  LymDoc lym = PDDocGetLymDoc(doc.pdDoc);
  gDefaultTransition = PDTransNew(lym, QSAtomFromString("Dissolve"), QSFixedOne);
  using Strings = std::vector<std::string>;

  Show(0);
  EXPECT_EQ(gTransitions, Strings{});
  Show(1);
  EXPECT_EQ(gTransitions, Strings{"Split"});
  Paint();  // the page shown last: no transition
  EXPECT_EQ(gTransitions, Strings{"Split"});
  gPendingTransition = PDTransNew(lym, QSAtomFromString("Wipe"), QSFixedOne);
  Paint();  // a one-shot transition runs even so, once
  Paint();
  EXPECT_EQ(gTransitions, (Strings{"Split", "Wipe"}));

  gFullScreenOn = true;
  Show(2);  // the default one is off
  gTransitionsOn = true;
  Show(0);
  Show(1);  // the page's own wins
  EXPECT_EQ(gTransitions, (Strings{"Split", "Wipe", "Dissolve", "Split"}));
  gDisableFullscreen = true;
  Show(2);
  EXPECT_EQ(gTransitions.size(), 4u);
  QVColor background = QVPageViewBackgroundColor(pv);
  EXPECT_EQ(background.value[0], 0);
  EXPECT_EQ(screen->Pixel(10, 10), kBlack);

  // Ignoring the document's viewing rules: nothing, and the one-shot
  // transition is used up all the same.
  gDisableFullscreen = false;
  doc.ignoreViewerPrefs = 1;
  gPendingTransition = PDTransNew(lym, QSAtomFromString("Wipe"), QSFixedOne);
  Show(0);
  EXPECT_EQ(gTransitions.size(), 4u);
  EXPECT_EQ(LymObjGetType(gPendingTransition), LymTypeNull);
  QVAppSetDocProcs(nullptr);
  QVAppSetBuiltInProcs(nullptr);
}

// While a zoom rectangle is dragged a page that could not be drawn to the
// end runs the draw procedures too (without the selection's highlight), so
// that the outline stays on the screen.
TEST_F(PageViewDrawing, AnUnfinishedPageKeepsTheZoomRectangleOutline) {
  std::vector<DrawProcRecord> runs;
  gDrawProcRuns = &runs;
  QVAppDocProcs procs{};
  procs.highlightSelection = [](QVDoc) { gDrawProcRuns->push_back({"highlight", -1, {}}); };
  QVAppSetDocProcs(&procs);
  QVPageViewRegisterDrawProc(RecordDrawProc, (void *)"outline");
  MakeView(200, 200);
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  b.Add(4, "42");  // contents that are no stream: the page never finishes
  OpenPath(folder.Write("unfinished.pdf", b.Build()));
  Show(0);
  EXPECT_TRUE(runs.empty());
  pv->zoomRectTracking = 1;
  Paint();
  EXPECT_EQ(runs.size(), 1u);
  for (const DrawProcRecord &r : runs) EXPECT_EQ(r.name, "outline");
  pv->zoomRectTracking = 0;
  QVPageViewUnregisterDrawProc(RecordDrawProc);
  QVAppSetDocProcs(nullptr);
}
