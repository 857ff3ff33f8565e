// Dates, page matrices, dictionary text, colour comparison and the
// saturating fixed-point helpers.
#include "nav_test_util.h"
#include "pd_misc.h"

using namespace modeltest;

namespace {

// Each row gives the text, the expected verdict and the fields left behind, which are checked for
// rejected text too. Parsing stops at the first bad field but keeps what it has read: "D:19961315"
// fails with month 13 stored and the day still at its default of 1. A year that cannot be read in
// full leaves 0. The mark is -48 whenever all fourteen digits are there, whatever follows them,
// and 0 when the text ends or fails earlier.
TEST(Dates, TextParsesToFieldsAsFarAsItGoes) {
  struct Case {
    const char *text;
    bool ok;
    QSInt16 year, month, day, hour, minute, second, mark;
  };
  const Case cases[] = {
      {"D:19960315143005+01'00'", true, 1996, 3, 15, 14, 30, 5, -48},
      {"D:19960315143005Z garbage", true, 1996, 3, 15, 14, 30, 5, -48},
      {"19960315143005", true, 1996, 3, 15, 14, 30, 5, -48},
      {"D:1996", true, 1996, 1, 1, 0, 0, 0, 0},
      {"1996", true, 1996, 1, 1, 0, 0, 0, 0},
      {"D:199603", true, 1996, 3, 1, 0, 0, 0, 0},
      {"D:1996031", true, 1996, 3, 1, 0, 0, 0, 0},  // a lone digit is a missing field
      {"D:19961315", false, 1996, 13, 1, 0, 0, 0, 0},
      {"D:1996031524", false, 1996, 3, 15, 24, 0, 0, 0},
      {"D:19960300", false, 1996, 3, 0, 0, 0, 0, 0},
      {"D:19960015", true, 1996, 0, 15, 0, 0, 0, 0},  // month 00 passes
      {"D:199x", false, 0, 1, 1, 0, 0, 0, 0},
      {"D:19960x15", false, 1996, 1, 1, 0, 0, 0, 0},
      {"D:96", false, 0, 1, 1, 0, 0, 0, 0},
      {"", false, 0, 1, 1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    QSTimeRec r;
    // The filler makes an unwritten field visible: the parser has to store the defaults (1 for
    // month and day, 0 for the rest) itself, even when it returns false.
    std::memset(&r, 0x55, sizeof r);
    EXPECT_EQ(PDDateFromText(c.text, &r) != 0, c.ok);
    EXPECT_EQ(r.year, c.year);
    EXPECT_EQ(r.month, c.month);
    EXPECT_EQ(r.day, c.day);
    EXPECT_EQ(r.hour, c.hour);
    EXPECT_EQ(r.minute, c.minute);
    EXPECT_EQ(r.second, c.second);
    EXPECT_EQ(r.parseMark, c.mark);
  }
}

TEST(Dates, FormatCutsToTheBufferAndRoundTrips) {
  QSTimeRec r = {1996, 3, 15, 14, 30, 5, 0, 6, 0};
  char big[40], small[10], one[1] = {'x'};
  PDDateToText(&r, big, sizeof big);
  EXPECT_STREQ(big, "D:19960315143005");
  // Ten bytes hold nine characters and the terminator, so the cut falls in the middle of the day:
  // "D:1996031".
  PDDateToText(&r, small, sizeof small);
  EXPECT_STREQ(small, "D:1996031");
  // A one-byte buffer has room for the terminator alone, which must replace the 'x'.
  PDDateToText(&r, one, 1);
  EXPECT_EQ(one[0], 0);
  QSTimeRec back;
  ASSERT_TRUE(PDDateFromText(big, &back));
  // Compares only the bytes laid out before `zero`; that field and whatever follows it are left
  // out of the round trip.
  EXPECT_EQ(std::memcmp(&back, &r, offsetof(QSTimeRec, zero)), 0);
  // Fields out of range print longer than 16 characters: still cut.
  QSTimeRec wild = {-32000, -5, 300, 99, 99, 99, 0, 0, 0};
  // "D:" and fourteen digits make 16 characters, plus the terminator. With the buffer full of 'x',
  // a length of 16 shows that the terminator went into the last byte.
  char exact[17];
  std::memset(exact, 'x', sizeof exact);
  PDDateToText(&wild, exact, sizeof exact);
  EXPECT_EQ(std::strlen(exact), 16u);
}

TEST(FixedHelpers, SaturateAndTruncateAsDocumented) {
  // 32767 + 2 passes the top of the 16.16 range and stops at the maximum; the next line does the
  // same at the bottom, where -32767 + -2 stops at -32768.
  EXPECT_EQ(QSFixedAddSat(0x7FFF0000, 0x00020000), 0x7FFFFFFF);
  EXPECT_EQ(QSFixedAddSat((QSFixed)0x80010000, (QSFixed)0xFFFE0000), (QSFixed)0x80000000);
  EXPECT_EQ(QSFixedAddSat(0x7FFFFFFF, (QSFixed)0x80000000), 0x7FFFFFFF);
  EXPECT_EQ(QSFixedAddSat(QSFixedOne, -QSFixedOne), 0);
  QSInt32 rem = -1;
  // 106 * 65536 = 6946816, and 612 goes into it 11351 (0x2C57) times with 4 left over. The
  // remainder starts at -1 so that a call that never stores it would show.
  EXPECT_EQ(QSFixedDivByShort(106, 612, &rem), 0x2C57);
  EXPECT_EQ(rem, (QSInt32)((106LL * 65536) % 612));
  // Truncation is toward zero: rounding down would give -0x2C58 here.
  EXPECT_EQ(QSFixedDivByShort(-106, 612, &rem), -0x2C57);
  // 40000 is above the largest whole part, 32767, so the quotient saturates; a zero divisor gives
  // the same maximum instead of trapping.
  EXPECT_EQ(QSFixedDivByShort(40000, 1, &rem), 0x7FFFFFFF);
  EXPECT_EQ(QSFixedDivByShort(5, 0, &rem), 0x7FFFFFFF);
  EXPECT_EQ(QSFixedSqrt(QSIntToFixed(16)), QSIntToFixed(4));
  // The root is taken of the magnitude, so -16 gives 4. The next line is the extreme case, as the
  // magnitude 32768 does not fit a signed 16.16 value.
  EXPECT_EQ(QSFixedSqrt(QSIntToFixed(-16)), QSIntToFixed(4));
  EXPECT_EQ(QSFixedSqrt((QSFixed)0x80000000), 0xB504F3);  // sqrt(32768)
  EXPECT_EQ(QSFixedHypot(QSIntToFixed(3), QSIntToFixed(4)), QSIntToFixed(5));
  // The exact length, 32768, is just above the largest 16.16 value, so it saturates.
  EXPECT_EQ(QSFixedHypot(0, (QSFixed)0x80000000), 0x7FFFFFFF);
  // The squares add up to 9.01e8, far outside the 16.16 range, but the root, about 30016.7, fits.
  // Only the result may saturate, not the steps on the way, while 30000 by 30000 gives about 42426
  // and does.
  EXPECT_EQ(QSFixedHypot(QSIntToFixed(30000), QSIntToFixed(1000)), (QSFixed)(std::sqrt(9.01e8) * 65536.0));
  EXPECT_EQ(QSFixedHypot(QSIntToFixed(30000), QSIntToFixed(30000)), 0x7FFFFFFF);
  EXPECT_EQ(QSFixedQuotient(QSIntToFixed(1), QSIntToFixed(4)), QSFixedOne / 4);
}

TEST(Colors, ComponentsCompareWithinTheToleranceByKind) {
  QVColor gray = {0, {QSFixedHalf, 0, 0, 0}};
  QVColor grayOther = {0, {QSFixedHalf + 10, 999, 999, 999}};  // only one component counts
  // The tolerance is inclusive: a difference of 10 passes at 10 and fails at 9.
  EXPECT_TRUE(PDColorValuesEqual(&gray, &grayOther, 10));
  EXPECT_FALSE(PDColorValuesEqual(&gray, &grayOther, 9));
  // Kind 1 compares three components, so 77 against 0 in the fourth is ignored.
  QVColor rgb = {1, {5, QSFixedOne, 0, 77}}, rgb2 = {1, {0, QSFixedOne, 3, 0}};
  EXPECT_TRUE(PDColorValuesEqual(&rgb, &rgb2, 10));  // a small x reaches down to 0
  // Kind 2 counts the fourth component as well, and 11 is one over the tolerance.
  QVColor cmyk = {2, {0, 0, 0, 0}}, cmyk2 = {2, {0, 0, 0, 11}};
  EXPECT_FALSE(PDColorValuesEqual(&cmyk, &cmyk2, 10));
  // Colours of different kinds raise an error; they do not simply compare as unequal.
  EXPECT_EQ(Raised([&] { PDColorValuesEqual(&gray, &rgb, 10); }), QSErrBadParm);
}

class PageMatrices : public NavTest {};

// A point maps to (a*x + c*y + h, b*x + d*y + v). For 90 degrees the crop corner (10, 20) goes to
// (0, 590) and (600, 780) goes to (760, 0), so the 590 by 760 box is shown 760 wide and 590 high
// with its lower left at the origin.
TEST_F(PageMatrices, DefaultAndFlippedMatricesFollowCropBoxAndRotation) {
  struct Case {
    int rotate;
    QSFixed m[6];
  };
  const QSFixed one = QSFixedOne;
  const Case cases[] = {
      {0, {one, 0, 0, one, QSIntToFixed(-10), QSIntToFixed(-20)}},
      {90, {0, -one, one, 0, QSIntToFixed(-20), QSIntToFixed(600)}},
      {180, {-one, 0, 0, -one, QSIntToFixed(600), QSIntToFixed(780)}},
      {270, {0, one, -one, 0, QSIntToFixed(780), QSIntToFixed(-10)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotate);
    PDDoc doc = Open(Doc("", 1, "/CropBox [10 20 600 780] /Rotate " + std::to_string(c.rotate)));
    PDPage page = PDDocAcquirePage(doc, 0);
    QSFixedMatrix m, f;
    PDPageGetDefaultMatrix(page, &m);
    const QSFixed got[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.m[i]) << i;
    // The crop box lands at the origin, and the flipped matrix puts its
    // shown top at y = 0 with y growing downwards.
    QSFixedRect crop, shown, flipped;
    PDPageGetCropBox(page, &crop);
    QSFixedMatrixTransformRect(&shown, &m, &crop);
    EXPECT_EQ(shown.left, 0);
    EXPECT_EQ(shown.bottom, 0);
    PDPageGetFlippedMatrix(page, &f);
    QSFixedMatrixTransformRect(&flipped, &f, &crop);
    // The transformed rectangle keeps the smaller coordinate in `bottom`, so in the flipped space
    // 0 there is the shown top edge and `top` equals the shown height.
    EXPECT_EQ(flipped.bottom, 0);
    EXPECT_EQ(flipped.top, shown.top);
    QSFixedPoint topLeft = {crop.left, crop.top}, out;
    // Only without rotation is the crop box's own top left also the shown one; at 90 degrees it
    // moves to the top right.
    if (c.rotate == 0) {
      QSFixedMatrixTransform(&out, &f, &topLeft);
      EXPECT_EQ(out.h, 0);
      EXPECT_EQ(out.v, 0);
    }
    PDPageRelease(page);
  }
  // With no /CropBox entry, the offsets of 0 and 612 are those of a box that starts at the origin
  // and is 612 wide.
  PDDoc plain = Open(Doc("", 1, "/Rotate 90"));
  PDPage page = PDDocAcquirePage(plain, 0);
  QSFixedMatrix m;
  PDPageGetDefaultMatrix(page, &m);
  EXPECT_EQ(m.a, 0);
  EXPECT_EQ(m.b, -QSFixedOne);
  EXPECT_EQ(m.c, QSFixedOne);
  EXPECT_EQ(m.d, 0);
  EXPECT_EQ(m.h, 0);
  EXPECT_EQ(m.v, QSIntToFixed(612));
  PDPageRelease(page);
}

TEST_F(PageMatrices, DictionaryTextCopiesByTheCopyRule) {
  PDDoc doc = Open(Doc("/Sample << /T (Hello) /N 5 >>"));
  LymObj d = Get(PDDocGetCatalog(doc), "Sample");
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // A null buffer of size 0 asks for the full length without copying.
  EXPECT_EQ(PDDictCopyText(d, "T", nullptr, 0), 5);
  // The size includes the terminator, so 4 bytes take three characters, and the result is the
  // count copied, not the full length.
  EXPECT_EQ(PDDictCopyText(d, "T", buf, 4), 3);
  EXPECT_STREQ(buf, "Hel");
  std::memset(buf, 'x', sizeof buf);
  // A value that is not text and a missing key both return 0 and leave the buffer alone, which the
  // 'x' checked below confirms.
  EXPECT_EQ(PDDictCopyText(d, "N", buf, 8), 0);
  EXPECT_EQ(PDDictCopyText(d, "Absent", buf, 8), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(PDDictCopyText(d, "T", buf, 8), 5);
  EXPECT_STREQ(buf, "Hello");
}

}  // namespace
