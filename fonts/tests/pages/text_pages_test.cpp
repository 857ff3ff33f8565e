// Pages of text made on this machine (Ghostscript from PostScript, groff,
// cairo, LibreOffice Writer, a Type 3 font from Ghostscript, CID-keyed and
// Japanese fonts, stroked text), drawn by us with the font system started
// at 72 and 150 dpi beside pdftoppm's aliased drawing. Each page is judged
// twice: as a whole picture (the share of differing pixels and the pixels
// that find no match within a pixel) and on its text (nearly every dark
// pixel of pdftoppm's text has one of ours within a pixel, and ours do not
// spread far beyond). The same page drawn without text must fail.
#include <gtest/gtest.h>

#include <optional>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "font_system_util.h"
#include "doc_layers.h"
#include "text_judge.h"
#include "page_render_util.h"
#include "pd_glyph_render.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_page_content.h"
#include "pd_word_finder.h"
#include "pd_resource_context.h"
#include "content_priv.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

using namespace textjudge;

const char *const kTools[] = {"gs", "groff", "pdftoppm", "soffice", "fc-list"};

class TextPages : public doclayers::MadeFilesSuite<TextPages, Tolerance> {
 public:
  static std::span<const char *const> Tools() { return kTools; }
  static constexpr const char *kFolder = "textpages";
  static constexpr bool kWithFonts = true;
  static void MakeFiles(const std::string &dir, std::string *error) {
    if (pagerender::MakeTextFiles(dir, error).empty() && error->empty()) *error = "no files";
  }

 protected:
};

// Any renderer record where the font system is not started: the glyph
// procedures in force draw through it.
int gRenderer;

bool Substituted(const std::vector<std::string> &warnings) {
  for (const std::string &w : warnings)
    if (w.rfind("20030031 ", 0) == 0) return true;
  return false;
}

TEST_P(TextPages, EveryPageMatchesPdftoppmAt72And150Dpi) {
  if (!session_) return;
  const Tolerance &t = GetParam();
  const std::string path = dir_->Path(t.file);
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  const int pages = PDDocGetNumPages(doc);
  ASSERT_GT(pages, 0);
  std::string gap;
  bool substituted = false;  // reported once a document
  for (int index = 0; index < pages; ++index)
    for (int dpi : {72, 150}) {
      SCOPED_TRACE(std::string(t.file) + " page " + std::to_string(index + 1) + " at " + std::to_string(dpi));
      const std::string n = std::to_string(index + 1);
      ASSERT_EQ(qstest::RunCommand("pdftoppm -cropbox -aa no -aaVector no -r " + std::to_string(dpi) + " -f " + n +
                                   " -l " + n + " -singlefile " + qstest::ShellQuote(path) + " " +
                                   qstest::ShellQuote(dir_->Path("ref"))),
                0);
      qstest::Raster ref, ours, bare;
      ASSERT_TRUE(qstest::ParsePpm(dir_->Read("ref.ppm"), &ref));
      std::vector<std::string> warnings;
      ASSERT_EQ(pagerender::DrawPage(doc, index, dpi, ref.width, ref.height, &ours, &warnings, session_->Renderer()),
                0);
      const Judged j = Judge(ref, ours);
      PrintMeasures(t.file, index + 1, dpi, j);
      KeepPictures(std::string(t.file) + "-" + n + "-" + std::to_string(dpi), ref, ours);
      if (t.gap == kTrueType) {
        // The substitutes are reported, nothing else.
        for (const std::string &w : warnings)
          EXPECT_TRUE(w.rfind("20030031 ", 0) == 0 || w.rfind("20030032 ", 0) == 0) << w;
        substituted = substituted || Substituted(warnings);
        if (substituted) {
          gap =
              "natively the font layer has no road for TrueType programs (GDI draws them under Windows, "
              "where fonts_tests' TrueTypePages compare this file): substitutes are drawn";
          continue;
        }
        ADD_FAILURE() << "the font layer now shows this file's fonts: set its tolerances from the measures";
      } else {
        EXPECT_EQ(warnings, std::vector<std::string>{});
      }
      ExpectWithin(j, t);
      // The same page without its text fails.
      ASSERT_EQ(pagerender::DrawPage(doc, index, dpi, ref.width, ref.height, &bare, &warnings), 0);
      EXPECT_FALSE(Judge(ref, bare).Passes(t)) << "the page drawn without text passes too";
    }
  PDDocRelease(doc);
  if (!gap.empty()) GTEST_SKIP() << t.file << ": " << gap;
}

