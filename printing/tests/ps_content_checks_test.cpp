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
  // Whether pdftoppm judges the drawing: not where the file is wrong in a
  // way each reader takes its own way (gs must still run it).
  bool compare = true;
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
    if (!c.compare) {
      qstest::Raster ours;
      std::string log;
      EXPECT_TRUE(pstest::RenderPs(ps, 1, 72, 200, 200, &ours, &log)) << c.name << "\n" << log;
      EXPECT_EQ(log, "") << c.name;
      return;
    }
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

// The Type 3 font of the glyph procedures given (codes 97 on), shown once
// each across the page.
std::vector<std::string> Type3(const std::vector<std::string> &glyphs) {
  std::string names, procs, widths;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const std::string name = "/g" + std::to_string(i);
    names += name + " ";
    procs += name + " " + std::to_string(6 + i) + " 0 R ";
    widths += "40 ";
  }
  std::vector<std::string> objects = {
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 40 60] /FontMatrix [1 0 0 1 0 0] /FirstChar 97 /LastChar " +
      std::to_string(96 + glyphs.size()) + " /Widths [" + widths + "] /Encoding << /Differences [97 " + names +
      "] >> /CharProcs << " + procs + ">> >>"};
  for (const std::string &g : glyphs) objects.push_back(Stream("", g));
  return objects;
}

// Text whose fonts cannot be used still brings the text procedure set
// (BT was undefined); marked-content operators are not written without
// their operands.
TEST_F(PSContentChecks, TextOperatorsAreDefinedWhateverTheFonts) {
  const std::string content =
      "0 0 1 rg 20 20 100 100 re f BT /F1 12 Tf 30 150 Td (Hi) Tj ET /Span << /MCID 0 >> BDC 1 0 0 rg 50 50 20 20 "
      "re f EMC /P /MC1 BDC EMC";
  Run({
      {"content_font_missing", OnePage("/Font << /F1 9 0 R >>", content, {}), 0},
      {"content_font_not_dict", OnePage("/Font << /F1 5 0 R >>", content, {"42"}), 0},
      {"content_no_fonts", OnePage("", content, {}), 0},
  });
  std::vector<Warning> warnings;
  const std::string ps = Write({"content_bdc", OnePage("", content, {}), 0}, &warnings);
  EXPECT_EQ(pstest::Count(ps, "BDC"), 1u) << "marked content written";  // its definition
  EXPECT_EQ(pstest::Count(ps, "EMC"), 1u);
}

// Calculator functions in shadings go as the samples the writer takes of
// them: a program that leaves the wrong count or eats the stack no longer
// runs in the printer, where it broke the page's restore.
TEST_F(PSContentChecks, ShadingFunctionsGoAsTheirSamples) {
  const std::string shadings = "/Shading << /Sh0 5 0 R >> /Pattern << /P0 << /PatternType 2 /Shading 5 0 R >> >>";
  const std::string paint = "q 20 20 160 60 re W n /Sh0 sh Q /Pattern cs /P0 scn 20 100 160 60 re f";
  auto axial = [&](const std::string &function) {
    return std::vector<std::string>{"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Function 6 0 R >>",
                                    function};
  };
  Run({
      {"content_sampled_shading",
       OnePage(shadings, paint,
               axial(Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] "
                            "/BitsPerSample 8",
                            std::string("\xff\x00\x00\x00\x00\xff", 6)))),
       0},
      {"content_sampled_tint",
       OnePage("/Shading << /Sh0 5 0 R >>", "q 20 20 160 160 re W n /Sh0 sh Q",
               {"<< /ShadingType 2 /ColorSpace [/Separation /Spot /DeviceRGB 6 0 R] /Coords [20 0 180 0] /Function "
                "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
                Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
                       std::string("\xff\xff\xff\x00\x80\x00", 6))}),
       0},
      {"content_calculator",
       OnePage(shadings, paint,
               axial(Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
                            "{ dup 0.5 gt { 1 exch sub 2 mul } { 2 mul } ifelse dup 1 exch sub 0.5 }"))),
       0},
      // gs runs them; each reader draws a wrong program its own way.
      {"content_calculator_short",
       OnePage(shadings, paint, axial(Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ dup }"))), 2, 2,
       false},
      {"content_calculator_eats",
       OnePage(shadings, paint,
               axial(Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ pop pop pop pop }"))),
       2, 2, false},
  });
}

