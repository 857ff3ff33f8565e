// The glyph renderer over the Type 1 server and the URW fonts folder: pages
// made by outside tools drawn through page content, and the slots' answers
// at their edges.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "docfont_test_util.h"
#include "fs_t1server_util.h"
#include "page_render_util.h"
#include "pd_fontsys.h"
#include "pd_glyph_render.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"

namespace {

using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::Raised;

// The document-font layer over the Type 1 server, with the default font
// " " and the renderer registered with page content.
class Renderer : public DocFonts {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the fonts folder is made by python3 in the native suite";
#endif
    QS_REQUIRE_TOOL("python3");
    DocFonts::SetUp();
    started_ = true;
    ASSERT_FALSE(fontdirtest::FontsFolder().empty());
    session_ = std::make_unique<fontdirtest::T1Session>(fontdirtest::FontsFolder());
    previous_ = FSRgstSubstRequestReader(PDFontReadSubstRequest);
    const FSFontID helv = FSfindfont("Helvetica", nullptr);
    ASSERT_NE(helv, FSNoFont);
    default_ = FSdefinefont(" ", FSCopyWithNewEncoding(helv, 0, nullptr, nullptr));
    ASSERT_NE(default_, FSNoFont);
    PDFontServerClientAcquire(default_, PDFontClientDefault | PDFontClientKnown, FSNoFont, nullptr, nullptr);
    PDGlyphRendererRegister();
    renderer_ = PDGlyphRendererCreateNoDevice();
    ASSERT_NE(renderer_, nullptr);
  }
  void TearDown() override {
    if (!started_) return;
    PDGlyphRendererDestroy(renderer_);
    PDGlyphRendererWithdraw();
    for (PDPage p : pages_) PDPageRelease(p);
    for (PDDoc d : docs_) PDDocRelease(d);
    pages_.clear();
    docs_.clear();
    PDFontMatcherShutdown();
    if (default_ != FSNoFont) {
      PDFontServerClientRelease(PDFontServerClientOf(default_), 1);
      FSSetClientData(default_, nullptr);
    }
    FSRgstSubstRequestReader(previous_);
    session_.reset();
    DocFonts::TearDown();
  }

  std::unique_ptr<fontdirtest::T1Session> session_;
  FSSubstRequestReader previous_ = nullptr;
  FSFontID default_ = FSNoFont;
  PDGlyphRendererRec *renderer_ = nullptr;
  bool started_ = false;
};

bool Dark(const qstest::Raster &r, int x, int y) {
  const uint8_t *p = r.at(x, y);
  return p[0] + p[1] + p[2] < 3 * 128;
}
bool DarkNear(const qstest::Raster &r, int x, int y, int reach) {
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const int u = x + dx, v = y + dy;
      if (u >= 0 && v >= 0 && u < r.width && v < r.height && Dark(r, u, v)) return true;
    }
  return false;
}