std::string Stream(const std::string &data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Page content and the document fonts started, without the font system
// (Type 3 fonts need none), around one-page documents of 100 x 100 points
// that show content with the Type 3 font /T (object 5) whose glyph
// procedures are objects 6 on.
class Type3Glyphs : public ::testing::Test {
 protected:
  void SetUp() override { doclayers::Start(); }
  void TearDown() override {
    if (doc_) PDDocRelease(doc_);
    doclayers::Stop();
  }
  PDDoc Open(const std::string &content, const std::string &font, const std::vector<std::string> &procs) {
    qstest::PdfBuilder pdf;
    pdf.root = 1;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
            "/Resources << /Font << /T 5 0 R >> >> >>");
    pdf.Add(4, Stream(content));
    pdf.Add(5, font);
    for (size_t i = 0; i < procs.size(); ++i) pdf.Add(6 + static_cast<int>(i), Stream(procs[i]));
    const std::string path = dir_.Write("type3.pdf", pdf.Build());
    EXPECT_EQ(pagerender::OpenFile(path, false, &doc_), 0);
    return doc_;
  }
  qstest::TempFolder dir_{"type3"};
  PDDoc doc_ = nullptr;
};

// A Type 3 font of two glyphs that both paint red: 'a' with d0 paints in
// its own colour, 'b' with d1 declares its box and so paints in the colour
// of the text (blue); 'c' has no procedure and draws nothing. The glyph
// space is a thousandth of an em; each glyph fills its lower left 60 %.
TEST_F(Type3Glyphs, PaintInTheirOwnColourOnlyWithoutADeclaredBox) {
  PDDoc doc = Open("0 0 1 rg BT /T 20 Tf 10 50 Td (abc) Tj ET",
                   "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Differences [97 /a /b /c] >> "
                   "/FirstChar 97 /LastChar 99 /Widths [1000 1000 1000] >>",
                   {"1000 0 d0 1 0 0 rg 0 0 600 600 re f", "1000 0 0 0 600 600 d1 1 0 0 rg 0 0 600 600 re f"});
  ASSERT_NE(doc, nullptr);
  qstest::Raster r;
  std::vector<std::string> warnings;
  ASSERT_EQ(pagerender::DrawPage(doc, 0, 72, 100, 100, &r, &warnings, &gRenderer), 0);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  auto rgb = [&](int x, int y) {
    const uint8_t *p = r.at(x, y);
    return (p[0] > 127 ? 4 : 0) | (p[1] > 127 ? 2 : 0) | (p[2] > 127 ? 1 : 0);
  };
  // Each glyph is 20 wide; its square spans 12 pixels up from the baseline
  // (device row 50).
  EXPECT_EQ(rgb(15, 45), 4) << "'a' in its own red";
  EXPECT_EQ(rgb(35, 45), 1) << "'b' in the text's blue";
  EXPECT_EQ(rgb(55, 45), 7) << "'c' has no glyph";
  EXPECT_EQ(rgb(25, 45), 7) << "between the squares";
  EXPECT_EQ(rgb(15, 35), 7) << "above the squares";
}

