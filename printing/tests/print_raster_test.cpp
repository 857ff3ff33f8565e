// Raster printing of real pages: bands of any height make the same picture,
// and that picture matches pdftoppm's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "doc_layers.h"
#include "pd_page.h"
#include "pd_thumb.h"
#include "print_raster.h"
#include "ps_util.h"
#include "qs_error.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

// One 200 by 100 point page: a red block at x 10 to 90, y 10 to 70, a blue one at x 100 to 190, y
// 20 to 90, a grey bar at y 80 to 90 and a diagonal 2 points wide. PDF y runs upwards while
// picture rows run downwards, so the pixel positions tested below depend on these numbers.
std::string PagePdf() {
  const std::string content =
      "1 0 0 rg 10 10 80 60 re f 0 0.6 1 rg 100 20 90 70 re f 0.8 g 20 80 160 10 re f "
      "0 G 2 w 5 95 m 195 5 l S";
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
  pdf.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  return pdf.Build();
}

// A 72 dpi printer whose paper is the page.
PrintDeviceCaps PagePrinter() {
  // At 72 dpi one point is one pixel, so the 200 by 100 point page fills the printable area
  // exactly.
  PrintDeviceCaps c{};
  c.horzRes = c.physicalWidth = 200;
  c.vertRes = c.physicalHeight = 100;
  c.logPixelsX = c.logPixelsY = 72;
  c.bitsPixel = 8;
  c.planes = 1;
  return c;
}

struct Collected {
  qstest::Raster picture;
  int bands = 0;
};

// Copies one band into its place in the whole picture. Band rows are numbered from the top of the
// page, but pixels starts at the band's own first row, hence y - top. Nothing is clipped: a band
// must lie within the 200 by 100 picture.
void Collect(const PrintBandImage *band, void *data) {
  auto c = static_cast<Collected *>(data);
  ++c->bands;
  for (QSInt32 y = band->top; y < band->bottom; ++y) {
    const uint8_t *row = band->pixels + (size_t)(y - band->top) * band->rowBytes;
    for (QSInt32 x = 0; x < band->width; ++x) {
      uint8_t *out = &c->picture.rgb[((size_t)y * c->picture.width + x) * 3];
      if (band->bits == 8) {
        // A palette entry takes four bytes, with red, green and blue in the last three.
        const uint8_t *entry = band->palette + row[x] * 4;
        out[0] = entry[1], out[1] = entry[2], out[2] = entry[3];
      } else {
        // One bit a pixel, leftmost pixel in the highest bit, a set bit being white: x = 10 is
        // read from byte 1, shifted right by 5.
        std::memset(out, (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0, 3);
      }
    }
  }
}

// Lays out the page, plans bands within the memory budget and gathers them through Collect. The
// plan needs layout.pageRect, so the layout is computed first.
Collected Draw(PDPage page, QSInt32 bits, uint64_t memory) {
  const PrintDeviceCaps caps = PagePrinter();
  PrintPageLayout layout;
  PrintComputePageLayout(page, &caps, 0, 0, &layout);
  PrintBandPlan plan;
  EXPECT_TRUE(PrintPlanBands(&caps, 0, 0, 72, layout.pageRect, memory, &plan));
  uint8_t palette[1024];
  PrintDefaultBandPalette(palette);
  Collected c;
  c.picture.width = 200;
  c.picture.height = 100;
  // Grey to begin with, so a row that no band delivers is neither paper white nor line black.
  c.picture.rgb.assign(200 * 100 * 3, 0x80);
  const QSErrorCode err = QSTry([&] {
    PrintDrawPageBands(page, &layout, &plan, bits, palette, PDDrawAnnots | PDDrawPrinting, nullptr, Collect, &c,
                       nullptr, nullptr);
  });
  // An ASSERT cannot be used here, because it needs a function that returns void.
  EXPECT_EQ(err, 0);
  return c;
}

class PrintRasterPage : public ::testing::Test {
 protected:
  void SetUp() override { doclayers::Start(); }
  void TearDown() override { doclayers::Stop(); }
};

TEST_F(PrintRasterPage, BandsOfAnyHeightMatchPdftoppm) {
  qstest::TempFolder dir("printraster");
  const std::string bytes = PagePdf();
  PDDoc doc = pstest::OpenBytes(dir, "page.pdf", bytes);
  ASSERT_NE(doc, nullptr);
  PDPage page = PDDocAcquirePage(doc, 0);
  const Collected whole = Draw(page, 8, 1ull << 30);
  // 14400 bytes at one byte a pixel and 200 pixels a row hold 72 rows, leaving 28 for the second
  // band.
  const Collected inches = Draw(page, 8, 200 * 72);  // one inch a band
  const Collected mono = Draw(page, 1, 1ull << 30);
  // The pictures hold their own pixels, so they can be compared after the page and document are
  // gone.
  PDPageRelease(page);
  PDDocRelease(doc);
  EXPECT_EQ(whole.bands, 1);
  EXPECT_EQ(inches.bands, 2);  // 100 rows: the last 28 rows are a band too
  EXPECT_EQ(whole.picture.rgb, inches.picture.rgb);

  // The bottom rows (below the last whole inch) carry the red square.
  const uint8_t *red = &whole.picture.rgb[(85 * 200 + 40) * 3];
  // Row 85, column 40 is about y = 14 in the PDF, inside the red block.
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  // One bit: the diagonal line is black, the paper white.
  EXPECT_EQ(mono.picture.rgb[(50 * 200 + 100) * 3], 0);
  // Row 2 is about y = 97, above the grey bar, and the diagonal passes column 100 only at y = 50.
  EXPECT_EQ(mono.picture.rgb[(2 * 200 + 100) * 3], 255);
  // pdftoppm judges the picture natively (the Windows tests compare the
  // metafile playback with a picture the build made).
  if (!qstest::RequireTool("pdftoppm")) return;
  qstest::Raster ref;
  ASSERT_TRUE(pstest::RenderPdf(dir.Path("page.pdf"), 1, 72, &ref));
  ASSERT_EQ(ref.width, 200);
  ASSERT_EQ(ref.height, 100);
  // The diagonal is rounded differently along its edges, within two pixels.
  const auto d = qstest::ComparePages(ref, whole.picture, 2);
  EXPECT_LT(d.share, 0.03);
  EXPECT_LE(d.nearLargest, 8);
}

// Like PagePdf, but with the caller's content and a font named F1 for the text case.
std::string OnePage(const std::string &content) {
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
          "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  pdf.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  return pdf.Build();
}

TEST_F(PrintRasterPage, CountsWhatMakesAPageComplex) {
  std::string images;
  for (int i = 0; i < 41; ++i)
    images += "q 4 0 0 4 " + std::to_string(i * 4) + " 10 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q\n";
  struct Case {
    const char *name;
    std::string content;
    // Text mode 3 is invisible and mode 1 strokes outlines, so the first case has two visible
    // texts, one of them complex. Paths along the axes count nothing; slanted, curved or turned
    // ones count one each. Each image is scaled to 4 by 4, giving an area of 16.
    PrintContentStats want;
  } cases[] = {
      {"plain text", "BT /F1 12 Tf 10 10 Td (Hello) Tj 3 Tr (hidden) Tj 1 Tr (outlined) Tj ET", {2, 1, 0, 0}},
      {"a rectangle and an axis line", "0 0 50 50 re f 10 10 m 10 90 l S", {0, 0, 0, 0}},
      {"a slanted line, a curve, a turned rectangle",
       "10 10 m 50 90 l S 10 10 m 20 30 40 50 60 70 c f q 0.7 0.7 -0.7 0.7 0 0 cm 0 0 10 10 re f Q",
       {0, 3, 0, 0}},
      {"41 inline images", images, {0, 0, 41, 41 * 16}},
  };
  qstest::TempFolder dir("printstats");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PDDoc doc = pstest::OpenBytes(dir, "stats.pdf", OnePage(c.content));
    ASSERT_NE(doc, nullptr);
    PDPage page = PDDocAcquirePage(doc, 0);
    PrintContentStats s{};
    // A failed count does not end the test here, so the page and document are still released.
    EXPECT_EQ(QSTry([&] { PrintCountPageStats(page, &s); }), 0);
    PDPageRelease(page);
    PDDocRelease(doc);
    EXPECT_EQ(s.visibleText, c.want.visibleText);
    EXPECT_EQ(s.complexElements, c.want.complexElements);
    EXPECT_EQ(s.images, c.want.images);
    EXPECT_EQ(s.imageArea, c.want.imageArea);
  }
}

}  // namespace

