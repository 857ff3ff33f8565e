// The passes of a page drawn while its file arrives, by the page view and
// by embedded page drawing alike: after the first pass each image is drawn
// again through an offscreen bitmap of its box (what lies under it too),
// then the text of each embedded font through bitmaps of its runs' boxes,
// and nothing else. Marks painted over the screen between the passes show
// what each pass drew again.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "doc_priv.h"
#include "font_system_util.h"
#include "memory_screen.h"
#include "pageview_priv.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_page_cache.h"
#include "pd_services.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_remote.h"
#include "qs_test_tools.h"
#include "qv_embedded.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_sys.h"
#include "toolkit_test_util.h"

namespace {

constexpr const char *kFontFolder = "/usr/share/fonts/type1/urw-base35/";
constexpr unsigned kMark = 0xFF00FF;

QVViewClass gPageViewClass{}, gPlainClass{};

// A Type 1 font of the machine embedded as a PDF font: its program split
// into the clear part, the encrypted part and the zeros, and its widths
// from its metrics file.
std::string EmbeddedFont(qstest::PdfBuilder &b, int font, const std::string &name) {
  const std::string program = qstest::ReadWholeFile(kFontFolder + name + ".t1");
  const std::string metrics = qstest::ReadWholeFile(kFontFolder + name + ".afm");
  const size_t clear = program.find("eexec") + 6;
  const size_t zeros = program.find("0000000000", clear);
  if (program.empty() || clear < 6 || zeros == std::string::npos) return "";
  std::map<int, int> widths;
  std::istringstream lines(metrics);
  for (std::string line; std::getline(lines, line);) {
    int code = 0, width = 0;
    if (std::sscanf(line.c_str(), "C %d ; WX %d", &code, &width) == 2 && code >= 32 && code <= 126)
      widths[code] = width;
  }
  std::string w;
  for (int c = 32; c <= 126; c++) w += std::to_string(widths[c]) + " ";
  b.Add(font, "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /FirstChar 32 /LastChar 126 /Widths [" + w +
                  "] /FontDescriptor " + std::to_string(font + 1) + " 0 R >>");
  b.Add(font + 1, "<< /Type /FontDescriptor /FontName /" + name +
                      " /Flags 34 /FontBBox [-168 -281 1000 924] /ItalicAngle 0 /Ascent 683 /Descent -217 "
                      "/CapHeight 662 /StemV 84 /FontFile " +
                      std::to_string(font + 2) + " 0 R >>");
  b.Add(font + 2, "<< /Length " + std::to_string(program.size()) + " /Length1 " + std::to_string(clear) + " /Length2 " +
                      std::to_string(zeros - clear) + " /Length3 " + std::to_string(program.size() - zeros) +
                      " >>\nstream\n" + program + "\nendstream");
  return "ok";
}

// Page space rectangles (left, bottom, right, top) on the 300 x 300 page.
struct PageBox {
  int left, bottom, right, top;
};
// Inside the embedded font's run, the standard font's run, an empty
// spot, and the part of the stencil image that paints nothing.
constexpr PageBox kInEmbeddedText{40, 252, 60, 262}, kInStandardText{160, 22, 180, 32}, kEmpty{260, 125, 280, 135},
    kInImageHole{240, 205, 260, 215};

class ProgressivePasses : public ToolkitTest {
 protected:
  qstest::TempFolder folder{"qvpasses"};
  std::unique_ptr<qvtest::MemoryScreen> screen;
  std::unique_ptr<pagerender::FontSystem> fonts;
  std::unique_ptr<qstest::RemoteFile> remote;
  QVDocRec doc{};
  QVView view = nullptr;
  QVPageView pv = nullptr;
  PDPage page = nullptr;

