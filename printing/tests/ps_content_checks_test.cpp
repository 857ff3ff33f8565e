// Contents copied into PostScript are checked as page drawing checks them:
// pages whose fonts cannot be used, marked content, bare colour operators,
// inline images without their end, sampled functions in shadings, image
// masks in Type 3 glyphs and page elements that cannot be written. Each
// page's PostScript runs in gs without error and draws as pdftoppm draws
// the PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc_layers.h"
#include "ps_util.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

std::string Stream(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page of 200 x 200 points: its resources, its content, and objects
// 5, 6, ... after it.
std::string OnePage(const std::string &resources, const std::string &content, const std::vector<std::string> &extra) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources + " >> /Contents 4 0 R >>");
  b.Add(4, Stream("", content));
  for (size_t i = 0; i < extra.size(); ++i) b.Add(static_cast<int>(i) + 5, extra[i]);
  return b.Build();
}

struct Warning {
  QSErrorCode code;
  std::string what;
};

std::vector<Warning> *gWarnings = nullptr;

struct Case {
  const char *name;
  std::string pdf;
  size_t warnings;  // how many the writer reports
  int level = 2;
};

class PSContentChecks : public ::testing::Test {
 protected:
  void SetUp() override { session_.emplace(false); }
  void TearDown() override { session_.reset(); }

  // The PostScript of the file, with the warnings reported.
  std::string Write(const Case &c, std::vector<Warning> *warnings) {
    PDDoc doc = pstest::OpenBytes(dir_, std::string(c.name) + "-in.pdf", c.pdf);
    EXPECT_TRUE(doc) << c.name;
    if (!doc) return "";
    pstest::Output out;
    out.options.psLevel = c.level;
    gWarnings = warnings;
    out.job.warning = [](QSErrorCode code, const char *what, PSPrintJob *) {
      gWarnings->push_back({code, what ? what : ""});
    };
    const QSErrorCode err = QSTry([&] { EXPECT_EQ(pstest::Write(doc, &out), 1) << c.name; });
    PDDocRelease(doc);
    EXPECT_EQ(err, 0) << c.name;
    return out.text;
  }

  // gs runs the PostScript without a word and draws the page as pdftoppm
  // draws the PDF.
  void DrawsAsPdftoppm(const Case &c, const std::string &ps) {
    if (!qstest::RequireTool("gs") || !qstest::RequireTool("pdftoppm")) return;
    const std::string pdf = dir_.Write(std::string(c.name) + ".pdf", c.pdf);
    if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
      qstest::WriteWholeFile(std::string(keep) + "/" + c.name + ".ps", ps),
          qstest::WriteWholeFile(std::string(keep) + "/" + c.name + ".pdf", c.pdf);
    qstest::Raster ref, ours;
    ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref)) << c.name;
    std::string log;
    ASSERT_TRUE(pstest::RenderPs(ps, 1, 72, ref.width, ref.height, &ours, &log)) << c.name << "\n" << log;
    EXPECT_EQ(log, "") << c.name;
    const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 40);
    std::printf("%s: %.3f%% differ, beyond a pixel %d\n", c.name, 100 * d.share, d.unmatched);
    EXPECT_LE(d.share, 0.03) << c.name;
    EXPECT_LE(d.unmatched, 150) << c.name;
  }

  void Run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      std::vector<Warning> warnings;
      const std::string ps = Write(c, &warnings);
      std::string said;
      for (const Warning &w : warnings) said += std::to_string(w.code) + " " + w.what + "\n";
      EXPECT_EQ(warnings.size(), c.warnings) << c.name << "\n" << said;
      DrawsAsPdftoppm(c, ps);
    }
  }

  std::optional<doclayers::Session> session_;
  qstest::TempFolder dir_{"pschecks"};
};

