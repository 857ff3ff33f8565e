// One-page files, each showing one way of writing text that real producers
// use (make_text_cases.py), drawn with the font system started at 72 and
// 150 dpi beside pdftoppm's aliased drawing, and read by the word finder
// beside pdftotext -raw: every case must draw where pdftoppm draws it,
// line ends included, and give pdftotext's words (those the host code
// page holds).
#include <gtest/gtest.h>

#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "font_system_util.h"
#include "page_render_util.h"
#include "doc_layers.h"
#include "made_pages.h"
#include "text_judge.h"
#include "word_compare.h"
#include "pd_page.h"
#include "pd_word_finder.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

using namespace textjudge;
using namespace wordcompare;

const char *const kTools[] = {"python3", "pdftoppm", "pdftotext", "t1disasm", "t1asm", "gs"};

// UTF-8 text with the characters the host code page (Windows ANSI) cannot
// hold made spaces: the word finder gives host characters only.
std::string HostOnly(const std::string &s) {
  static const char16_t k80[] = {0x20AC, 0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030,
                                 0x160,  0x2039, 0x152,  0x17D,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x17E,  0x178,
                                 0xFB00, 0xFB01, 0xFB02, 0xFB03, 0xFB04, 0x2212, 0x2010};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned u = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n && i + k < s.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    bool host = u < 0x80 || (u >= 0xA0 && u <= 0xFF);
    for (char16_t h : k80) host = host || u == h;
    out += host ? s.substr(i, n) : " ";
    i += n;
  }
  return out;
}

class TextCases : public doclayers::MadeFilesSuite<TextCases, Tolerance> {
 public:
  static std::span<const char *const> Tools() { return kTools; }
  static constexpr const char *kFolder = "textcases";
  static constexpr bool kWithFonts = false;
  static void MakeFiles(const std::string &dir, std::string *error) {
    const std::string script = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/make_text_cases.py";
    std::string output;
    if (qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(dir), &output) !=
        0)
      *error = "make_text_cases.py failed: " + output;
  }

 protected:
  PDDoc Open() {
    PDDoc doc = nullptr;
    EXPECT_EQ(pagerender::OpenFile(dir_->Path(GetParam().file), false, &doc), 0);
    return doc;
  }
};

TEST_P(TextCases, DrawnWherePdftoppmDrawsIt) {
  if (!session_) return;
  session_->StartFonts();
  const Tolerance &t = GetParam();
  PDDoc doc = Open();
  ASSERT_NE(doc, nullptr);
  madepages::ExpectFirstPageMatches(
      doc, dir_->Path(t.file), dir_->Path("ref"), t, session_->Renderer(),
      [](int, const std::vector<std::string> &warnings) { EXPECT_EQ(warnings, std::vector<std::string>{}); });
  PDDocRelease(doc);
}

TEST_P(TextCases, WordsAreThoseOfPdftotext) {
  if (!session_) return;
  int status = -1;
  const std::string text = qstest::CommandOutput(
      "pdftotext -raw -enc UTF-8 " + qstest::ShellQuote(dir_->Path(GetParam().file)) + " -", &status);
  ASSERT_EQ(status, 0);
  std::map<std::string, int> ours, theirs;
  std::istringstream in(HostOnly(text));
  for (std::string w; in >> w;) Normalize(w, &theirs);
  PDDoc doc = Open();
  ASSERT_NE(doc, nullptr);
  PDWordFinder finder = PDWordFinderCreate(doc, nullptr, nullptr, nullptr, 0, 0, nullptr);
  PDWord first = nullptr;
  QSInt32 count = 0;
  PDWordFinderAcquireWordList(finder, 0, &first, nullptr, nullptr, &count);
  std::string said;
  for (QSInt32 i = 0; i < count; ++i) {
    PDWord w = PDWordFinderGetNthWord(finder, i);
    // Codes without a host character keep their raw code, of no class:
    // they are no text.
    std::string s;
    for (int k = 0; k < w->length; ++k)
      if (!(w->chars[k].charClass & PDClassNone)) s += static_cast<char>(w->chars[k].host);
    said += " [" + FromHost(s) + "]";
    Normalize(FromHost(s), &ours);
  }
  PDWordFinderReleaseWordList(finder, 0);
  PDWordFinderDestroy(finder);
  PDDocRelease(doc);
  int a = 0, b = 0;
  EXPECT_EQ(F1(ours, theirs, &a, &b), 1.0) << "ours:" << said << "\npdftotext: " << text;
}

// From what the cases measure, with the room the text pages of real files
// have: the two aliased rasterizers round glyph edges apart by a pixel.
INSTANTIATE_TEST_SUITE_P(Cases, TextCases,
                         ::testing::Values(Tolerance{"tj-numbers.pdf", 0.025, 5, 0.99, 1.1},
                                           Tolerance{"form-text.pdf", 0.025, 5, 0.99, 1.1},
                                           Tolerance{"tw-type1.pdf", 0.025, 5, 0.99, 1.1},
                                           Tolerance{"tc-letters.pdf", 0.025, 5, 0.99, 1.1},
                                           Tolerance{"builtin-type1.pdf", 0.025, 5, 0.99, 1.1},
                                           Tolerance{"space-letter.pdf", 0.025, 5, 0.99, 1.1},
                                           Tolerance{"symbolic.pdf", 0.025, 5, 0.99, 1.1},
                                           Tolerance{"wide-numbers.pdf", 0.025, 5, 0.99, 1.1},
                                           // pdftoppm fills the small Type 3 glyphs a pixel wider
                                           // (as gs-type3.pdf of the text pages shows): the edges of
                                           // every glyph differ.
                                           Tolerance{"tw-type3.pdf", 0.015, 30, 0.98, 1.1},
                                           Tolerance{"type3-large.pdf", 0.015, 35, 0.96, 1.1}),
                         ParamName);

}  // namespace
