// The word finder's test fixtures: a font layer of fixed metrics and
// documents of pages of text.
#ifndef WORD_TEST_UTIL_H
#define WORD_TEST_UTIL_H

#include "content_test_util.h"
#include "drawing_test.h"
#include "word_priv.h"

#include "qs_mem.h"
#include "qs_resource.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"

namespace contenttest {

// A font layer of fixed metrics: every code half an em wide, the space a
// quarter; glyph names from the host list with a few of our own.
struct WordFonts {
  static inline const char *names[256];
  static inline QSAtom collection = 0;
  static void Load() {
    const char **host = PDGlyphNamesLoad(QSResHostEncoding);
    // If the host list cannot be loaded, the table is empty except for the four codes set below.
    for (int c = 0; c < 256; ++c) names[c] = host ? host[c] : nullptr;
    if (host) QSMemFree(host);
    names[0x80] = "Asmall";
    names[0x81] = "fi";
    names[0x83] = "quoteright";
    names[0xA0] = "space";
  }
  // The metrics handle only has to be non-null; Width does not look at it.
  static void *Acquire(PDFont) { return &names; }
  static QSFixed Width(void *, const unsigned char **cursor, QSInt32 *left) {
    const unsigned c = **cursor;
    // One byte is used up per call, also for composite fonts. The caller's cursor and remaining
    // count have to move together or its loop over the string goes wrong.
    ++*cursor, --*left;
    // In 16.16 these are 0.25 and 0.5 em. At size 10 a space is 2.5 wide and any other code 5, the
    // numbers the tests' positions are worked out from.
    return c == 32 ? 0x4000 : 0x8000;
  }
  static void Release(void *) {}
  static QSUns32 Flags(PDFont) { return 0; }
  static inline QSInt16 vertical = 0;
  static QSInt16 Vertical(PDFont) { return vertical; }
  static QSUns32 Space(PDFont) { return 1; }
  // The box is 1 em wide and runs from -0.25 to 0.75 em in height, given as left, top, right,
  // bottom.
  static void Box(PDFont, QSFixedRect *box) { *box = QSFixedRect{0, 0xC000, 0x10000, -0x4000}; }
  static const char *const *Names(PDFont) { return names; }
  static void ReleaseNames(const char *const *) {}
  static QSAtom Collection(PDFont) { return collection; }
};

// Installs the fake font layer for the life of a test.
class FakeFontLayer {
 public:
  FakeFontLayer() {
    WordFonts::Load();
    // Starting from a copy of the current table keeps the entries that are not replaced below
    // working as before.
    procs_ = *PDGetContentFontProcs();
    procs_.acquireCodeMetrics = WordFonts::Acquire;
    procs_.nextCodeWidth = WordFonts::Width;
    procs_.releaseCodeMetrics = WordFonts::Release;
    procs_.getFlags = WordFonts::Flags;
    procs_.isVertical = WordFonts::Vertical;
    procs_.code32IsSpace = WordFonts::Space;
    procs_.getTextSpaceBBox = WordFonts::Box;
    procs_.acquireGlyphNames = WordFonts::Names;
    procs_.releaseGlyphNames = WordFonts::ReleaseNames;
    procs_.fontGetCharCollection = WordFonts::Collection;
    // The table is installed by address, so it is a member and lives until the destructor has put
    // the previous one back.
    before_ = PDSetContentFontProcs(&procs_);
  }
  ~FakeFontLayer() { PDSetContentFontProcs(before_); }

 private:
  PDContentFontProcs procs_{};
  const PDContentFontProcs *before_ = nullptr;
};

// Word lists of documents.
class WordLists : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // This follows the base set-up because the constructor copies the font table in force at that
    // moment.
    fonts_ = std::make_unique<FakeFontLayer>();
  }
  void TearDown() override {
    // Finders go first, while the font layer they were made under is still installed. Tests must
    // not destroy those they got from Finder.
    for (PDWordFinder f : finders_) PDWordFinderDestroy(f);
    fonts_.reset();
    DrawingTest::TearDown();
  }
  // A document of pages, each showing its text in /F1.
  PDDoc Doc(const std::vector<std::string> &texts, const std::string &info = "") {
    qstest::PdfBuilder pdf;
    pdf.root = 1;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    const int n = (int)texts.size();
    // Object numbers are fixed: 1 to 3 are the catalog, the page tree and /F1, and page i takes 4
    // + 2i with its content at 5 + 2i. For three pages that is 4 to 9, and the info dictionary
    // gets 10. Objects from 100 on belong to extra_, which leaves room for fewer than 48 pages.
    for (int i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    pdf.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [0 0 " + box_ +
                   "] /Resources << /Font << /F1 3 0 R " + pageFonts_ + " >> >> >>");
    for (size_t i = 0; i < extra_.size(); ++i) pdf.Add(100 + (int)i, extra_[i]);
    pdf.Add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < n; ++i) {
      pdf.Add(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
      pdf.Add(5 + 2 * i, "<< /Length " + std::to_string(texts[i].size()) + " >>\nstream\n" + texts[i] + "\nendstream");
    }
    if (!info.empty()) {
      pdf.Add(4 + 2 * n, info);
      pdf.trailerExtra = "/Info " + std::to_string(4 + 2 * n) + " 0 R";
    }
    // The number of documents opened so far makes the name, so several documents of one test get
    // files of their own.
    const std::string path = dir_.Write("words" + std::to_string(docs_.size()) + ".pdf", pdf.Build());
    QSPathName p = QSPathFromCString(path.c_str());
    PDDoc doc = nullptr;
    EXPECT_EQ(Hex(Raised([&] { doc = PDDocOpen(p, nullptr, nullptr, 1); })), Hex(0));
    QSFileSysReleasePath(nullptr, p);
    if (doc) docs_.push_back(doc);
    return doc;
  }
  PDWordFinder Finder(PDDoc doc, QSInt16 version = 0, QSUns16 options = PDWordFinderKeepContentOrder) {
    PDWordFinder f = PDWordFinderCreate(doc, nullptr, nullptr, nullptr, version, options, nullptr);
    finders_.push_back(f);
    return f;
  }
  // The words go into a PDF string unchanged, so unbalanced parentheses and backslashes have to be
  // escaped by the caller.
  static std::string Text(const std::string &words) { return "BT /F1 10 Tf 20 100 Td (" + words + ") Tj ET"; }

  // Further fonts of the pages (names to objects 100 on, given in extra_).
  std::string pageFonts_, box_ = "200 200";
  std::vector<std::string> extra_;
  qstest::TempFolder dir_{"wordlists"};
  std::unique_ptr<FakeFontLayer> fonts_;
  std::vector<PDWordFinder> finders_;
};

}  // namespace contenttest

#endif
