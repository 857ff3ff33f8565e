// One-page files, each showing one way that real producers write text
// which the word finder once read wrong: its words are read beside
// pdftotext's, in the compared form of word_compare.h.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "doc_layers.h"
#include "one_page.h"
#include "page_render_util.h"
#include "pd_page.h"
#include "pd_word_finder.h"
#include "qs_error.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "word_compare.h"

namespace {

using onepage::Stream;

// A page of 300 x 150 points showing `content` with the fonts /F1
// (Helvetica, object 5) and `fonts`; further objects are numbered from 6.
struct WordPage {
  const char *name;
  std::string content;
  std::string fonts;
  std::vector<std::string> objects;
  std::vector<std::string> mustRead;  // words pdftotext reads there, as a check of the page itself
};

void PrintTo(const WordPage &p, std::ostream *os) { *os << p.name; }

std::string Build(const WordPage &p) { return onepage::Build(300, 150, p.content, p.fonts, "", "", p.objects); }

std::map<std::string, int> Bag(const std::vector<std::string> &words) {
  std::map<std::string, int> bag;
  for (const std::string &w : words) wordcompare::Normalize(w, &bag);
  return bag;
}

std::string Show(const std::map<std::string, int> &bag) {
  std::string s;
  for (const auto &[w, n] : bag)
    for (int i = 0; i < n; ++i) s += "[" + w + "] ";
  return s;
}

class WordFaults : public ::testing::TestWithParam<WordPage> {
 protected:
  void SetUp() override {
    QS_REQUIRE_TOOL("pdftotext");
    session_.emplace(true);
  }
  void TearDown() override { session_.reset(); }
  std::vector<std::string> OurWords(PDDoc doc) {
    std::vector<std::string> out = onepage::OurWords(doc);
    for (std::string &w : out) w = wordcompare::FromHost(w);
    return out;
  }

