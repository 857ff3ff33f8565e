// Pages whose fonts come from the font servers, written as PostScript with
// the fonts sent through the host download procedures and run in gs: the
// URW fonts that stand in for the standard fonts beside pdftoppm, and a
// substitute font for a missing one beside the page as this program draws it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc_layers.h"
#include "page_render_util.h"
#include "pd_fontsys.h"
#include "ps_util.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

class PSServerFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *tool : {"gs", "pdftoppm"}) QS_REQUIRE_TOOL(tool);
    session_.emplace(true);
    PDFontSysClearSentNames();
  }
  void TearDown() override {
    PSFontsEnd();
    PDFontSysClearSentNames();
    session_.reset();
  }
  // Writes the document with the job's host fonts sent by the servers.
  std::string Write(PDDoc doc) {
    EXPECT_EQ(PSFontsStart(nullptr), 1);
    pstest::Output out;
    out.options.dscComments = 1;
    out.options.standardFonts = 0;  // in the document setup
    out.options.type1Fonts = 0;
    out.job.fontSupplied = PSIsHostFont;
    out.job.downloadFont = PSDownloadHostFont;
    EXPECT_EQ(QSTry([&] { pstest::Write(doc, &out); }), 0);
    PSFontsEnd();
    if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
      qstest::WriteWholeFile(std::string(keep) + "/server.ps", out.text);
    return out.text;
  }
  std::optional<doclayers::Session> session_;
};

// The standard fonts' programs go out once each, and gs draws them as
// pdftoppm draws the PDF with the same URW fonts.
TEST_F(PSServerFonts, StandardFontsAreSentAndDrawAsPdftoppmDrawsThem) {
  const std::string content =
      "BT /F1 24 Tf 10 80 Td (Hamburg Quilt) Tj ET BT /F2 24 Tf 10 40 Td (Waxy Jumps) Tj ET "
      "BT /F1 12 Tf 10 15 Td (again) Tj ET";
  qstest::TempFolder dir("psserverfonts");
  const std::string path = dir.Write(
      "std.pdf", pstest::FontsPage("/F1 5 0 R /F2 6 0 R", content,
                                   {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}));
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  const std::string ps = Write(doc);
  PDDocRelease(doc);
  // Each program goes out once and defines its font in gs.
  for (const auto &[name, fontName] :
       {std::pair{"Helvetica", "NimbusSans-Regular"}, std::pair{"Times-Roman", "NimbusRoman-Regular"}}) {
    SCOPED_TRACE(name);
    const std::string begin = std::string("%%BeginFont: ") + name + "\n%!";
    const size_t at = ps.find(begin);
    ASSERT_NE(at, std::string::npos) << ps.substr(0, 3000);
    EXPECT_EQ(ps.find(begin, at + 1), std::string::npos);
    const size_t end = ps.find("\n%%EndFont\n", at);
    ASSERT_NE(end, std::string::npos);
    qstest::TempFolder run("psserverfont");
    const std::string file =
        run.Write("f.ps", ps.substr(at, end - at) + "\nFontDirectory /" + fontName + " known ==\nquit\n");
    std::string said;
    ASSERT_EQ(qstest::RunCommand("gs -q -dNODISPLAY -dBATCH -dSAFER " + qstest::ShellQuote(file) + " 2>&1", &said), 0);
    EXPECT_EQ(said, "true\n");
  }
  qstest::Raster ref, ours;
  ASSERT_TRUE(pstest::RenderPdf(path, 1, 72, &ref));
  std::string log;
  ASSERT_TRUE(pstest::RenderPs(ps, 1, 72, ref.width, ref.height, &ours, &log)) << log;
  EXPECT_EQ(log, "");
  const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
  std::printf("standard fonts: %.3f%% differ, %d unmatched\n", 100 * d.share, d.unmatched);
  EXPECT_LE(d.share, 0.02);
  EXPECT_LE(d.unmatched, 20);
}

