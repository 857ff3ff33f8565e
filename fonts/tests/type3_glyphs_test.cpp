// Type 3 glyph procedures recorded through the document font table: each
// glyph once, the learned box, fonts that cannot be used, the records the
// table keeps and frees.
#include <string>
#include <vector>

#include "docfont_priv.h"
#include "docfont_test_util.h"
#include "pd_content.h"
#include "pd_type3.h"

namespace {

using docfonttest::D;
using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::Raised;

extern "C" QSBool QSCALL PDType3RecordingPurgeProc(QSInt32, void *);

// A Type 3 font over the glyph procedures a (20), b (21) and c (22, which
// the font's CharProcs leave out unless asked).
std::string Type3(const std::string &extra = "", const std::string &bbox = "[0 0 0 0]") {
  return "<< /Type /Font /Subtype /Type3 /FontBBox " + bbox +
         " /FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Differences [97 /a /b /c] >>"
         " /FirstChar 97 /LastChar 99 /Widths [500 600 700] /CharProcs << /a 20 0 R /b 21 0 R >> " +
         extra + ">>";
}

std::string Stream(const std::string &text) {
  return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

const std::vector<std::pair<int, std::string>> kGlyphs = {
    {20, Stream("500 0 0 0 400 500 d1 0 0 400 500 re f")},
    {21, Stream("600 0 0 0 600 700 d1 100 -100 500 800 re f")},
};

struct Warnings {
  std::vector<QSErrorCode> codes;
  static void QSCALL Proc(void *data, QSErrorCode code, const char *) {
    static_cast<Warnings *>(data)->codes.push_back(code);
  }
};

class Type3Glyphs : public DocFonts {
 protected:
  // A machine with a state stack over the document's page.
  PDContentMachine Machine(PDDoc doc) {
    PDContentMachine m = PDContentMachineNew(PDDocGetLymDoc(doc), 0, Table(doc), LymObjGetNull(), LymObjGetNull(), 1);
    PDContentMachineSetErrorProc(m, Warnings::Proc, &warnings_);
    machines_.push_back(m);
    return m;
  }
  QSBool Record(PDContentMachine m, PDFont f, const char *codes) {
    QSBool ok = 0;
    EXPECT_EQ(Hex(Raised([&] {
                ok = PDType3RecordGlyphs(m, f, reinterpret_cast<const unsigned char *>(codes), (QSInt32)strlen(codes));
              })),
              Hex(0));
    return ok;
  }
  // The record of the one font of a new document after showing codes.
  PDType3Record *RecordFresh(const char *codes, PDFont *font, PDContentMachine *machine) {
    PDDoc doc = Doc({Type3()}, kGlyphs);
    if (!doc) return nullptr;
    *font = Font(doc, 1);
    *machine = Machine(doc);
    EXPECT_TRUE(Record(*machine, *font, codes));
    return PDFontGetType3Record(*font);
  }
  void TearDown() override {
    for (PDContentMachine m : machines_) PDContentMachineFree(m);
    DocFonts::TearDown();
  }
  Warnings warnings_;
  std::vector<PDContentMachine> machines_;
};

TEST_F(Type3Glyphs, EachGlyphIsRecordedOnce) {
  PDFont f = nullptr;
  PDContentMachine m = nullptr;
  PDType3Record *e = RecordFresh("aab", &f, &m);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->machine, nullptr);
  EXPECT_EQ(e->glyphCount, 2);
  EXPECT_EQ(e->codeMap['a'], 0);
  EXPECT_EQ(e->codeMap['b'], 1);
  EXPECT_EQ(e->codeMap['c'], -1);
  const PDType3Glyph first = e->glyphs[0], second = e->glyphs[1];
  EXPECT_NE(first.start[0], second.start[0]);

  // Nothing new: nothing recorded. A code whose procedure is missing is
  // passed over and the glyphs stay usable.
  EXPECT_TRUE(Record(m, f, "ba"));
  EXPECT_TRUE(Record(m, f, "c"));
  EXPECT_EQ(e->glyphCount, 2);
  EXPECT_EQ(e->codeMap['c'], -1);
  EXPECT_EQ(memcmp(&e->glyphs[0], &first, sizeof first), 0);
  EXPECT_EQ(memcmp(&e->glyphs[1], &second, sizeof second), 0);
  EXPECT_TRUE(warnings_.codes.empty());
  EXPECT_EQ(e->noOwnResources, 1);
}

TEST_F(Type3Glyphs, TheLearnedBoxCoversEveryGlyphAndNeverShrinks) {
  PDDoc doc = Doc({Type3(), Type3("", "[0 0 1000 1000]")}, kGlyphs);
  ASSERT_NE(doc, nullptr);
  PDFont learns = Font(doc, 1), given = Font(doc, 2);
  ASSERT_TRUE(PDFontNeedsGlyphBoxes(learns));
  ASSERT_FALSE(PDFontNeedsGlyphBoxes(given));
  PDContentMachine m = Machine(doc);
  QSFixedRect box;
  PDFontGetTextSpaceBBox(learns, &box);
  EXPECT_EQ(box.left, 0x7FFFFFFE);

  // a draws 0 0 400 500: a tenth more on each side, in text space (the
  // measured box may hold a few glyph units more).
  ASSERT_TRUE(Record(m, learns, "a"));
  PDFontGetTextSpaceBBox(learns, &box);
  const double tol = 0.008;
  EXPECT_NEAR(D(box.left), -0.04, tol);
  EXPECT_NEAR(D(box.bottom), -0.05, tol);
  EXPECT_NEAR(D(box.right), 0.44, tol);
  EXPECT_NEAR(D(box.top), 0.55, tol);
  const QSFixedRect afterA = box;

  // b (100 -100 to 600 700) reaches further right, above and below; the
  // box is of both glyphs together.
  ASSERT_TRUE(Record(m, learns, "b"));
  PDFontGetTextSpaceBBox(learns, &box);
  EXPECT_LE(box.left, afterA.left);
  EXPECT_NEAR(D(box.right), 0.6 + 0.06, tol);
  EXPECT_NEAR(D(box.top), 0.7 + 0.08, tol);
  EXPECT_NEAR(D(box.bottom), -0.1 - 0.08, tol);

  // Showing a again learns nothing smaller.
  const QSFixedRect afterB = box;
  ASSERT_TRUE(Record(m, learns, "a"));
  PDFontGetTextSpaceBBox(learns, &box);
  EXPECT_EQ(memcmp(&box, &afterB, sizeof box), 0);

  // A font with a FontBBox keeps it.
  PDFontGetTextSpaceBBox(given, &box);
  const QSFixedRect before = box;
  ASSERT_TRUE(Record(m, given, "ab"));
  PDFontGetTextSpaceBBox(given, &box);
  EXPECT_EQ(memcmp(&box, &before, sizeof box), 0);
}

TEST_F(Type3Glyphs, FontsWithoutWhatGlyphsNeedAreUnusableForGood) {
  struct Case {
    const char *what;
    std::string font;
  } cases[] = {
      {"no FontMatrix",
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /Encoding << /Differences [97 /a] >> "
       "/CharProcs << /a 20 0 R >> >>"},
      {"no CharProcs",
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
       "/Encoding << /Differences [97 /a] >> >>"},
      {"no glyph names",
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
       "/CharProcs << /a 20 0 R >> >>"},
      {"a glyph procedure that is no content",
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
       "/Encoding << /Differences [97 /a] >> /CharProcs << /a 23 0 R >> >>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto objects = kGlyphs;
    objects.push_back({23, Stream("0 0 ) re")});
    PDDoc doc = Doc({c.font}, objects);
    ASSERT_NE(doc, nullptr);
    PDFont f = Font(doc, 1);
    PDContentMachine m = Machine(doc);
    warnings_.codes.clear();
    EXPECT_FALSE(Record(m, f, "a"));
    ASSERT_FALSE(warnings_.codes.empty());
    EXPECT_EQ(Hex(warnings_.codes.back()), Hex(PDErrContentBadType3Font));
    PDType3Record *e = PDFontGetType3Record(f);
    EXPECT_EQ(e->machine, nullptr);
    EXPECT_EQ(e->fontMatrix[0], PDType3MatrixUnusable);
    warnings_.codes.clear();
    EXPECT_FALSE(Record(m, f, "a"));
    EXPECT_TRUE(warnings_.codes.empty());  // not tried again
  }
}

// A glyph procedure that shows its own font meets the glyph machine in
// use: that showing is cut off, the font stays usable.
TEST_F(Type3Glyphs, ARecordingFromInsideTheFontsOwnGlyphsIsCutOff) {
  PDFont f = nullptr;
  PDContentMachine m = nullptr;
  PDType3Record *e = RecordFresh("a", &f, &m);
  ASSERT_NE(e, nullptr);
  ++e->useCount;  // as while its glyphs are shown
  EXPECT_FALSE(Record(m, f, "b"));
  --e->useCount;
  ASSERT_EQ(warnings_.codes.size(), 1u);
  EXPECT_EQ(Hex(warnings_.codes[0]), Hex(PDErrContentNestedDepth));
  EXPECT_TRUE(Record(m, f, "b"));
  EXPECT_EQ(e->glyphCount, 2);
}

TEST_F(Type3Glyphs, TheTableKeepsFourRecordingsAndPurgesThoseNotInUse) {
  std::vector<std::string> fonts(6, Type3());
  PDDoc doc = Doc(fonts, kGlyphs);
  ASSERT_NE(doc, nullptr);
  PDContentMachine m = Machine(doc);
  std::vector<PDFont> f;
  for (int i = 1; i <= 6; ++i) f.push_back(Font(doc, i));
  EXPECT_NE(f[0], f[1]);  // one name, glyphs of their own
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Record(m, f[i], "a"));
  PDType3Record *first = PDFontGetType3Record(f[0]), *second = PDFontGetType3Record(f[1]);
  ++second->useCount;  // in use: kept
  EXPECT_NE(PDFontGetType3Record(f[5]), nullptr);
  EXPECT_EQ(first->machine, nullptr);
  EXPECT_NE(second->machine, nullptr);
  --second->useCount;
  for (int i = 2; i < 5; ++i) EXPECT_NE(PDFontGetType3Record(f[i])->machine, nullptr);

  // The memory purge frees every recording nothing uses; the glyphs are
  // recorded again when shown.
  PDType3Record *third = PDFontGetType3Record(f[2]);
  ++third->useCount;
  EXPECT_TRUE(PDType3RecordingPurgeProc(0, nullptr));
  EXPECT_EQ(second->machine, nullptr);
  EXPECT_NE(third->machine, nullptr);
  --third->useCount;
  EXPECT_TRUE(Record(m, f[1], "ab"));
  EXPECT_EQ(second->glyphCount, 2);
  // The recordings left are freed with the document (the leak checker
  // sees what is not).
}

}  // namespace