// What drawing refuses is not written: colours without the numbers their
// space takes, values out of range, inline image data without their end
// mark (which the printer read past EI).
TEST_F(PSContentChecks, OperatorsAreCheckedAsDrawingChecksThem) {
  Run({
      {"content_bare_colour",
       OnePage("",
               "0 0 1 rg SCN sc 20 20 60 60 re f /DeviceRGB CS scn 1 0 0 RG 0.5 SC 5 w 100 100 m 180 180 l S "
               "/DeviceGray cs 0.5 0.5 sc 100 20 50 50 re f q /DeviceRGB cs Q 0.5 sc 20 100 30 30 re f",
               {}),
       0},
      {"content_bad_operands",
       OnePage("", "0 0 1 RG 4 w -1 j 1.5 j 0.5 M 20 20 m 180 20 l 100 100 l S 8 Tr /GS9 gs /CS9 cs /P9 scn", {}), 7},
      {"content_hex_inline",
       OnePage("",
               "q 100 0 0 100 50 50 cm BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00ff80ff\nEI Q 0 0 1 rg 10 10 30 30 re f",
               {}),
       0},
      {"content_a85_inline",
       OnePage("",
               "q 100 0 0 100 50 50 cm BI /W 2 /H 2 /BPC 8 /CS /G /F [/A85] ID !<E0n\nEI Q 0 0 1 rg 10 10 30 30 re f",
               {}),
       0},
  });
}

// Glyph procedures that paint inline image masks (bitmap fonts) keep them:
// short and long masks, unfiltered and hexadecimal, at both levels.
TEST_F(PSContentChecks, Type3GlyphsKeepTheirImageMasks) {
  const std::string small = "40 0 0 0 40 40 d1\nq\n40 0 0 40 0 0 cm\nBI\n/W 4\n/H 4\n/IM true\n/BPC 1\n/D [1 0]\nID ";
  // Data of more than one string: blocks of 16 by 20 samples drawn at half size.
  std::string large = "40 0 0 0 40 60 d1 q 40 0 0 60 0 0 cm BI /W 80 /H 120 /IM true /BPC 1 ID ";
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 10; ++x) large += static_cast<char>(((y / 20) + (x / 2)) % 2 ? 0xff : 0x00);
  large += "\nEI Q";
  const std::vector<std::string> glyphs = {
      small + "\x90\x60\x60\x90\nEI\nQ\n", small + "\x0a\x28\x29\x45\nEI\nQ\n",
      "40 0 0 0 40 40 d1 q 40 0 0 40 0 0 cm BI /IM true /W 4 /H 4 /F /AHx ID 0f0ff0f0ffff> EI Q", large,
      // The filter after a dictionary of parameters (it was taken for none).
      "40 0 0 0 40 40 d1 q 40 0 0 40 0 0 cm BI /IM true /W 4 /H 4 /DP << /Predictor 1 >> /F /AHx ID 90606090> EI Q"};
  const std::string pdf = OnePage("/Font << /T3 5 0 R >>", "BT /T3 1 Tf 0 80 Td (abcde) Tj ET", Type3(glyphs));
  Run({{"content_type3_masks", pdf, 0}, {"content_type3_masks_1", pdf, 0, 1}});
}

