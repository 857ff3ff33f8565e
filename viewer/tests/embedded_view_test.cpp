// Embedded page drawing into the fake platform's memory screen: a page with
// an offset crop box at the four rotations, in targets of its proportions
// and stretched, beside pdftoppm's drawing scaled to the same size; the
// "QVEmbeddedView" class drawing its current page in idle steps; and the
// core's text and external views.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "doc_priv.h"
#include "memory_screen.h"
#include "pageview_priv.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_page_cache.h"
#include "pd_services.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"
#include "qv_embedded.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_sys.h"
#include "qv_text_edit.h"
#include "qv_toolbar.h"
#include "qv_app.h"
#include "toolkit_test_util.h"

namespace {

QVViewClass gPlainClass{};

class EmbeddedPageView : public ToolkitTest {
 protected:
  qstest::TempFolder folder{"qvembedded"};
  std::unique_ptr<qvtest::MemoryScreen> screen;
  QVDocRec doc{};
  QVView view = nullptr;

  void SetUp() override {
    ToolkitTest::SetUp();
    QVAppLoadPreferences();
    PDContentRegister();
    PDStartup();
    gPlainClass.name = "TestPlainView";
    QVViewRegisterClass(&gPlainClass);
    QVEmbeddedViewRegisterClass();
    QVTextEditRegisterClass();
    QVExternalViewRegisterClass();
  }
  void TearDown() override {
    if (view) QVViewDestroy(view);
    if (doc.pdDoc) PDDocRelease(doc.pdDoc);
    PDPageCacheEnd();
    PDShutdown();
    PDSetContentProcs(nullptr);
    screen.reset();
    ToolkitTest::TearDown();
  }
  // A page of 200 x 100 points cropped to (20 10 180 90): red top left, blue
  // bottom right, a green square at the crop box's bottom-left corner and a
  // black bar along its top, turned by the rotation.
  std::string WritePage(int rotate) {
    const std::string ink =
        "1 0 0 rg 20 50 80 40 re f 0 0 1 rg 100 10 80 40 re f 0 1 0 rg 20 10 20 20 re f "
        "0 g 20 84 160 6 re f 1 1 0 rg 0 0 200 10 re f";
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /CropBox [20 10 180 90] /Rotate " +
                 std::to_string(rotate) + " /Contents 4 0 R >>");
    b.Add(4, "<< /Length " + std::to_string(ink.size()) + " >>\nstream\n" + ink + "\nendstream");
    return folder.Write("page" + std::to_string(rotate) + ".pdf", b.Build());
  }
  void Open(const std::string &path) {
    if (doc.pdDoc) PDDocRelease(doc.pdDoc), doc.pdDoc = nullptr;
    QSPathName name = QSPathFromCString(path.c_str());
    QSErrorCode err = QSTry([&] { doc.pdDoc = PDDocOpen(name, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, name);
    ASSERT_EQ(err, 0u);
  }
  // pdftoppm scales the page before turning it.
  qstest::Raster Reference(const std::string &path, int width, int height, bool turned = false) {
    const std::string out = folder.Path("ref");
    if (turned) std::swap(width, height);
    EXPECT_EQ(qstest::RunCommand("pdftoppm -cropbox -aa no -aaVector no -scale-to-x " + std::to_string(width) +
                                 " -scale-to-y " + std::to_string(height) + " -singlefile " + qstest::ShellQuote(path) +
                                 " " + qstest::ShellQuote(out)),
              0);
    qstest::Raster ref;
    EXPECT_TRUE(qstest::ParsePpm(folder.Read("ref.ppm"), &ref));
    return ref;
  }
  // pdftoppm does not stretch turned pages as they look: the unturned page
  // stretched, then turned clockwise here.
  qstest::Raster TurnedReference(int rotate, int width, int height) {
    const bool turned = rotate % 180 != 0;
    const qstest::Raster flat = Reference(WritePage(0), turned ? height : width, turned ? width : height);
    qstest::Raster out;
    out.width = width;
    out.height = height;
    out.rgb.resize(flat.rgb.size());
    if (flat.width != (turned ? height : width) || flat.height != (turned ? width : height)) return out;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        const uint8_t *from = rotate == 90    ? flat.at(y, flat.height - 1 - x)
                              : rotate == 180 ? flat.at(flat.width - 1 - x, flat.height - 1 - y)
                              : rotate == 270 ? flat.at(flat.width - 1 - y, x)
                                              : flat.at(x, y);
        std::copy(from, from + 3, out.rgb.begin() + 3 * (y * width + x));
      }
    return out;
  }
};

// Every rotation, in a target of the page's proportions and in a stretched
// one, at an offset in the view: the page fills the target exactly as
// pdftoppm draws it at that size, and nothing lands outside the target.
TEST_F(EmbeddedPageView, PagesLandInTheirTargetAtEveryRotationAsPdftoppmDrawsThem) {
  QS_REQUIRE_TOOL("pdftoppm");
  screen = std::make_unique<qvtest::MemoryScreen>(fake, 400, 400);
  const QVLongRect frame{0, 0, 400, 400};
  view = QVViewNewByClassName("TestPlainView", nullptr, &frame, nullptr);
  ASSERT_NE(view, nullptr);
  for (int rotate : {0, 90, 180, 270}) {
    const bool turned = rotate % 180 != 0;
    const std::string path = WritePage(rotate);
    Open(path);
    PDPage page = PDDocAcquirePage(doc.pdDoc, 0);
    // Proportional (scale 1.5) and stretched (2 across, 1 down).
    const int w = turned ? 120 : 240, h = turned ? 240 : 120;
    for (const QVLongRect target : {QVLongRect{30, 20, 30 + w, 20 + h},
                                    QVLongRect{50, 60, 50 + 2 * (turned ? 80 : 160), 60 + (turned ? 160 : 80)}}) {
      SCOPED_TRACE("rotate " + std::to_string(rotate) + " target " + std::to_string(target.right - target.left) + "x" +
                   std::to_string(target.bottom - target.top));
      const QVLongRect all{0, 0, 400, 400};
      QVViewFillRectWithColor(view, &all, QVSysGetColor(4));
      EXPECT_TRUE(QVViewDrawPage(view, page, &target, &all, 0, 12, 0, 0, nullptr, nullptr));
      const int tw = target.right - target.left, th = target.bottom - target.top;
      const bool stretched = tw * (turned ? 160 : 80) != th * (turned ? 80 : 160);
      const qstest::Raster ref = stretched ? TurnedReference(rotate, tw, th) : Reference(path, tw, th, turned);
      const qstest::Raster ours = screen->Crop(target.left, target.top, target.right, target.bottom);
      const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
      EXPECT_LE(d.share, 0.03);
      EXPECT_LE(d.unmatched, 0);
      // Outside the target the background stays.
      const unsigned grey = screen->Pixel(2, 2);
      EXPECT_EQ(screen->Pixel(target.left - 1, target.top + 5), grey);
      EXPECT_EQ(screen->Pixel(target.right, target.bottom - 5), grey);
      EXPECT_EQ(screen->Pixel(target.left + 5, target.bottom), grey);
      if (const char *dir = std::getenv("QS_KEEP_PICTURES"))
        screen->SavePng(std::string(dir) + "/embedded-" + std::to_string(rotate) + ".png");
    }
    PDPageRelease(page);
  }
  EXPECT_EQ(screen->DevicesOut(), 0);
}

// An offscreen drawing of part of a page is painted over its rectangle
// shifted into the port, and nowhere else.
TEST_F(EmbeddedPageView, AContinuedOffscreenDrawingLandsOnItsShiftedRectangle) {
  screen = std::make_unique<qvtest::MemoryScreen>(fake, 200, 200);
  const QVLongRect frame{0, 0, 200, 200};
  view = QVViewNewByClassName("TestPlainView", nullptr, &frame, nullptr);
  ASSERT_NE(view, nullptr);
  QVViewFillRectWithColor(view, &frame, QVSysGetColor(4));
  const unsigned grey = screen->Pixel(1, 1);
  PDPageCacheStart(-1, 0x20000, 12, nullptr, 1);
  Open(WritePage(0));
  PDPage page = PDDocAcquirePage(doc.pdDoc, 0);
  PDContent content = PDPageAcquireContent(page);
  QSFixedMatrix m{};
  QVPageGetViewMatrix(page, &m, QSFixedOne, QSFixedOne);
  // Device (10, 12) .. (30, 32) is page (30, 78) .. (50, 58): red.
  const QSDevRect rect{10, 12, 30, 32};
  const QSFixedRect update{0, QSIntToFixed(100), QSIntToFixed(200), 0};
  PDOffscreenDraw d = PDOffscreenDrawBegin(content, &m, &rect, &update, QSFixedOne, 1, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  GPort *port = QVViewAcquireWindowDevice(view);
  ASSERT_NE(port, nullptr);
  QVViewBeginDeviceDrawing(view, port);
  bool done = false;
  for (int i = 0; i < 50 && !done; i++) done = QVViewContinueImage(d, content, -1, port, 50, 40, &rect);
  QVViewEndDeviceDrawing(view, port);
  QVViewReleaseWindowDevice(view, port);
  EXPECT_TRUE(done);
  EXPECT_EQ(screen->Pixel(60, 52), 0xFF0000u);
  EXPECT_EQ(screen->Pixel(79, 71), 0xFF0000u);
  EXPECT_EQ(screen->Pixel(59, 52), grey);
  EXPECT_EQ(screen->Pixel(80, 60), grey);
  EXPECT_EQ(screen->Pixel(10, 12), grey);
  PDOffscreenDrawDestroy(d);
  PDContentRelease(content);
  PDPageRelease(page);
}

// The embedded view class draws its current page into its whole bounds as
// an incremental view, hands the window device back when done, swallows
// clicks, and draws nothing without a page.
TEST_F(EmbeddedPageView, TheEmbeddedViewShowsItsCurrentPageInItsBounds) {
  QS_REQUIRE_TOOL("pdftoppm");
  qvtest::InstallRectRegions(fake);
  screen = std::make_unique<qvtest::MemoryScreen>(fake, 300, 200);
  const std::string path = WritePage(0);
  Open(path);
  doc.defaultKind = 1;
  const QVLongRect frame{0, 0, 240, 120};
  view = QVViewNewByClassName("QVEmbeddedView", &doc, &frame, nullptr);
  ASSERT_NE(view, nullptr);
  auto *pv = static_cast<QVPageView>(QVViewGetClientData(view));
  ASSERT_NE(pv, nullptr);
  EXPECT_TRUE(pv->fixedBounds);
  QVPageViewSetPageNum(pv, 0);
  const QSDevRect all{0, 0, 240, 120};
  QVViewPaint(view, &all);
  for (int i = 0; i < 30 && !QVViewIsDrawingIdle(); i++) RunIdle();
  EXPECT_TRUE(QVViewIsFullyDrawn(view));
  const qstest::PageDifference d = qstest::ComparePages(Reference(path, 240, 120), screen->Crop(0, 0, 240, 120), 1, 8);
  EXPECT_LE(d.share, 0.03);
  if (const char *dir = std::getenv("QS_KEEP_PICTURES")) screen->SavePng(std::string(dir) + "/embedded-view.png");
  EXPECT_EQ(screen->DevicesOut(), 0);
  EXPECT_TRUE(QVViewDispatchMouseDown(view, 10, 10, 1, 0));
  QVViewDestroy(view), view = nullptr;
}

// The external view gives the tool bar a band of 29 pixels on its side,
// none when hidden, and the rest to the document view.
TEST_F(EmbeddedPageView, TheExternalViewSplitsOffItsToolBarBand) {
  const QVLongRect bounds{0, 0, 300, 200};
  struct Case {
    QSInt32 side;
    QSBool hidden;
    QVLongRect bar, rest;
  } cases[] = {
      {0, 0, {0, 0, 300, 29}, {0, 29, 300, 200}}, {1, 0, {271, 0, 300, 200}, {0, 0, 271, 200}},
      {2, 0, {0, 0, 29, 200}, {29, 0, 300, 200}}, {3, 0, {0, 171, 300, 200}, {0, 0, 300, 171}},
      {0, 1, {0, 0, 0, 0}, {0, 0, 300, 200}},
  };
  for (const Case &c : cases) {
    QVLongRect bar, rest;
    QVExternalViewLayout(&bounds, c.side, c.hidden, &bar, &rest);
    EXPECT_EQ(bar.left, c.bar.left);
    EXPECT_EQ(bar.top, c.bar.top);
    EXPECT_EQ(bar.right, c.bar.right);
    EXPECT_EQ(bar.bottom, c.bar.bottom);
    EXPECT_EQ(rest.left, c.rest.left);
    EXPECT_EQ(rest.top, c.rest.top);
    EXPECT_EQ(rest.right, c.rest.right);
    EXPECT_EQ(rest.bottom, c.rest.bottom);
  }
  // Without a document view or tool bar class the view still stands and
  // keeps its owner value.
  view = QVViewNewByClassName("QVExternalView", &doc, &bounds, nullptr);
  ASSERT_NE(view, nullptr);
  QVViewSetAttribute(view, 1001, 77);
  EXPECT_EQ(QVViewGetAttribute(view, 1001), 77);
  EXPECT_EQ(QVViewGetAttribute(view, 1000), (QVAttrValue)&doc);
  QVViewSetAttribute(view, 0, 0);
}

namespace {
std::vector<std::string> gButtonLog;
QVToolButton QSCALL NewButton(QSAtom, QVBitmap, void *, void *) {
  gButtonLog.push_back("new");
  return reinterpret_cast<QVToolButton>(&gButtonLog);
}
void QSCALL ButtonFlags(QVToolButton, QSUns32 flags) { gButtonLog.push_back("flags " + std::to_string(flags)); }
void QSCALL ButtonExec(QVToolButton, QVToolButtonExecProc proc, void *data) {
  gButtonLog.push_back(std::string("exec ") + (proc ? "proc " : "none ") + std::to_string((intptr_t)data));
}
void QSCALL DestroyButton(QVToolButton) { gButtonLog.push_back("destroy"); }
void QSCALL Execute(void *) {}
void QSCALL ToolBarAdd(QVView, QSInt32 attribute, QVAttrValue value) {
  if (attribute == 0)
    gButtonLog.push_back("added at " + std::to_string(reinterpret_cast<QVToolBarViewButton *>(value)->index));
}
QVAttrValue QSCALL ToolBarSide(QVView, QSInt32 attribute) { return attribute == 4 ? 3 : 0; }
QSBool gHideToolbar;
}  // namespace

// Inside a window: the tool bar takes its band (at the bottom, where it
// asks to be) and the document view the rest; a document that hides its
// tool bar gets no band. The extra button is made once, with the execute
// procedure and its data, and destroyed with the view.
TEST_F(EmbeddedPageView, TheExternalViewLaysOutItsToolBarAndItsExtraButton) {
  static QVViewClass docViewClass{}, toolBarClass{};
  docViewClass.name = "QVDocView";
  toolBarClass.name = "QVToolBarView";
  toolBarClass.SetAttribute = ToolBarAdd;
  toolBarClass.GetAttribute = ToolBarSide;
  QVViewRegisterClass(&docViewClass);
  QVViewRegisterClass(&toolBarClass);
  const QVExternalButtonProcs buttons{sizeof(QVExternalButtonProcs), NewButton, ButtonFlags, ButtonExec, DestroyButton};
  QVExternalViewSetButtonProcs(&buttons);
  QVAppDocProcs procs{};
  procs.getViewerPref = [](QVDoc, QSAtom key) -> QSBool {
    return gHideToolbar && key == QSAtomFromString("HideToolbar");
  };
  QVAppSetDocProcs(&procs);
  gButtonLog.clear();
  for (QSBool hide : {0, 1}) {
    SCOPED_TRACE(hide);
    gHideToolbar = hide;
    const QVLongRect bounds{0, 0, 300, 200};
    view = QVViewNewByClassName("QVExternalView", &doc, &bounds, nullptr);
    ASSERT_NE(view, nullptr);
    QVView docView = nullptr, toolBar = nullptr;
    for (QSInt32 k = 0; QVView child = QVViewGetChild(view, k); k++)
      (std::string(QVViewGetClassName(child)) == "QVDocView" ? docView : toolBar) = child;
    ASSERT_TRUE(docView && toolBar);
    QVLongRect d{}, t{};
    QVViewGetFrameRect(docView, &d);
    QVViewGetFrameRect(toolBar, &t);
    EXPECT_EQ(d.bottom, hide ? 200 : 171);
    EXPECT_EQ(d.right, 300);
    EXPECT_EQ(t.top, hide ? 0 : 171);
    EXPECT_EQ(t.bottom, hide ? 0 : 200);
    QVViewDestroy(view), view = nullptr;
  }
  gButtonLog.clear();
  const QVLongRect bounds{0, 0, 300, 200};
  view = QVViewNewByClassName("QVExternalView", &doc, &bounds, nullptr);
  QVViewSetAttribute(view, 0, (QVAttrValue)Execute);
  QVViewSetAttribute(view, 1, 42);
  QVViewSetAttribute(view, 0, (QVAttrValue)Execute);
  QVViewDestroy(view), view = nullptr;
  EXPECT_EQ(gButtonLog, (std::vector<std::string>{"new", "flags 2", "added at -1", "exec proc 0", "exec proc 42",
                                                  "exec proc 42", "destroy"}));
  QVExternalViewSetButtonProcs(nullptr);
  QVAppSetDocProcs(nullptr);
}

// The core text view keeps its own copy of the text and draws it wrapped on
// its background colour.
TEST_F(EmbeddedPageView, TheCoreTextViewKeepsACopyAndPaintsItsBackground) {
  screen = std::make_unique<qvtest::MemoryScreen>(fake, 200, 100);
  const QVLongRect frame{0, 0, 200, 100};
  view = QVViewNewByClassName("QVTextEdit", nullptr, &frame, nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(QVViewGetAttribute(view, 0), 0);
  std::string text = "a few words wrapped";
  QVViewSetAttribute(view, 0, (QVAttrValue)text.c_str());
  text = "changed";
  char *copy = (char *)QVViewGetAttribute(view, 0);
  EXPECT_STREQ(copy, "a few words wrapped");
  QSMemFree(copy);
  QVColor red{};
  red.space = 1;
  red.value[0] = QSFixedOne;
  QVViewSetAttribute(view, 4, (QVAttrValue)&red);
  const QSDevRect all{0, 0, 200, 100};
  QVViewPaint(view, &all);
  EXPECT_EQ(screen->Pixel(190, 90), 0xFF0000u);
  EXPECT_TRUE(QVViewDispatchMouseDown(view, 10, 10, 1, 0));
}

}  // namespace