  void SetUp() override {
    ToolkitTest::SetUp();
    QVAppLoadPreferences();
    PDContentRegister();
    PDDocFontsRegister();
    PDStartup();
    fonts = std::make_unique<pagerender::FontSystem>();
    fake.answers["View.AcquireGlyphRenderer"] = reinterpret_cast<intptr_t>(fonts->Renderer());
    // The bitmaps of offscreen drawings, with nothing kept in the cache.
    ASSERT_TRUE(PDPageCacheStart(-1, 8 * QSFixedOne, 0, nullptr, 0));
    gPageViewClass.name = "PassesPageView";
    gPageViewClass.Draw = QVPageViewDraw;
    QVViewRegisterClass(&gPageViewClass);
    gPlainClass.name = "PassesPlainView";
    QVViewRegisterClass(&gPlainClass);
  }
  void TearDown() override {
    Close();
    PDPageCacheEnd();
    fonts.reset();
    PDShutdown();
    PDDocFontsWithdraw();
    PDSetContentProcs(nullptr);
    screen.reset();
    ToolkitTest::TearDown();
  }
  void Close() {
    QVPageViewDestroy(pv), pv = nullptr;
    if (view) QVViewDestroy(view), view = nullptr;
    if (page) PDPageRelease(page), page = nullptr;
    if (doc.pdDoc) PDDocRelease(doc.pdDoc), doc.pdDoc = nullptr;
    remote.reset();
    doc.loadState = 0;
  }
  // The page: a yellow ground, a blue stencil image painting its left
  // half only, a word in an embedded font and one in a standard font.
  std::string Write() {
    const std::string content =
        "0.9 0.9 0.2 rg 0 0 300 300 re f 0 0 1 rg q 80 0 0 60 190 180 cm /Mk Do Q "
        "0 g BT /F1 24 Tf 30 250 Td (Hello) Tj ET BT /F2 24 Tf 150 20 Td (World) Tj ET";
    const std::string mask(8, '\x0F');  // 0 paints: the left four columns
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Mk 5 0 R "
          ">> /Font << /F1 10 0 R /F2 6 0 R >> >> >>");
    b.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.Add(5,
          "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true /BitsPerComponent 1 /Length 8 "
          ">>\nstream\n" +
              mask + "\nendstream");
    b.Add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    if (EmbeddedFont(b, 10, "NimbusRoman-Regular").empty()) return "";
    return folder.Write("passes.pdf", b.Build());
  }
  void OpenWhole(const std::string &path) {
    QSPathName name = QSPathFromCString(path.c_str());
    QSErrorCode err = QSTry([&] { doc.pdDoc = PDDocOpen(name, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, name);
    ASSERT_EQ(err, 0u);
  }
  // Through a file system whose bytes arrive when asked for: every byte
  // comes, but the file counts as one still arriving.
  void OpenArriving(const std::string &path) {
    remote = std::make_unique<qstest::RemoteFile>();
    ASSERT_TRUE(remote->Load(qstest::ReadWholeFile(path)));
    ASSERT_EQ(
        remote->Deliver([&] { return QSTry([&] { doc.pdDoc = PDDocOpenFromFile(remote->file(), nullptr, 0); }); }), 0u);
    doc.loadState = 1;
  }
};

// One of the two drawers: a view on the screen, its page's place there,
// a step of its drawing (state as the toolkit gives it) and its pass.
struct Drawer {
  const char *name;
  bool embedded;
};

// Each drawer on a file still arriving: a mark put in the stencil image's
// hole after the first pass is gone when the image pass is over, as are
// marks in the embedded font's text after the image pass; marks on the
// standard font's text and on empty ground stay; and what was drawn
// again equals the page drawn at once.
TEST_F(ProgressivePasses, ImagesThenEmbeddedFontTextAreDrawnAgainInTheirBoxes) {
  const std::string path = Write();
  ASSERT_FALSE(path.empty()) << "no Type 1 font in " << kFontFolder;
  for (const Drawer &drawer : {Drawer{"page view", false}, Drawer{"embedded", true}}) {
    SCOPED_TRACE(drawer.name);
    screen = std::make_unique<qvtest::MemoryScreen>(fake, 360, 360);
    QVLongRect target{30, 30, 330, 330};
    const QVLongRect all{0, 0, 360, 360};
    auto make = [&] {
      doc.defaultKind = 1;
      view = QVViewNewByClassName(drawer.embedded ? "PassesPlainView" : "PassesPageView", nullptr, &all, nullptr);
      ASSERT_NE(view, nullptr);
      if (drawer.embedded) {
        page = PDDocAcquirePage(doc.pdDoc, 0);
        return;
      }
      pv = QVPageViewNew(view, &doc);
      QVViewSetClientData(view, pv);
      QVPageViewSetPageNum(pv, 0);
      QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne);
    };
    // The view's origin in its content, and the page's place in the window.
    auto origin = [&] {
      QSInt32 x = 0, y = 0;
      QVViewGetOrigin(view, &x, &y);
      return std::pair<QSInt32, QSInt32>{x, y};
    };
    auto pageOnScreen = [&] {
      if (drawer.embedded) return target;
      QSDevRect onPage;
      QVPageViewGetPageMargins(pv, &onPage, nullptr, nullptr, nullptr, nullptr);
      QVLongRect inView;
      QVPageViewDeviceRect(pv, &onPage, &inView);
      const auto [x, y] = origin();
      return QVLongRect{inView.left - x, inView.top - y, inView.right - x, inView.bottom - y};
    };
    auto step = [&](QSInt32 state) {
      return drawer.embedded ? QVViewDrawPage(view, page, &target, &all, state, 12, 0, 0, nullptr, nullptr)
                             : QVPageViewDraw(view, &all, state);
    };
    auto stage = [&] { return drawer.embedded ? qvpv::EmbeddedDrawStage(view) : pv->progStage; };
    auto screenBox = [&](const PageBox &b) {
      const QVLongRect p = pageOnScreen();
      return QVLongRect{p.left + b.left, p.top + 300 - b.top, p.left + b.right, p.top + 300 - b.bottom};
    };
    auto crop = [&](const PageBox &b) {
      const QVLongRect r = screenBox(b);
      return screen->Crop(r.left, r.top, r.right, r.bottom);
    };
    const QVColor mark{QVColorRGB, {QSFixedOne, 0, QSFixedOne, 0}};
    auto paint = [&](const PageBox &b) {
      const QVLongRect r = screenBox(b);
      const auto [x, y] = origin();
      const QVLongRect inView{r.left + x, r.top + y, r.right + x, r.bottom + y};
      QVViewFillRectWithColor(view, &inView, &mark);
    };

    // The page drawn at once from the whole file.
    OpenWhole(path);
    make();
    if (drawer.embedded) QVViewFillRectWithColor(view, &all, QVSysGetColor(4));
    EXPECT_TRUE(step(0));
    std::map<const PageBox *, qstest::Raster> whole;
    for (const PageBox *b : {&kInEmbeddedText, &kInStandardText, &kEmpty, &kInImageHole}) whole[b] = crop(*b);
    // Both words have ink; the hole shows the ground.
    for (const PageBox *b : {&kInEmbeddedText, &kInStandardText})
      EXPECT_GT(qstest::ComparePages(crop(kEmpty), whole[b], 0, 0).share, 0.05);
    EXPECT_EQ(qstest::ComparePages(crop(kEmpty), whole[&kInImageHole], 0, 0).largest, 0);
    Close();

    OpenArriving(path);
    make();
    QSBool done = 0;
    int steps = 0, imageStageAt = -1, fontStageAt = -1;
    for (QSInt32 state = 1; !done && steps < 400; state = 2, steps++) {
      done = step(state);
      if (stage() == 2 && imageStageAt < 0) {
        imageStageAt = steps;
        paint(kInImageHole);
      }
      if (stage() == 3 && fontStageAt < 0) {
        fontStageAt = steps;
        for (const PageBox *b : {&kInEmbeddedText, &kInStandardText, &kEmpty}) paint(*b);
      }
    }
    EXPECT_TRUE(done);
    EXPECT_GE(imageStageAt, 0) << "no image pass";
    EXPECT_GT(fontStageAt, imageStageAt) << "no embedded-font pass after the image pass";
    EXPECT_EQ(stage(), 0);
    for (const PageBox *b : {&kInImageHole, &kInEmbeddedText}) {
      const qstest::PageDifference d = qstest::ComparePages(whole[b], crop(*b), 0, 0);
      EXPECT_EQ(d.largest, 0) << (b == &kInImageHole ? "image hole" : "embedded text") << " " << d.share;
    }
    for (const PageBox *b : {&kInStandardText, &kEmpty}) {
      const QVLongRect r = screenBox(*b);
      EXPECT_EQ(screen->Pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2), kMark)
          << "drawn again: " << (b == &kEmpty ? "empty ground" : "standard text");
    }
    EXPECT_EQ(screen->DevicesOut(), 0);
    if (const char *dir = std::getenv("QS_KEEP_PICTURES"))
      screen->SavePng(std::string(dir) + "/passes-" + (drawer.embedded ? "embedded" : "pageview") + ".png");
    Close();
  }
}

}  // namespace
