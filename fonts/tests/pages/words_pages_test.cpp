// The words of real files (Ghostscript, groff, cairo, LibreOffice, Latin
// text in CID-keyed TrueType fonts by Identity-H, and the PDF manuals
// Debian ships) beside the words pdftotext -raw finds on each
// page. The two do not split alike everywhere, so both sides are brought
// to one form before comparing: ligature characters spelt out, curly
// quotes made straight, and words cut at every punctuation mark, hyphens
// and dashes included (the word finder ends a word after punctuation
// that a letter follows, where pdftotext cuts only at spaces; cutting
// both sides there also undoes hyphenation). What is compared is thus
// the letters and digits and where spaces fall between them. Each
// page's F1 score (2 x common / (ours + theirs), as multisets) must reach
// the bound.
#include <gtest/gtest.h>

#include <optional>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "doc_layers.h"
#include "word_compare.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_word_finder.h"
#include "page_render_util.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

using namespace wordcompare;

const char *const kTools[] = {"gs", "groff", "pdftotext", "pdftocairo", "soffice", "python3", "qpdf", "fc-list"};
const char *const kDebianManuals[] = {"/usr/share/doc/libtasn1-doc/libtasn1.pdf",
                                      "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"};
// LibreOffice's subset fonts have no Encoding and number their glyphs from
// 1, so letters sit on 9, 10 and 13 ("l" on 13 in office.pdf): they must
// not be read as tabs or line ends.
constexpr double kMinF1 = 0.95;

class WordPages : public doclayers::MadeFilesSuite<WordPages, const char *> {
 public:
  static std::span<const char *const> Tools() { return kTools; }
  static constexpr const char *kFolder = "wordpages";
  static constexpr bool kWithFonts = false;
  static void MakeFiles(const std::string &dir, std::string *error) {
    const std::string fixtures = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/";
    if (qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(fixtures + "make_text_pdfs.py") + " " +
                           qstest::ShellQuote(dir)) != 0 ||
        qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(fixtures + "make_text_pages.py") + " " +
                           qstest::ShellQuote(dir)) != 0 ||
        qstest::RunCommand("bash " + qstest::ShellQuote(fixtures + "make_real_pdfs.sh") + " " +
                           qstest::ShellQuote(dir)) != 0)
      *error = "the fixture scripts failed";
  }

 protected:
  static std::string PathOf(const char *name) { return name[0] == '/' ? name : dir_->Path(name); }
};