TEST_F(Renderer, PageOfTextMadeByGhostscriptDrawsWherePdftoppmDoes) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string ps = dir_.Write("text.ps",
                                    "%!PS\n<< /PageSize [300 120] >> setpagedevice\n"
                                    "/Helvetica findfont 28 scalefont setfont 12 70 moveto (Glyphs drawn) show\n"
                                    "/Times-Bold findfont 20 scalefont setfont 12 30 moveto (Quiet waves, 1984) show\n"
                                    "showpage\n");
  const std::string pdf = dir_.Path("text.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + qstest::ShellQuote(pdf) + " " +
                               qstest::ShellQuote(ps)),
            0);
  ASSERT_EQ(qstest::RunCommand("pdftoppm -r 144 -aa no -aaVector no " + qstest::ShellQuote(pdf) + " " +
                               qstest::ShellQuote(dir_.Path("ref"))),
            0);
  qstest::Raster ref, ours;
  ASSERT_TRUE(qstest::ParsePpm(dir_.Read("ref-1.ppm"), &ref));
  PDDoc doc = OpenFile(pdf);
  ASSERT_NE(doc, nullptr);
  int w = 0, h = 0;
  pagerender::PageSize(doc, 0, 144, &w, &h);
  ASSERT_EQ(w, ref.width);
  ASSERT_EQ(h, ref.height);
  std::vector<std::string> warnings;
  ASSERT_EQ(Hex(pagerender::DrawPage(doc, 0, 144, w, h, &ours, &warnings, renderer_)), Hex(0));
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  // Both ways round: the reference's ink is ours within a pixel, and ours
  // lies on the reference's within a pixel.
  int refDark = 0, refMissed = 0, ourDark = 0, ourStray = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (Dark(ref, x, y)) {
        ++refDark;
        if (!DarkNear(ours, x, y, 1)) ++refMissed;
      }
      if (Dark(ours, x, y)) {
        ++ourDark;
        if (!DarkNear(ref, x, y, 1)) ++ourStray;
      }
    }
  ASSERT_GT(refDark, 2000);
  EXPECT_LT(refMissed, refDark / 50) << refMissed << " of " << refDark;
  EXPECT_LT(ourStray, ourDark / 50) << ourStray << " of " << ourDark;
  // Glyph shapes, not boxes: the counters of the letters stay white.
  EXPECT_LT(ourDark, refDark * 5 / 4);
}

TEST_F(Renderer, SlotsAnswerAtTheirEdges) {
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  FSFontID id = FSNoFont;
  ASSERT_EQ(Hex(Raised([&] { id = PDFontGetFontServerID(font); })), Hex(0));
  const unsigned char text[] = "Hi";
  QSFixed matrix[6] = {20 << 16, 0, 0, -(20 << 16), 2 << 16, 24 << 16};
  int device = 0;
  PDGlyphRendererRec *onDevice = PDGlyphRendererCreate(&device);
  ASSERT_NE(onDevice, nullptr);
  EXPECT_EQ(onDevice->bitmapOnly, 0);
  EXPECT_EQ(onDevice->hasDevice, 1);
  EXPECT_EQ(renderer_->IsBitmapOnly(renderer_), 1);
  EXPECT_EQ(onDevice->IsBitmapOnly(onDevice), 0);
  struct Case {
    const char *what;
    PDGlyphRendererRec *r;
    QSInt32 length, mode;
    QSInt16 result;
  } cases[] = {
      {"length 0 on a device", onDevice, 0, 0, 1},
      {"length 0, render mode 7", onDevice, 0, 7, 1},
      {"render mode 2", onDevice, 2, 2, 0},
      {"no device", renderer_, 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.r->ShowGlyphsOnDevice(c.r, id, font, text, c.length, matrix, 0, 0, 0, 0, nullptr, c.mode, nullptr, 1,
                                      QSAtom_DeviceGray, nullptr),
              c.result);
  }
  EXPECT_EQ(matrix[4], 2 << 16);
  PDGlyphRendererDestroy(onDevice);

  // A bitmap show draws, but not while another sink is open.
  std::vector<unsigned char> bits(8 * 30, 0);
  const QSInt16 rect[4] = {100, 50, 164, 80};
  const QSFixed placed[6] = {20 << 16, 0, 0, -(20 << 16), 102 << 16, 74 << 16};
  ASSERT_EQ(renderer_->ShowGlyphsToBitmap(renderer_, bits.data(), rect, 8, 1, 1, id, font, text, 2, placed, 0, 0, 0, 0,
                                          nullptr),
            1);
  int lit = 0;
  for (unsigned char b : bits) lit += __builtin_popcount(b);
  EXPECT_GT(lit, 40);
  EXPECT_EQ(placed[4], 102 << 16);
  FSBitmapSink *other = FSBitmapSinkCreate(rect, 8, bits.data());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(renderer_->ShowGlyphsToBitmap(renderer_, bits.data(), rect, 8, 1, 1, id, font, text, 2, placed, 0, 0, 0, 0,
                                          nullptr),
            0);
  FSBitmapSinkDestroy(other);
}

}  // namespace
