// Font descriptor accessors.
#include "model_test_util.h"
#include "pd_font.h"

using namespace modeltest;

namespace {

// Builds font records by hand around a dictionary in a new document, calls the metrics and matrix
// accessors on them, and checks what reaches the dictionary and the cached metrics, as well as
// which calls raise.
class FontDescriptor : public ModelTest {};

QSInt32 IntAt(LymObj d, const char *key) { return LymIntegerGetValue(LymDictGetValue(d, QSAtomFromString(key))); }

TEST_F(FontDescriptor, SettingMetricsMakesAnIndirectDescriptor) {
  LymDoc doc = LymDocNew(0);
  LymObj dict = LymDictNew(doc, 1, 4);
  PDFontCachedMetrics cached{};
  PDFontRec font{QSAtom_TrueType, &cached, dict, nullptr};
  PDFontMetrics m{};
  m.flags = 32;
  m.ascent = 700;
  m.descent = -200;
  m.italicAngle = -12;
  m.xHeight = 450;
  EXPECT_EQ(Raised([&] { PDFontSetMetrics(&font, &m, 47); }), QSErrBadParm);
  // A longer record is read as its first 48 bytes.
  struct {
    PDFontMetrics m;
    char extra[12];
  } longer{m, {}};
  // 60 is the 48-byte record plus the 12 bytes of extra.
  PDFontSetMetrics(&font, &longer.m, 60);
  LymObj desc = LymDictGetValue(dict, QSAtom_FontDescriptor);
  ASSERT_EQ(LymObjGetType(desc), LymTypeDict);
  EXPECT_TRUE(LymObjIsIndirect(desc));
  EXPECT_EQ(IntAt(desc, "Descent"), -200);
  EXPECT_EQ(IntAt(desc, "ItalicAngle"), -12);
  EXPECT_EQ(IntAt(desc, "Flags"), 32);
  // Never assigned above, so the zero from m{} is expected.
  EXPECT_EQ(IntAt(desc, "StemH"), 0);
  // The setter has to fill the record's cache as well as the dictionary.
  EXPECT_EQ(cached.metrics.xHeight, 450);
  LymDocClose(doc);
}

TEST_F(FontDescriptor, TypeThreeFontsHaveAMatrixButNoMetrics) {
  LymDoc doc = LymDocNew(0);
  LymObj dict = LymDictNew(doc, 1, 4);
  LymObj matrix = LymArrayNew(doc, 0, 6);
  // Elements 0 and 3 are the matrix's two diagonal scales; the other four stay zero.
  for (QSInt32 i = 0; i < 6; ++i) LymArrayInsertElem(matrix, i, LymFixedNew(doc, 0, i == 0 || i == 3 ? 0x20C : 0));
  LymDictPutValue(dict, QSAtom_FontMatrix, matrix);
  PDFontRec type3{QSAtom_Type3, nullptr, dict, nullptr};
  QSFixed m[6];
  PDFontGetFontMatrix(&type3, m);
  EXPECT_EQ(m[0], 0x20C);
  EXPECT_EQ(m[4], 0);
  PDFontMetrics metrics{};
  EXPECT_EQ(Raised([&] { PDFontSetMetrics(&type3, &metrics, 48); }), QSErrBadParm);
  // The refused call must leave no descriptor behind.
  EXPECT_FALSE(LymDictHasKey(dict, QSAtom_FontDescriptor));
  // Shares the dictionary that holds a FontMatrix, so a missing matrix can't explain the error.
  PDFontRec other{QSAtom_Type1, nullptr, dict, nullptr};
  EXPECT_EQ(Raised([&] { PDFontGetFontMatrix(&other, m); }), QSErrBadParm);
  LymDocClose(doc);
}

}  // namespace