TEST_P(WordPages, WordsMatchPdftotextOnEveryPage) {
  if (!session_) return;
  const std::string path = PathOf(GetParam());
  QS_REQUIRE(std::filesystem::exists(path), path + " (its Debian package is installed by scripts/setup)");
  std::string open = path;
  if (GetParam()[0] == '/') {
    // Our reader takes the manuals as qpdf writes them without object streams.
    open = dir_->Path(std::filesystem::path(path).filename().string());
    ASSERT_EQ(qstest::RunCommand("qpdf --object-streams=disable " + qstest::ShellQuote(path) + " " +
                                 qstest::ShellQuote(open)),
              0);
  }
  int status = -1;
  const std::string text =
      qstest::CommandOutput("pdftotext -raw -enc UTF-8 " + qstest::ShellQuote(path) + " -", &status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> pagesText;
  for (size_t from = 0;;) {
    const size_t ff = text.find('\f', from);
    pagesText.push_back(text.substr(from, ff == std::string::npos ? std::string::npos : ff - from));
    if (ff == std::string::npos) break;
    from = ff + 1;
  }
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(open, false, &doc), 0);
  PDWordFinder finder = PDWordFinderCreate(doc, nullptr, nullptr, nullptr, 0, 0, nullptr);
  const int pages = PDDocGetNumPages(doc);
  ASSERT_GT(pages, 0);
  ASSERT_GE((int)pagesText.size(), pages);
  double worst = 1.0;
  for (int index = 0; index < pages; ++index) {
    SCOPED_TRACE(std::string(GetParam()) + " page " + std::to_string(index + 1));
    std::map<std::string, int> ours, theirs;
    PDWord first = nullptr;
    QSInt32 count = 0;
    PDWordFinderAcquireWordList(finder, index, &first, nullptr, nullptr, &count);
    for (QSInt32 i = 0; i < count; ++i) {
      PDWord w = PDWordFinderGetNthWord(finder, i);
      std::string s;
      for (int k = 0; k < w->length; ++k) s += (char)w->chars[k].host;
      Normalize(FromHost(s), &ours);
    }
    PDWordFinderReleaseWordList(finder, index);
    std::istringstream in(pagesText[(size_t)index]);
    for (std::string t; in >> t;) Normalize(t, &theirs);
    int a = 0, b = 0;
    const double f1 = F1(ours, theirs, &a, &b);
    worst = std::min(worst, f1);
    if (f1 < 0.999) {
      std::printf("%-28s page %3d: F1 %.3f (ours %d words, pdftotext %d)\n", GetParam(), index + 1, f1, a, b);
      if (getenv("QS_WORDS_DIFF")) {
        for (auto &[w, n] : ours)
          if (!theirs.count(w) || theirs[w] < n) std::printf("  ours   %s\n", w.c_str());
        for (auto &[w, n] : theirs)
          if (!ours.count(w) || ours[w] < n) std::printf("  theirs %s\n", w.c_str());
      }
    }
    EXPECT_GE(f1, kMinF1);
  }
  std::printf("%-28s %3d pages, lowest F1 %.3f\n", GetParam(), pages, worst);
  PDWordFinderDestroy(finder);
  PDDocRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, WordPages,
                         ::testing::Values("gs-text.pdf", "groff-text.pdf", "cairo-text.pdf", "gs.pdf", "cairo.pdf",
                                           "office.pdf", "lo-text.pdf", "lo-cairo.pdf", "cid-latin.pdf",
                                           kDebianManuals[0], kDebianManuals[1]),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           std::string name;
                           const char *base = std::strrchr(info.param, '/');
                           for (const char *c = base ? base + 1 : info.param; *c && *c != '.'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// The words of small documents made here, over the document fonts.
class WordDocs : public ::testing::Test {
 protected:
  void SetUp() override { doclayers::Start(); }
  void TearDown() override {
    for (PDWordFinder f : finders_) PDWordFinderDestroy(f);
    for (PDDoc d : docs_) PDDocRelease(d);
    doclayers::Stop();
  }
  PDDoc Open(const std::string &path) {
    PDDoc doc = nullptr;
    EXPECT_EQ(pagerender::OpenFile(path, false, &doc), 0);
    if (doc) docs_.push_back(doc);
    return doc;
  }
  // The words of a page, and their boxes.
  std::vector<std::string> Words(PDDoc doc, QSInt32 page, std::vector<QSFixedRect> *boxes = nullptr) {
    PDWordFinder f = PDWordFinderCreate(doc, nullptr, nullptr, nullptr, 0, 0, nullptr);
    finders_.push_back(f);
    PDWord first = nullptr;
    QSInt32 count = 0;
    PDWordFinderAcquireWordList(f, page, &first, nullptr, nullptr, &count);
    std::vector<std::string> out;
    for (QSInt32 i = 0; i < count; ++i) {
      PDWord w = PDWordFinderGetNthWord(f, i);
      std::string s;
      for (int k = 0; k < w->length; ++k) s += (char)w->chars[k].host;
      out.push_back(s);
      if (boxes) boxes->push_back(QSFixedRect{w->left, w->top, w->right, w->bottom});
    }
    PDWordFinderReleaseWordList(f, page);
    return out;
  }
  qstest::TempFolder dir_{"worddocs"};
  std::vector<PDDoc> docs_;
  std::vector<PDWordFinder> finders_;
};

// A page in a Type 3 font without a box (one that learns its box from its
// glyphs) is scanned once before its words are read; its words come as
// on any page.
TEST_F(WordDocs, PagesOfType3FontsThatLearnTheirBoxesAreRead) {
  auto stream = [](const std::string &data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
          "/Resources << /Font << /T 5 0 R >> >> >>");
  pdf.Add(4, stream("BT /T 20 Tf 10 40 Td (a) Tj 60 0 Td (b) Tj ET"));
  pdf.Add(5,
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] "
          "/CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Differences [97 /a /b] >> "
          "/FirstChar 97 /LastChar 98 /Widths [1000 1000] >>");
  pdf.Add(6, stream("1000 0 d0 0 0 600 300 re f"));
  pdf.Add(7, stream("1000 0 d0 0 0 600 1000 re f"));
  PDDoc doc = Open(dir_.Write("type3.pdf", pdf.Build()));
  ASSERT_NE(doc, nullptr);
  std::vector<QSFixedRect> boxes;
  ASSERT_EQ(Words(doc, 0, &boxes), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(boxes[0].top, boxes[1].top);
  EXPECT_LT(boxes[0].right, boxes[1].left);
  // The box learned from the taller glyph, a tenth added: 40 + 20 x 1.109.
  EXPECT_NEAR(boxes[0].top / 65536.0, 62.18, 0.01);
}

// Pages in a composite font: cairo writes a Japanese TrueType font as a
// Type0 font; the Latin line of the same page is in a simple font.
TEST_F(WordDocs, CompositeFontPagesAreToldAndTheirIdeographsAreWords) {
  QS_REQUIRE_TOOL("python3");
  QS_REQUIRE(qstest::RunCommand("/usr/bin/python3 -c 'import cairo'") == 0, "python3-cairo");
  QS_REQUIRE(qstest::RunCommand("fc-list | grep -q IPAMincho") == 0, "the IPA Mincho font (scripts/setup)");
  const std::string script = dir_.Write("cjk.py", R"(import cairo, sys
s = cairo.PDFSurface(sys.argv[1], 300, 200)
c = cairo.Context(s)
c.set_font_size(20)
c.select_font_face("IPAMincho", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
c.move_to(20, 60)
c.show_text("\u65e5\u672c\u8a9e")
c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
c.move_to(20, 120)
c.show_text("plain words")
s.show_page()
c.move_to(20, 120)
c.show_text("only Latin")
s.finish()
)");
  const std::string path = dir_.Path("cjk.pdf");
  ASSERT_EQ(qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(path)), 0);
  PDDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  const std::vector<std::string> words = Words(doc, 0);
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(words.begin() + 3, words.end()), (std::vector<std::string>{"plain", "words"}));
  EXPECT_EQ(Words(doc, 1), (std::vector<std::string>{"only", "Latin"}));
  for (QSInt32 n : {0, 1}) {
    PDPage page = PDDocAcquirePage(doc, n);
    EXPECT_EQ(PDPageHasType0Font(page), n == 0) << "page " << n;
    PDPageRelease(page);
  }
}

}  // namespace
