// Pages written as PostScript and run in gs beside pdftoppm's drawing of
// the same PDF: hand-written pages that use every operator of the
// procedure sets, and the procedure sets themselves run on their own.
#include <gtest/gtest.h>

#include <optional>
#include <cstdio>
#include <cstdlib>

#include "doc_layers.h"
#include "ps_util.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

// The session is held in an optional so that it starts only after both tools were found, and so
// that TearDown can end it at a fixed point.
class PSGhostscript : public ::testing::Test {
 protected:
  void SetUp() override {
    QS_REQUIRE_TOOL("gs");
    QS_REQUIRE_TOOL("pdftoppm");
    session_.emplace(false);
  }
  void TearDown() override { session_.reset(); }
  std::optional<doclayers::Session> session_;
  qstest::TempFolder dir_{"psgs"};
};

std::string Stream(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Page contents with the operators of the PDF and text sets, a form and
// three standard fonts with the three predefined encodings.
const char kOperators[] =
    "q 1 0 0 RG 4 w 2 J 1 j 5 M [6 3] 0 d 20 20 m 180 20 l S Q\n"
    "q 0 0.5 0 rg 20 30 60 40 re f 0 0 1 rg 100 30 m 140 30 l 120 70 l h f* Q\n"
    "q 0.2 g 0.8 G 3 w 20 80 m 40 120 60 120 80 80 c 100 120 120 80 v 140 80 160 120 y S Q\n"
    "q 1 0.5 0 0 k 0 0 1 0 K 2 w 160 30 30 30 re B Q\n"
    "q 0 1 1 rg 0 0 0 RG 150 100 30 20 re b* Q\n"
    "q 20 130 50 20 re W n 0.5 0 0.5 rg 10 120 100 100 re f Q\n"
    "q 0 1 0 rg 80 130 40 20 re W* n 0 0 0 1 k 70 120 100 100 re f Q\n"
    "q /CS0 cs 1 0 0 sc /CS0 CS 0 0 1 SC 3 w 20 160 60 10 re B Q\n"
    "q /DeviceGray cs 0.5 scn 90 160 20 20 re f /GS0 gs 0 0 0 RG 120 160 m 180 180 l S Q\n"
    "q 1 0 0 1 100 190 cm 0.8 0 0 RG 1 w 0 0 m 30 0 l s 0 0 5 5 re n Q\n"
    "q /X0 Do Q\n"
    "BT /F1 12 Tf 20 250 Td (Hello) Tj 0 -14 TD (World) Tj 14 TL T* (Line) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 100 250 Tm 2 Tc 3 Tw 80 Tz (a b c) Tj 12 TL (next) ' 1 2 (quote) \" ET\n"
    "BT /F3 14 Tf 100 210 Td [(W) 120 (A) -500 (V)] TJ 2 Tr 0.5 w 1 0 0 RG (Out) Tj 3 Tr (hidden) Tj 5 Ts 0 Tr "
    "(up) Tj ET\n";

// One page goes both ways: pdftoppm draws the PDF itself, and gs runs the PostScript written from
// the same bytes. An operator that is lost or changes the graphics state wrongly shows as
// differing pixels.
TEST_F(PSGhostscript, EveryOperatorDrawsAsPdftoppmDrawsIt) {
  // session_ stays empty when SetUp ends before its last line, and then there is nothing to run
  // the page with.
  if (!session_) return;
  qstest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 280] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 "
        "6 0 R /F3 7 0 R >> /ColorSpace << /CS0 8 0 R >> /ExtGState << /GS0 << /LW 4 /LC 1 >> >> /XObject << /X0 "
        "9 0 R >> /ProcSet [/PDF /Text] >> >>");
  b.Add(4, Stream("", kOperators));
  b.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacRomanEncoding >>");
  // The differences give code 65 the glyph V and 66 the glyph A, so the (A) in the contents is
  // drawn as a V.
  b.Add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding << /Differences [65 /V /A] >> >>");
  b.Add(8, "[/ICCBased 10 0 R]");
  // The box of 50 by 50 is larger than the form's BBox, so the clip to 40 by 40 can be seen. The
  // matrix moves the form to 150, 200.
  b.Add(9, Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Matrix [1 0 0 1 150 200]",
                  "0 0 1 rg 0 0 50 50 re f 1 1 0 rg 10 10 10 10 re f"));
  // The profile has no data. Its /N 3 sets the number of components, which is why CS0 takes three
  // numbers in the contents.
  b.Add(10, Stream("/N 3", ""));
  b.root = 1;
  const std::string pdf = dir_.Write("ops.pdf", b.Build());
  PDDoc doc = pstest::OpenBytes(dir_, "ops2.pdf", b.bytes);
  ASSERT_TRUE(doc);
  pstest::Output out;
  EXPECT_EQ(pstest::Write(doc, &out), 1);
  // The document is released before the picture checks, since an ASSERT there leaves the test at
  // once and the session must not end with it open.
  PDDocRelease(doc);
  qstest::Raster ref, ours;
  ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
  std::string log;
  ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
  EXPECT_EQ(log, "");
  const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 40);
  std::printf("operators: %.3f%% differ, beyond a pixel %d (%d pixels)\n", 100 * d.share, d.nearLargest, d.unmatched);
  // The page has 200 by 280 pixels, 56,000 in all, so 3% lets up to 1680 differ.
  EXPECT_LE(d.share, 0.03);
  EXPECT_LE(d.unmatched, 100);  // edge pixels of strokes and glyphs
  // The comma joins both writes into one statement; with a semicolon between them the second would
  // run without the variable being set.
  if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
    qstest::WriteWholeFile(std::string(keep) + "/ops.ps", out.text),
        qstest::WriteWholeFile(std::string(keep) + "/ops.pdf", b.bytes);
}

}  // namespace
