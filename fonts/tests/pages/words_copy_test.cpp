// Copying and finding the text of real two-column files (groff -ms and
// LibreOffice, made at test time): the plain text our converters make
// follows the column order pdftotext finds, RTF made from the same runs
// reads back through unrtf as the same text, and a search for every third
// word of a page finds that word on its page.
#include <gtest/gtest.h>

#include <optional>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "doc_layers.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_text_convert.h"
#include "page_render_util.h"
#include "qs_atom.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "qs_text.h"
#include "word_select_priv.h"

namespace {

// The fixture opens one generated PDF and registers Shell as the viewer; Convert then sends a
// whole page through one of Shell's converters and collects what reaches the sink. The first test
// scores the letters of the plain text against pdftotext page by page, then compares the RTF round
// trip with that same plain text. The second leaves the converters aside: it notes words by their
// index in the word finder's order list and expects a search hit to start at that index. Shell's
// format table is static, so SetUp fills it before registering the procs, and TearDown puts the
// former procs back.
const char *const kTools[] = {"groff", "soffice", "pdftotext", "unrtf", "python3"};
// The share of the letters in the same order as pdftotext's (2 x the
// longest common subsequence / both lengths). Reading across the columns
// (pdftotext -layout against pdftotext) gives about 0.56.
constexpr double kMinOrder = 0.97;

// The letters and digits of a text, less those in `drop`.
std::string Letters(const std::string &text) {
  std::string out;
  // Bytes from 0x80 up are dropped with spaces and punctuation, so accented letters and line
  // breaks cannot affect the order score.
  for (char c : text)
    if ((unsigned char)c < 0x80 && std::isalnum((unsigned char)c)) out += c;
  return out;
}

// Finds the longest common subsequence with two rows instead of a full table, so memory grows with
// b alone, time with the product of both lengths. For "abcd" and "acbd" the subsequence has 3
// letters, giving 2 x 3 / 8 = 0.75. Two empty texts count as equal, which avoids 0 / 0; one empty
// text scores 0.
double OrderSimilarity(const std::string &a, const std::string &b) {
  if (a.empty() && b.empty()) return 1.0;
  std::vector<int> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
    // After the swap, row describes the prefix of a read so far. The old values left in next do no
    // harm: entries from 1 up are rewritten before they are read, and entry 0 stays 0 in both
    // rows.
    row.swap(next);
  }
  return 2.0 * row[b.size()] / (double)(a.size() + b.size());
}