// A run that collects font usage (for PostScript output) marks the codes
// each Type 3 font showed, through Tj and TJ, without a port.
TEST_F(Type3Glyphs, FontUsageMarksTheCodesShown) {
  PDDoc doc = Open("BT /T 20 Tf 10 50 Td (ab) Tj [(c) -100 (a)] TJ ET",
                   "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /a 6 0 R /b 6 0 R /c 6 0 R /d 6 0 R >> /Encoding << /Differences [97 /a /b /c /d] >> "
                   "/FirstChar 97 /LastChar 100 /Widths [1000 1000 1000 1000] >>",
                   {"1000 0 d0 0 0 600 600 re f"});
  ASSERT_NE(doc, nullptr);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDContent content = PDPageAcquireContent(page);
  EXPECT_EQ(QSTry([&] {
              PDContentDraw(content, -1, nullptr, nullptr, nullptr, 0x10000, nullptr, 0, 1, 0, 0, 0, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            }),
            0);
  PDContentMachine m = PDContentGetMachine(content);
  ASSERT_NE(m->resourceContext, nullptr);
  PDType3Usage *usage = nullptr;
  for (QSInt16 font = 0; font < 8 && !usage; ++font) usage = PDResourceContextFindType3(m->resourceContext, font);
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(std::string(usage->shown + 'a', usage->shown + 'e'), std::string("\1\1\1\0", 4));
  PDContentRelease(content);
  PDPageRelease(page);
}

// Composite fonts whose codes are one byte, or one or two bytes as the
// codespace ranges of their embedded CMaps say (make_cmap_pdf.py): every
// code is shown once, where pdftoppm shows it (the font program is a
// TrueType one, drawn natively through a substitute, so the glyphs are
// compared by where their ink starts), and measured with its CID width
// (the word boxes beside pdftotext's).
class CMapCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *tool : {"python3", "pdftoppm", "pdftotext"}) QS_REQUIRE_TOOL(tool);
    const std::string script = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/make_cmap_pdf.py";
    ASSERT_EQ(
        qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(dir_.dir())), 0);
    session_.emplace(true);
  }
  void TearDown() override { session_.reset(); }
  // Where each glyph's ink starts along the rows top..bottom: the first
  // column of each run of columns with a dark pixel.
  static std::vector<int> InkStarts(const qstest::Raster &r, int top, int bottom) {
    std::vector<int> starts;
    bool inside = false;
    for (int x = 0; x < r.width; ++x) {
      bool dark = false;
      for (int y = top; y < bottom && !dark; ++y) dark = IsDark(r, x, y);
      if (dark && !inside) starts.push_back(x);
      inside = dark;
    }
    return starts;
  }
  qstest::TempFolder dir_{"cmapcodes"};
  std::optional<doclayers::Session> session_;
};