// A missing font stands in as a substitute built on a multiple-master
// master; gs draws it as the program draws the page.
TEST_F(PSServerFonts, ASubstituteIsSentAndDrawsAsTheProgramDrawsIt) {
  std::string widths;
  // Code 160 is a space too in WinAnsiEncoding: its width is the space's.
  for (int c = 32; c <= 160; ++c)
    widths += std::to_string(c == 'W' ? 900 : c == ' ' || c == 160 ? 250 : c > 126 ? 0 : 520) + " ";
  const std::string content = "BT /F1 24 Tf 10 70 Td (Hamburg Quilt) Tj ET BT /F2 24 Tf 10 25 Td (Waxy Jumps) Tj ET";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 32 /LastChar 160 /Widths [" +
                           widths + "] /FontDescriptor %d 0 R /Encoding /WinAnsiEncoding >>";
  auto fontOf = [&](const char *name, int descriptor) {
    char b[2048];
    std::snprintf(b, sizeof b, font.c_str(), name, descriptor);
    return std::string(b);
  };
  qstest::TempFolder dir("psserverfonts");
  const std::string path = dir.Write(
      "subst.pdf",
      pstest::FontsPage(
          "/F1 5 0 R /F2 6 0 R", content,
          {fontOf("QuiltessMissing-Italic", 7), fontOf("QuiltessMissingSerif", 8),
           "<< /Type /FontDescriptor /FontName /QuiltessMissing-Italic /Flags 96 /FontBBox [-100 -220 1000 900] "
           "/ItalicAngle -12 /Ascent 720 /Descent -210 /CapHeight 700 /XHeight 500 /StemV 90 >>",
           "<< /Type /FontDescriptor /FontName /QuiltessMissingSerif /Flags 34 /FontBBox [-100 -220 1000 900] "
           "/ItalicAngle 0 /Ascent 720 /Descent -210 /CapHeight 700 /XHeight 480 /StemV 120 >>"}));
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  const std::string ps = Write(doc);
  for (const char *name : {"QuiltessMissing-Italic", "QuiltessMissingSerif"}) {
    SCOPED_TRACE(name);
    const size_t at = ps.find(std::string("%%BeginFont: ") + name + "\nuserdict begin\n/$$$SUBSTITUTEBASE /Orvane");
    ASSERT_NE(at, std::string::npos) << ps.substr(0, 3000);
    EXPECT_NE(ps.find(std::string("/") + name + " exch definefont pop{restore}if\n%%EndFont\n", at), std::string::npos);
  }
  EXPECT_NE(ps.find("%%BeginFont: OrvaneSansMM\n%!"), std::string::npos);
  EXPECT_NE(ps.find("%%BeginFont: OrvaneSerifMM\n%!"), std::string::npos);
  int width = 0, height = 0;
  pagerender::PageSize(doc, 0, 72, &width, &height);
  qstest::Raster mine, ours;
  std::vector<std::string> warnings;
  ASSERT_EQ(pagerender::DrawPage(doc, 0, 72, width, height, &mine, &warnings, session_->Renderer()), 0);
  PDDocRelease(doc);
  std::string log;
  ASSERT_TRUE(pstest::RenderPs(ps, 1, 72, width, height, &ours, &log)) << log;
  EXPECT_EQ(log, "");
  if (const char *keep = std::getenv("QS_KEEP_PICTURES")) {
    for (const auto &[name, r] : {std::pair{"subst-ps.ppm", &ours}, std::pair{"subst-ours.ppm", &mine}})
      qstest::WriteWholeFile(std::string(keep) + "/" + name, "P6\n" + std::to_string(r->width) + " " +
                                                                 std::to_string(r->height) + "\n255\n" +
                                                                 std::string(r->rgb.begin(), r->rgb.end()));
  }
  const qstest::PageDifference d = qstest::ComparePages(mine, ours, 1, 8);
  std::printf("substitute: %.3f%% differ, %d unmatched\n", 100 * d.share, d.unmatched);
  EXPECT_LE(d.share, 0.03);
  EXPECT_LE(d.unmatched, 40);
}

}  // namespace