TEST_F(PSContentChecks, Scratch) {
  Run({
      {"content_nofont",
       OnePage("/Font << /F1 9 0 R >>",
               "0 0 1 rg 20 20 100 100 re f BT /F1 12 Tf 30 150 Td (Hi) Tj ET /Span << /MCID 0 >> BDC 1 0 0 rg 50 50 "
               "20 20 re f EMC",
               {}),
       0},
      {"content_bare_colour",
       OnePage("",
               "0 0 1 rg SCN sc 20 20 60 60 re f /DeviceRGB CS scn 1 0 0 RG 0.5 SC 5 w 100 100 m 180 180 l S "
               "/DeviceGray cs 0.5 0.5 sc 100 20 50 50 re f",
               {}),
       0},
      {"content_bad_operands", OnePage("", "0 0 1 RG 4 w -1 j 1.5 j 0.5 M 20 20 m 180 20 l 100 100 l S 8 Tr", {}), 4},
      {"content_hex_inline",
       OnePage("",
               "q 100 0 0 100 50 50 cm BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00ff80ff\nEI Q 0 0 1 rg 10 10 30 30 re f",
               {}),
       0},
      {"content_sampled_shading",
       OnePage("/Shading << /Sh0 5 0 R >> /Pattern << /P0 << /PatternType 2 /Shading 5 0 R >> >>",
               "q 20 20 160 60 re W n /Sh0 sh Q /Pattern cs /P0 scn 20 100 160 60 re f",
               {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Function 6 0 R >>",
                Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
                       std::string("\xff\x00\x00\x00\x00\xff", 6))}),
       0},
      {"content_sampled_separation",
       OnePage("/Shading << /Sh0 5 0 R >>", "q 20 20 160 160 re W n /Sh0 sh Q",
               {"<< /ShadingType 2 /ColorSpace [/Separation /Spot /DeviceRGB 6 0 R] /Coords [20 0 180 0] /Function "
                "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
                Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
                       std::string("\xff\xff\xff\x00\x80\x00", 6))}),
       0},
      {"content_type3_masks",
       OnePage("/Font << /T3 5 0 R >>", "BT /T3 1 Tf 20 80 Td (aba) Tj ET",
               {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 40 40] /FontMatrix [1 0 0 1 0 0] /FirstChar 97 "
                "/LastChar 98 /Widths [50 50] /Encoding << /Differences [97 /a /b] >> /CharProcs << /a 6 0 R /b 7 0 R "
                ">> >>",
                Stream("", "50 0 0 0 40 40 d1 q 40 0 0 40 0 0 cm BI /IM true /W 4 /H 4 ID \x90\x60\x60\x90 EI Q"),
                Stream("",
                       "50 0 0 0 40 40 d1 q 40 0 0 40 0 0 cm BI /IM true /W 4 /H 4 /BPC 1 /D [1 0] /F /AHx ID "
                       "f0f0f0f00f0f0f0f> EI Q")}),
       0},
      {"content_type3_tex",
       OnePage("/Font << /T3 5 0 R >>", "BT /T3 1 Tf 20 80 Td (aba) Tj ET",
               {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 40 40] /FontMatrix [1 0 0 1 0 0] /FirstChar 97 "
                "/LastChar 98 /Widths [50 50] /Encoding << /Differences [97 /a /b] >> /CharProcs << /a 6 0 R /b 7 0 R "
                ">> >>",
                Stream("",
                       "50 0 0 0 40 40 d1\nq\n40 0 0 40 0 0 cm\nBI\n/W 4\n/H 4\n/IM true\n/BPC 1\n/D [1 0]\nID "
                       "\x90\x60\x60\x90\nEI\nQ\n"),
                Stream("",
                       "50 0 0 0 40 40 d1\nq\n40 0 0 40 0 0 cm\nBI\n/W 4\n/H 4\n/IM true\n/BPC 1\n/D [1 0]\nID "
                       "\x0a\x28\x29\x45\nEI\nQ\n")}),
       0, 1},
      {"content_unknown_filter",
       OnePage("/XObject << /I0 5 0 R /I1 6 0 R >>",
               "0 0 1 rg 10 10 30 30 re f q 100 0 0 100 50 50 cm /I0 Do Q q 40 0 0 40 150 150 cm /I1 Do Q",
               {Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                       "/Filter /NoSuchDecode",
                       "abcd"),
                Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /Nowhere",
                       "abcd")}),
       2},
  });
}

}  // namespace