// A page gs makes of PostScript with a bitmap font (its glyphs become
// fax-coded inline image masks, their parameters a dictionary) and an axial
// shading of a sampled function.
const char kBitmapFontPage[] = R"(%!PS
/BitFont 8 dict dup begin
/FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def
/Encoding 256 array def 0 1 255 {Encoding exch /.notdef put} for
Encoding 65 /A put Encoding 66 /B put
/Bits << /A <ffffc003c003cff3cff3cc33cc33cc33cc33cc33cc33cff3cff3c003c003ffff>
         /B <f00ff00ff00ff00f0ff00ff00ff00ff0f00ff00ff00ff00f0ff00ff00ff00ff0> >> def
/BuildChar {1000 0 0 0 1000 1000 setcachedevice exch begin Encoding exch get Bits exch get [exch] cvx
 1000 1000 scale 16 16 true [16 0 0 -16 0 16] 5 -1 roll imagemask end} def
end definefont pop
<< /PageSize [300 200] >> setpagedevice
/BitFont findfont 40 scalefont setfont 20 120 moveto (ABBA) show
/BitFont findfont 20 scalefont setfont 20 90 moveto (BABABA) show
gsave 20 10 260 60 rectclip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 280 0] /Function << /FunctionType 0 /Domain [0 1]
   /Range [0 1 0 1 0 1] /Size [3] /BitsPerSample 8 /DataSource <ff00000000ff00ff00> >> >> shfill
grestore showpage
)";

TEST_F(PSContentChecks, GsMadeBitmapFontsAndSampledShadings) {
  if (!qstest::RequireTool("gs")) return;
  const std::string ps = dir_.Write("bitmap.ps", kBitmapFontPage), pdf = dir_ / "bitmap.pdf";
  // The page's content plain, the glyph procedures compressed.
  ASSERT_EQ(qstest::RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompressPages=false -sOutputFile=" +
                               qstest::ShellQuote(pdf) + " " + qstest::ShellQuote(ps)),
            0);
  const std::string made = qstest::ReadWholeFile(pdf);
  // Damaged: the glyph procedures' filter unknown; the page goes without them.
  std::string damaged = made;
  size_t glyphs = 0;
  for (size_t at = 0; (at = damaged.find("/FlateDecode", at)) != std::string::npos; ++glyphs) damaged[at + 11] = 'X';
  ASSERT_EQ(glyphs, 2u);
  Run({{"content_gs_bitmap_font", made, 0},
       {"content_gs_bitmap_font_1", made, 0, 1},
       {"content_gs_bitmap_font_damaged", damaged, 2}});
}

// A page of two content streams, the second with the entries given.
std::string TwoStreamPage(const std::string &first, const std::string &secondEntries) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] >>");
  b.Add(4, Stream("", first));
  b.Add(5, Stream(secondEntries, "1 0 0 rg 0 0 200 200 re f"));
  return b.Build();
}

// An element that cannot be written is left out with a warning, and the
// page is written: an image, form or content stream whose filter is
// unknown (which lost the page), images whose colour space is missing
// (which went silently).
TEST_F(PSContentChecks, ElementsThatCannotBeWrittenAreLeftOut) {
  Run({
      {"content_unknown_filter",
       OnePage(
           "/XObject << /I0 5 0 R /I1 6 0 R /X0 7 0 R >>",
           "0 0 1 rg 10 10 30 30 re f q 100 0 0 100 50 50 cm /I0 Do Q q 40 0 0 40 150 150 cm /I1 Do Q "
           "q 10 0 0 10 10 150 cm BI /W 2 /H 2 /BPC 8 /CS /Nowhere ID abcd EI Q /X0 Do 20 160 20 20 re f",
           {Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                   "/Filter /NoSuchDecode",
                   "abcd"),
            Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /Nowhere",
                   "abcd"),
            Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Filter /NoSuchDecode", "0 g 0 0 200 200 re f")}),
       4},
      {"content_unknown_page_filter", TwoStreamPage("0 0 1 rg 10 10 30 30 re f", "/Filter /NoSuchDecode"), 1},
  });
}

}  // namespace
