// The font enumerations of a document as the model runs them over what page
// content hands it: nothing at all while page content is absent, and a
// scripted table of fonts and pages.
#include <set>

#include "model_test_util.h"
#include "pd_font.h"
#include "pd_page.h"
#include "qs_test_monitor.h"

using namespace modeltest;

namespace {

// Five loaded fonts, two of them descendants of composite fonts.
PDFontRec gFonts[5] = {{QSAtom_Type1, nullptr, {}, nullptr},
                       {QSAtom_CIDFontType0, nullptr, {}, nullptr},
                       {QSAtom_Type0, nullptr, {}, nullptr},
                       {QSAtom_CIDFontType2, nullptr, {}, nullptr},
                       {QSAtom_TrueType, nullptr, {}, nullptr}};
std::set<PDFont> gMarks;
int gPagesHeld;

QSInt32 IndexOf(PDFont f) { return (QSInt32)(f - gFonts); }

// Page 0 uses fonts 0 and 2, page 1 fonts 2 and 4, page 2 raises after
// handing font 0, page 3 uses font 4.
void PageFonts(PDPage page, PDFontEnumProc proc, void *data) {
  gPagesHeld = PDPageGetUseCount(page);
  static const std::vector<std::vector<int>> kPages = {{0, 2}, {2, 4}, {0, -1}, {4}};
  for (int i : kPages.at((size_t)PDPageGetNumber(page))) {
    if (i < 0) QSRaiseNoReturn(QSErrFailed);
    if (!proc(&gFonts[i], "", data)) return;
  }
}

PDContentProcs gScripted;

class DocFonts : public ModelTest {
 protected:
  void SetUp() override {
    old_ = PDSetContentProcs(nullptr);
    ModelTest::SetUp();
    PdfFile f;
    f.Add("<< /Type /Catalog /Pages 2 0 R >>");
    f.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 10 10] >>");
    for (int i = 0; i < 4; ++i) f.Add("<< /Type /Page /Parent 2 0 R >>");
    Path p(dir_.Write("four.pdf", f.Build()));
    doc_ = PDDocOpen(p.p, nullptr, nullptr, 0);
    gMarks.clear();
  }
  void TearDown() override {
    if (doc_) PDDocClose(doc_);
    ModelTest::TearDown();
    PDSetContentProcs(old_);
  }
  static void Script() {
    gScripted = *FakeContentProcs();
    gScripted.docEnumLoadedFonts = [](PDDoc, PDFontEnumProc proc, void *data) {
      for (PDFontRec &f : gFonts)
        if (!proc(&f, nullptr, data)) return;
    };
    gScripted.pageEnumFonts = PageFonts;
    gScripted.fontGetEnumerated = [](PDFont f) -> QSBool { return gMarks.count(f) ? 1 : 0; };
    gScripted.fontSetEnumerated = [](PDFont f, QSBool on) {
      if (on)
        gMarks.insert(f);
      else
        gMarks.erase(f);
    };
    PDSetContentProcs(&gScripted);
  }

  struct Seen {
    std::vector<QSInt32> fonts;
    std::vector<std::string> monitor;
  };
  static QSBool QSCALL Note(PDFont f, const char *text, void *data) {
    static_cast<Seen *>(data)->fonts.push_back(IndexOf(f));
    EXPECT_EQ(text, nullptr);
    return 1;
  }
  static QSBool QSCALL NotePage(PDFont f, const char *text, void *data) {
    static_cast<Seen *>(data)->fonts.push_back(IndexOf(f));
    EXPECT_STREQ(text, "");
    return 1;
  }
  static PDProgressMonitorRec Monitor() { return qstest::RecordingMonitor<PDProgressMonitorRec>(); }

  TempFolder dir_;
  PDDoc doc_ = nullptr;
  const PDContentProcs *old_ = nullptr;
};

TEST_F(DocFonts, WithoutPageContentNoFontIsReportedButThePagesAreWalked) {
  ASSERT_NE(doc_, nullptr);
  Seen seen;
  PDProgressMonitorRec m = Monitor();
  EXPECT_EQ(Raised([&] { PDDocEnumPageRangeFonts(doc_, PDAllPages, PDLastPage, NotePage, &seen, &m, &seen.monitor); }),
            0);
  EXPECT_EQ(Raised([&] { PDDocEnumLoadedFonts(doc_, Note, &seen); }), 0);
  EXPECT_TRUE(seen.fonts.empty());
  EXPECT_EQ(seen.monitor,
            (std::vector<std::string>{"begin", "duration 4", "value 0", "value 1", "value 2", "value 3", "end"}));
  EXPECT_EQ(Raised([&] { PDDocEnumPageRangeFonts(doc_, 0, 4, NotePage, &seen, nullptr, nullptr); }), QSErrBadParm);
}

TEST_F(DocFonts, TheModelFiltersWhatPageContentHandsIt) {
  ASSERT_NE(doc_, nullptr);
  Script();
  Seen loaded;
  EXPECT_EQ(Raised([&] { PDDocEnumLoadedFonts(doc_, Note, &loaded); }), 0);
  EXPECT_EQ(loaded.fonts, (std::vector<QSInt32>{0, 2, 4}));

  // Marks left from before are cleared first; each font is reported once.
  gMarks = {&gFonts[0], &gFonts[2], &gFonts[4]};
  Seen two;
  EXPECT_EQ(Raised([&] { PDDocEnumPageRangeFonts(doc_, 0, 1, NotePage, &two, nullptr, nullptr); }), 0);
  EXPECT_EQ(two.fonts, (std::vector<QSInt32>{0, 2, 4}));
  EXPECT_EQ(gMarks, (std::set<PDFont>{&gFonts[0], &gFonts[2], &gFonts[4]}));
  EXPECT_EQ(gPagesHeld, 1);

  // An error of the third page stops the walk; the fourth is never reached,
  // the page is given back, and the error comes after the monitor's end.
  Seen raised;
  PDProgressMonitorRec m = Monitor();
  EXPECT_EQ(
      Raised([&] { PDDocEnumPageRangeFonts(doc_, PDAllPages, PDLastPage, NotePage, &raised, &m, &raised.monitor); }),
      QSErrFailed);
  EXPECT_EQ(raised.fonts, (std::vector<QSInt32>{0, 2, 4}));
  EXPECT_EQ(raised.monitor, (std::vector<std::string>{"begin", "duration 4", "value 0", "value 1", "value 2", "end"}));
  for (QSInt32 i = 0; i < 4; ++i) {
    PDPage page = PDDocAcquirePage(doc_, i);
    EXPECT_EQ(PDPageGetUseCount(page), 1);
    PDPageRelease(page);
  }
}

}  // namespace