TEST_F(CMapCodes, EveryCodeIsShownOnceWithItsWidth) {
  const std::string path = dir_.Path("cmap-codes.pdf");
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);

  // The words: their text from the ToUnicode maps, their boxes beside
  // pdftotext -bbox's (xMin and xMax in points from the left).
  int status = -1;
  const std::string xml = qstest::CommandOutput("pdftotext -bbox " + qstest::ShellQuote(path) + " -", &status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> theirText;
  std::vector<std::pair<double, double>> theirs;
  for (size_t at = xml.find("<word "); at != std::string::npos; at = xml.find("<word ", at + 1)) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(
        std::sscanf(xml.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1),
        4);
    theirs.emplace_back(x0, x1);
    const size_t from = xml.find('>', at) + 1;
    theirText.push_back(xml.substr(from, xml.find('<', from) - from));
  }
  ASSERT_EQ(theirText, (std::vector<std::string>{"CaDbE", "cFd", "BCD"}));
  PDWordFinder finder = PDWordFinderCreate(doc, nullptr, nullptr, nullptr, 0, 0, nullptr);
  PDWord first = nullptr;
  QSInt32 count = 0;
  PDWordFinderAcquireWordList(finder, 0, &first, nullptr, nullptr, &count);
  std::vector<std::string> text;
  std::vector<std::pair<double, double>> mine;
  for (QSInt32 i = 0; i < count; ++i) {
    PDWord w = PDWordFinderGetNthWord(finder, i);
    std::string s;
    for (int k = 0; k < w->length; ++k) s += (char)w->chars[k].host;
    text.push_back(s);
    mine.emplace_back(w->left / 65536.0, w->right / 65536.0);
  }
  PDWordFinderReleaseWordList(finder, 0);
  PDWordFinderDestroy(finder);
  EXPECT_EQ(text, theirText);
  ASSERT_EQ(mine.size(), theirs.size());
  for (size_t i = 0; i < mine.size(); ++i) {
    EXPECT_NEAR(mine[i].first, theirs[i].first, 0.1) << "word " << i;
    EXPECT_NEAR(mine[i].second, theirs[i].second, 0.1) << "word " << i;
  }

  // The drawing: each glyph's ink where pdftoppm's starts.
  ASSERT_EQ(qstest::RunCommand("pdftoppm -aa no -aaVector no -r 72 -singlefile " + qstest::ShellQuote(path) + " " +
                               qstest::ShellQuote(dir_.Path("ref"))),
            0);
  qstest::Raster ref, ours;
  ASSERT_TRUE(qstest::ParsePpm(dir_.Read("ref.ppm"), &ref));
  std::vector<std::string> warnings;
  ASSERT_EQ(pagerender::DrawPage(doc, 0, 72, ref.width, ref.height, &ours, &warnings, session_->Renderer()), 0);
  PDDocRelease(doc);
  KeepPictures("cmap-codes", ref, ours);
  EXPECT_EQ(InkStarts(ref, 36, 62).size(), 5u);
  bool substituted = false;
  for (const std::string &w : warnings)
    substituted = substituted || w.rfind("20030031 ", 0) == 0 || w.rfind("20030032 ", 0) == 0;
  if (substituted)
    GTEST_SKIP() << "natively the font layer has no road for TrueType programs, and the substitute of a CID-keyed "
                    "one moves by its own advances: the drawing is compared under Windows";
  // Baselines at 60 and 120 pixels from the top; glyphs 24 points high.
  for (const auto &[top, bottom] : {std::pair{36, 62}, std::pair{96, 122}}) {
    SCOPED_TRACE("rows " + std::to_string(top));
    const std::vector<int> want = InkStarts(ref, top, bottom), got = InkStarts(ours, top, bottom);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 3) << "glyph " << i;
  }
}

// From what the pages measure with the font layer's glyph renderer, with a
// little room. Both rasterizers are aliased; their glyph edges round apart
// by a pixel here and there (a few per cent of the pixels differ), and
// almost every pixel finds its match within one.
INSTANTIATE_TEST_SUITE_P(MadeHere, TextPages,
                         ::testing::Values(Tolerance{"gs-text.pdf", 0.025, 4, 0.99, 1.1},
                                           Tolerance{"groff-text.pdf", 0.01, 4, 0.96, 1.2},
                                           Tolerance{"gs-type3.pdf", 0.015, 7, 0.99, 1.1},
                                           Tolerance{"cairo-text.pdf", 0, 0, 1, 0, kTrueType},
                                           Tolerance{"lo-text.pdf", 0, 0, 1, 0, kTrueType},
                                           Tolerance{"lo-cjk.pdf", 0, 0, 1, 0, kTrueType},
                                           Tolerance{"cairo-cjk.pdf", 0, 0, 1, 0, kTrueType},
                                           Tolerance{"lo-cairo.pdf", 0, 0, 1, 0, kTrueType},
                                           Tolerance{"cid-latin.pdf", 0, 0, 1, 0, kTrueType},
                                           // Thin glyph strokes (0.6 and 1 unit wide) come out a pixel
                                           // narrower than pdftoppm's, which widens aliased thin lines:
                                           // fewer dark pixels, more unmatched ones along the edges.
                                           Tolerance{"stroked.pdf", 0.04, 100, 0.95, 1.0}),
                         ParamName);

}  // namespace
