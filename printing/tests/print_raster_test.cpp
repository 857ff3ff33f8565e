// Raster printing of real pages: bands of any height make the same picture,
// and that picture matches pdftoppm's.
#include <gtest/gtest.h>

#include <cstring>

#include "doc_layers.h"
#include "pd_page.h"
#include "print_raster.h"
#include "ps_util.h"
#include "qs_error.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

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

void Collect(const PrintBandImage *band, void *data) {
  auto c = static_cast<Collected *>(data);
  ++c->bands;
  for (QSInt32 y = band->top; y < band->bottom; ++y) {
    const uint8_t *row = band->pixels + (size_t)(y - band->top) * band->rowBytes;
    for (QSInt32 x = 0; x < band->width; ++x) {
      uint8_t *out = &c->picture.rgb[((size_t)y * c->picture.width + x) * 3];
      if (band->bits == 8) {
        const uint8_t *entry = band->palette + row[x] * 4;
        out[0] = entry[1], out[1] = entry[2], out[2] = entry[3];
      } else {
        std::memset(out, (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0, 3);
      }
    }
  }
}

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
  c.picture.rgb.assign(200 * 100 * 3, 0x80);
  const QSErrorCode err = QSTry([&] {
    PrintDrawPageBands(page, &layout, &plan, bits, palette, PDDrawAnnots | PDDrawPrinting, nullptr, Collect, &c,
                       nullptr, nullptr);
  });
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
  const Collected inches = Draw(page, 8, 200 * 72);  // one inch a band
  const Collected mono = Draw(page, 1, 1ull << 30);
  PDPageRelease(page);
  PDDocRelease(doc);
  EXPECT_EQ(whole.bands, 1);
  EXPECT_EQ(inches.bands, 2);  // 100 rows: the last 28 rows are a band too
  EXPECT_EQ(whole.picture.rgb, inches.picture.rgb);

  // The bottom rows (below the last whole inch) carry the red square.
  const uint8_t *red = &whole.picture.rgb[(85 * 200 + 40) * 3];
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  // One bit: the diagonal line is black, the paper white.
  EXPECT_EQ(mono.picture.rgb[(50 * 200 + 100) * 3], 0);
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

}  // namespace