  qstest::TempFolder dir_{"wordfaults"};
  std::optional<doclayers::Session> session_;
};

TEST_P(WordFaults, ReadLikePdftotext) {
  if (!session_) return;
  const WordPage &p = GetParam();
  const std::string path = dir_.Write(std::string(p.name) + ".pdf", Build(p));
  int status = -1;
  const std::string text = qstest::CommandOutput("pdftotext -q -raw " + qstest::ShellQuote(path) + " -", &status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> theirs;
  std::istringstream in(text);
  for (std::string w; in >> w;) theirs.push_back(w);
  const std::map<std::string, int> theirBag = Bag(theirs);
  for (const std::string &w : p.mustRead) EXPECT_TRUE(theirBag.count(w)) << "pdftotext does not read " << w;
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  const std::map<std::string, int> ourBag = Bag(OurWords(doc));
  EXPECT_EQ(ourBag, theirBag) << "ours:   " << Show(ourBag) << "\ntheirs: " << Show(theirBag);
  PDDocRelease(doc);
}

std::string ParamName(const ::testing::TestParamInfo<WordPage> &info) {
  std::string name;
  for (const char *c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// A Type 3 font as Ghostscript writes bitmap fonts: glyph space flipped and
// one unit a pixel (FontMatrix [1 0 0 -1 0 0]), shown at 0.12 Tf; the
// glyphs are 60 units apart, 7.2 points on the page. Objects 6 (the font)
// and 7 (the one glyph procedure).
WordPage FlippedType3(const char *name, const std::string &content, std::vector<std::string> mustRead) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::string procs, names, widths;
  for (char c : letters) {
    procs += std::string("/g") + c + " 7 0 R ";
    names += std::string(" /g") + c;
    widths += " 60";
  }
  return WordPage{name,
                  content,
                  "/F2 6 0 R",
                  {"<< /Type /Font /Subtype /Type3 /FontBBox [0 -70 60 0] /FontMatrix [1 0 0 -1 0 0] /CharProcs << " +
                       procs + ">> /Encoding << /Type /Encoding /Differences [97" + names + "] >> /FirstChar 97" +
                       " /LastChar 122 /Widths [" + widths + "] >>",
                   Stream("60 0 0 -70 50 0 d1 0 -70 50 70 re f")},
                  std::move(mustRead)};
}

// A composite font of one CID font that is not embedded, its codes taken
// through `encoding` and its text given by the ToUnicode map `toUnicode`
// (none when empty). Objects 6 (the font), 7 (the CID font), 8 (the
// ToUnicode stream, when given).
// The registry real producers name their collections by, spelled as its
// bytes: pdftotext reads a collection's codes only under that name.
const std::string kRegistry{0x41, 0x64, 0x6F, 0x62, 0x65};

WordPage Composite(const char *name, const std::string &content, const std::string &encoding,
                   const std::string &toUnicode, std::vector<std::string> mustRead,
                   const std::string &ordering = "Identity") {
  std::vector<std::string> objects{
      "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding " + encoding + " /DescendantFonts [7 0 R] " +
          (toUnicode.empty() ? "" : "/ToUnicode 8 0 R ") + ">>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (" + kRegistry +
          ") /Ordering (" + ordering + ") /Supplement 0 >> /DW 600 /CIDToGIDMap /Identity >>"};
  if (!toUnicode.empty()) objects.push_back(Stream(toUnicode));
  return WordPage{name, content, "/F2 6 0 R", objects, std::move(mustRead)};
}

std::string ToUnicode(const std::string &mappings) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Std) "
         "/Ordering (UCS) /Supplement 0 >> def /CMapName /Std-Identity-UCS def /CMapType 2 def\n"
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
         mappings + "\nendcmap CMapName currentdict /CMap defineresource pop end end";
}

// A simple TrueType font of glyphs that are not named, with its text in the
// ToUnicode map `toUnicode`. Objects 6 (the font), 7 (the map).
WordPage Unnamed(const char *name, const std::string &content, const std::string &toUnicode,
                 std::vector<std::string> mustRead) {
  return WordPage{name,
                  content,
                  "/F2 6 0 R",
                  {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Plain /FirstChar 1 /LastChar 10 /Widths [600 "
                   "600 600 600 600 600 600 600 600 600] /ToUnicode 7 0 R >>",
                   Stream(toUnicode)},
                  std::move(mustRead)};
}

INSTANTIATE_TEST_SUITE_P(
    OnePage, WordFaults,
    ::testing::Values(
        // TeX's kerns inside words, written as TJ numbers in the flipped
        // font's units (3333 thousandths of 0.12 is 0.4 points), part no
        // word; a real space does.
        FlippedType3("type3-flipped-kerns",
                     "BT /F2 0.12 Tf 10 100 Td [(supp) -3333 (ort) -2000 (ed)] TJ ET "
                     "BT /F2 0.12 Tf 10 60 Td [(by) -40000 (kerns)] TJ ET",
                     {"supported", "by", "kerns"}),
        // Letters spaced by Tc read alike whether shown in one string or a
        // string a letter.
        WordPage{"tc-one-string-and-letters",
                 "BT /F1 10 Tf 4 Tc 10 120 Td (word) Tj ET BT /F1 10 Tf 4 Tc 10 90 Td [(w)(o)(r)(d)] TJ ET "
                 "BT /F1 10 Tf 0.3 Tc 10 60 Td (close) Tj ET BT /F1 10 Tf 0.3 Tc 10 30 Td [(c)(l)(o)(s)(e)] TJ ET",
                 "",
                 {},
                 {"w", "close"}},
        // A bfrange of an array of destinations, one a ligature of two.
        Unnamed("tounicode-bfrange-array", "BT /F2 12 Tf 10 100 Td <0102030304070506> Tj ET",
                ToUnicode("2 beginbfrange\n<01> <04> [<0048> <0065> <006C> <006F>]\n"
                          "<05> <06> [<0066006C> <0021>]\nendbfrange\n"
                          "1 beginbfchar <07> <0020> endbfchar"),
                {"Hello"}),
        Composite("composite-bfrange-array", "BT /F2 12 Tf 10 100 Td <00010002000300030004> Tj ET", "/Identity-H",
                  ToUnicode("1 beginbfrange\n<0001> <0004> [<0048> <0065> <006C> <006F>]\nendbfrange"), {"Hello"}),
        // A ligature glyph that the map gives as U+FB01.
        Composite("composite-ligature", "BT /F2 12 Tf 10 100 Td <000100020003> Tj ET", "/Identity-H",
                  ToUnicode("3 beginbfchar\n<0001> <0062> <0002> <FB01> <0003> <006E>\nendbfchar"), {"bfin"}),
        // A Unicode CMap not built in, no ToUnicode: the codes are UCS-2.
        Composite("composite-unicode-cmap",
                  "BT /F2 12 Tf 10 100 Td <00480065006C006C006F0020005700F60072006C0064> Tj ET", "/UniJIS-UCS2-H", "",
                  {"Hello"}, "Japan1"),
        // Runs far off the page: above and below it, and beside it runs
        // whose height spans more than 32 bits, beside words on it.
        WordPage{"far-off-the-page",
                 "BT /F1 12 Tf 10 100 Td (Near) Tj ET "
                 "BT /F1 12 Tf 1 0 0 1 10 1073741824 Tm (Above) Tj ET "
                 "BT /F1 12 Tf 1 0 0 1 10 -1073741824 Tm (Below) Tj ET "
                 "BT /F1 1073741824 Tf 1 0 0 1 1073741824 50 Tm (Huge) Tj ET "
                 "BT /F1 12 Tf 0 1073741824 -1073741824 0 -1073741824 50 Tm (Turned) Tj ET "
                 "BT /F1 12 Tf 10 20 Td (Here) Tj ET",
                 "",
                 {},
                 {"Near", "Here"}}),
    ParamName);

}  // namespace