namespace {

// The band palette from the printer's entries: a system palette is
// followed by the thumbnail palette, any other by white; none at all
// gives the thumbnail palette whole.
TEST(PrintBandPalette, FollowsThePrintersEntries) {
  uint8_t thumb[768];
  PDThumbGetPalette(thumb);
  auto entry = [](const uint8_t *p, int i) {
    return std::vector<int>{p[i * 4], p[i * 4 + 1], p[i * 4 + 2], p[i * 4 + 3]};
  };
  // Thumbnail colours are three bytes each and gain a leading zero to match a palette entry.
  auto thumbEntry = [&](int k) { return std::vector<int>{0, thumb[k * 3], thumb[k * 3 + 1], thumb[k * 3 + 2]}; };
  const std::vector<int> white{0, 255, 255, 255};
  struct Case {
    int count;
    bool thenThumb;
  } cases[] = {{16, true}, {20, true}, {2, false}, {256, false}, {300, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<uint8_t> rgb((size_t)c.count * 3);
    // Neighbouring bytes differ, so swapped channels or a shifted entry would show.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (uint8_t)(i * 7 + 1);
    uint8_t palette[1024];
    // Each expected entry starts with 0, so one left unwritten keeps 0xAB and fails.
    std::memset(palette, 0xAB, sizeof palette);
    PrintBandPaletteFromEntries(rgb.data(), c.count, palette);
    // With 300 entries only the first 256 fit; with 16, entry 16 must be thumbnail colour 0 and
    // entry 255 colour 239.
    const int used = std::min(c.count, 256);
    for (int i = 0; i < 256; ++i) {
      SCOPED_TRACE(i);
      if (i < used)
        ASSERT_EQ(entry(palette, i), (std::vector<int>{0, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]}));
      else if (c.thenThumb)
        ASSERT_EQ(entry(palette, i), thumbEntry(i - used));
      else
        ASSERT_EQ(entry(palette, i), white);
    }
  }
  uint8_t none[1024], standard[1024];
  // No entries must give the same 1024 bytes as the default palette that Draw uses.
  PrintBandPaletteFromEntries(nullptr, 0, none);
  PrintDefaultBandPalette(standard);
  EXPECT_EQ(std::memcmp(none, standard, sizeof none), 0);
}

}  // namespace