std::string Collapse(const std::string &s) {
  std::string out;
  for (char c : s) {
    const bool space = std::isspace((unsigned char)c) != 0;
    // A space is kept only after a non-space, so leading blanks vanish and a run shrinks to one: "
    // a \n b " becomes "a b" once the last blank is popped.
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The shell's side of copying, as far as these tests need it: the copy
// permission, a plain-text converter and an RTF converter.
struct Shell {
  static PDDoc QSCALL GetDoc(void *viewerDoc) { return *static_cast<PDDoc *>(viewerDoc); }
  static QSBool QSCALL Allowed(void *, QSUns32) { return 1; }
  static const PDTextCopyFormats *QSCALL Formats() { return &formats; }
  // The zeroed buffer makes a null font come out as an empty name with style 0. Style bits are 2
  // for bold and 1 for italic, so a name with "BoldItalic" in it gives 3. Either output pointer
  // may be null.
  static QSInt32 QSCALL FontProc(PDFont font, unsigned char *style, char *name, QSInt32 size) {
    char buffer[128] = {0};
    if (font) PDFontGetName(font, buffer, sizeof buffer);
    if (style)
      *style = (unsigned char)((std::strstr(buffer, "Bold") ? 2 : 0) | (std::strstr(buffer, "Italic") ? 1 : 0));
    return name ? QSStrLCopy(name, buffer, size) : 0;
  }
  static void QSCALL Text(void *, QSInt32, PDTextSelect s, QSInt32 format, PDTextSinkProc sink, void *data) {
    std::string text;
    PDTextSelectEnumText(
        s,
        [](void *out, PDFont, QSFixed, const PDColorValueRec *, const char *t, QSInt32 n) -> QSBool {
          static_cast<std::string *>(out)->append(t, (size_t)n);
          return 1;
        },
        &text);
    // The sink is called once, after all runs are joined, and gets a pointer into a local string,
    // so it must take its copy during the call.
    sink(format, text.data(), (QSInt32)text.size(), data);
  }
  static void QSCALL Rtf(void *, QSInt32, PDTextSelect s, QSInt32 format, PDTextSinkProc sink, void *data) {
    const PDTextWriterProcs *procs = PDGetRtfWriterProcs();
    PDRtfWriter w{};
    procs->begin(&w, s);
    w.charSet = "ansi";
    w.fontProc = FontProc;
    // A lambda without captures is needed for the C callback, so the procs and the writer travel
    // together through its data pointer.
    struct Feed {
      const PDTextWriterProcs *procs;
      PDRtfWriter *w;
    } feed{procs, &w};
    PDTextSelectEnumText(
        s,
        [](void *f, PDFont font, QSFixed size, const PDColorValueRec *colour, const char *t, QSInt32 n) -> QSBool {
          auto *feed = static_cast<Feed *>(f);
          return feed->procs->addRun(feed->w, font, size, colour, t, n) ? 1 : 0;
        },
        &feed);
    const QSInt32 n = procs->finish(&w);
    // The body belongs to the writer, so it goes to the sink after finish has given its length and
    // before release.
    sink(format, w.body, n, data);
    procs->release(&w);
  }
  static inline PDTextCopyFormat entries[2];
  static inline PDTextCopyFormats formats{2, entries};
};

class WordsCopy : public doclayers::MadeFilesSuite<WordsCopy, const char *> {
 public:
  static std::span<const char *const> Tools() { return kTools; }
  static constexpr const char *kFolder = "wordscopy";
  static constexpr bool kWithFonts = false;
  static void MakeFiles(const std::string &dir, std::string *error) {
    const std::string script = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/make_column_pdfs.py";
    if (qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(dir)) != 0)
      *error = "the fixture script failed";
  }

 protected:
  void SetUp() override {
    MadeFilesSuite::SetUp();
    // Without a session nothing is registered or opened; TearDown tests the same condition, so it
    // restores the procs only where they were replaced.
    if (!session_) return;
    Shell::entries[0] = {(QSInt32)QSAtomFromString("Text"), Shell::Text};
    Shell::entries[1] = {(QSInt32)QSAtomFromString("RTF"), Shell::Rtf};
    before_ = PDSetViewerTextProcs(&procs_);
    path_ = dir_->Path(GetParam());
    ASSERT_EQ(pagerender::OpenFile(path_, false, &doc_), 0);
    pages_ = PDDocGetNumPages(doc_);
    ASSERT_GT(pages_, 0);
  }
  void TearDown() override {
    if (!session_) return;
    PDSetViewerTextProcs(before_);
    // The document is null when opening failed. It is released while the session it was opened in
    // still exists.
    if (doc_) PDDocRelease(doc_);
    session_.reset();
  }
  // What a converter hands to the sink for a whole page.
  std::string Convert(QSInt32 page, const char *format) {
    std::string out;
    QVDocConvertTextSelection(
        &doc_, page, nullptr, (QSInt32)QSAtomFromString(format),
        [](QSInt32, const void *data, QSInt32 n, void *o) {
          static_cast<std::string *>(o)->append(static_cast<const char *>(data), (size_t)n);
        },
        &out);
    return out;
  }

  PDViewerTextProcs procs_{sizeof(PDViewerTextProcs), Shell::GetDoc, Shell::Allowed, Shell::Formats};
  const PDViewerTextProcs *before_ = nullptr;
  std::string path_;
  PDDoc doc_ = nullptr;
  QSInt32 pages_ = 0;
};

TEST_P(WordsCopy, PlainTextFollowsTheColumnsAndRtfReadsBackAsTheSameText) {
  if (!session_) return;
  for (QSInt32 page = 0; page < pages_; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const std::string ours = Convert(page, "Text");
    const std::string n = std::to_string(page + 1);
    int status = -1;
    // pdftotext counts pages from 1, so index 0 is asked for as -f 1 -l 1.
    const std::string theirs = qstest::CommandOutput(
        "pdftotext -enc Latin1 -f " + n + " -l " + n + " " + qstest::ShellQuote(path_) + " -", &status);
    ASSERT_EQ(status, 0);
    const std::string a = Letters(ours), b = Letters(theirs);
    const double order = OrderSimilarity(a, b);
    std::printf("%-20s page %d: %zu letters, order similarity with pdftotext %.3f\n", GetParam(), page + 1, a.size(),
                order);
    EXPECT_GE(order, kMinOrder);
    // The same page as RTF, read back by unrtf.
    const std::string rtf = Convert(page, "RTF");
    const std::string file = dir_->Path("page" + n + ".rtf");
    // The temporary stream closes at the end of this statement, so the file is fully written
    // before unrtf reads it.
    std::ofstream(file, std::ios::binary) << rtf;
    const std::string back =
        qstest::CommandOutput("unrtf --text --nopict " + qstest::ShellQuote(file) + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    std::string body;
    std::istringstream lines(back);
    // unrtf puts comment lines starting with "###" and a dashed rule around the text; these are
    // not part of the page.
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("###", 0) != 0 && line.rfind("-----", 0) != 0) body += line + "\n";
    // Punctuation counts here, unlike in the order score; only the whitespace is evened out, as
    // unrtf breaks lines its own way.
    EXPECT_EQ(Collapse(body), Collapse(ours));
  }
}

TEST_P(WordsCopy, SearchingForEveryThirdWordFindsItOnItsPage) {
  if (!session_) return;
  PDWordFinder f = PDDocGetWordFinder(doc_, 0);
  ASSERT_NE(f, nullptr);
  PDTextSearch search = PDTextSearchCreate(doc_);
  int sought = 0, found = 0;
  for (QSInt32 page = 0; page < pages_; ++page) {
    PDWord first = nullptr, *order = nullptr;
    QSInt32 count = 0;
    PDWordFinderAcquireWordList(f, page, &first, &order, nullptr, &count);
    std::vector<std::pair<QSInt32, std::string>> words;
    for (QSInt32 i = 0; i < count; i += 3) {
      char buffer[256];
      QSInt16 n = 0;
      PDWordGetTrimmedString(order[i], buffer, sizeof buffer, &n);
      const std::string w(buffer);
      // Words holding anything but letters and digits are passed over, so the sought text has no
      // punctuation in it.
      if (!w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return std::isalnum((unsigned char)c); }))
        words.push_back({i, w});
    }
    // The words were copied into strings with their indexes, so the list can be given back before
    // the searches start.
    PDWordFinderReleaseWordList(f, page);
    for (const auto &[i, w] : words) {
      SCOPED_TRACE("page " + std::to_string(page + 1) + " word " + std::to_string(i) + " " + w);
      PDTextSearchSetPage(search, page);
      PDTextSelect s = PDTextSearchFind(search, w.c_str(), PDTextSearchAllHits, 0, 0, nullptr, nullptr);
      ++sought;
      // A common word has many hits, so one hit is not enough: for the word at index 12, some hit
      // must start at 12.
      const bool hit = std::any_of(search->hits.begin(), search->hits.end(),
                                   [&](const PDTextSelectRange &r) { return r.first == i; });
      found += hit;
      EXPECT_TRUE(hit);
      EXPECT_TRUE(s && PDTextSelectGetPage(s) == page);
      PDTextSelectDestroy(s);
    }
  }
  PDTextSearchDestroy(search);
  std::printf("%-20s %d of %d words found\n", GetParam(), found, sought);
  // Keeps the test from passing emptily: with no words read, the loops above would check nothing.
  EXPECT_GT(sought, 50);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, WordsCopy, ::testing::Values("groff-columns.pdf", "office-columns.pdf"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // Test names may not hold '-' or '.', so the name is cut at the first
                           // hyphen: "groff-columns.pdf" becomes "groff". Files added here need
                           // different first parts.
                           return std::string(info.param).substr(0, std::strcspn(info.param, "-"));
                         });

}  // namespace
