// Text state and showing: the operators' effect on the text state, the
// measuring of shown strings (spacing, scaling, TJ numbers, trimming of
// line ends), the refusal of bad operands, and the sizes text drawing
// chooses for coverage masks and for glyphs drawn upright.
#include "content_test_util.h"
#include "text_priv.h"

#include <cmath>

namespace contenttest {
namespace {

// A font layer of fixed metrics: every byte is a code half an em wide
// (vertical fonts: advance w and position vector v by code).
struct FakeFonts {
  static inline QSUns32 flags = 0;
  static inline QSInt16 vertical = 0;
  static inline QSFixed verticalW[3] = {0x10000, 0x8000, 0x4000};
  static inline QSFixed verticalV[3][2] = {{0x8000, 0x10000}, {0x6000, 0xC000}, {0x4000, 0x2000}};

  static void *Acquire(PDFont) { return &flags; }
  static QSFixed Width(void *, const unsigned char **cursor, QSInt32 *left) {
    ++*cursor, --*left;
    return 0x8000;
  }
  static void Displacement(void *, const unsigned char **cursor, QSInt32 *left, QSFixed *w, QSFixed v[2]) {
    const int code = **cursor % 3;
    ++*cursor, --*left;
    *w = verticalW[code];
    v[0] = verticalV[code][0], v[1] = verticalV[code][1];
  }
  static void Release(void *) {}
  static QSUns32 Flags(PDFont) { return flags; }
  static QSInt16 Vertical(PDFont) { return vertical; }
  static QSUns32 Space(PDFont) { return 1; }
  static void Box(PDFont, QSFixedRect *box) { *box = QSFixedRect{0, 0xC000, 0x10000, -0x3000}; }
};

struct Shown {
  PDTextItem item;
  QSFixedMatrix line;
  QSFixedMatrix render;
  QSInt16 depth;
};

class Text : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
    procs_ = *PDGetContentFontProcs();
    procs_.acquireCodeMetrics = FakeFonts::Acquire;
    procs_.nextCodeWidth = FakeFonts::Width;
    procs_.nextCodeDisplacement = FakeFonts::Displacement;
    procs_.releaseCodeMetrics = FakeFonts::Release;
    procs_.getFlags = FakeFonts::Flags;
    procs_.isVertical = FakeFonts::Vertical;
    procs_.code32IsSpace = FakeFonts::Space;
    procs_.getTextSpaceBBox = FakeFonts::Box;
    before_ = PDSetContentFontProcs(&procs_);
    FakeFonts::flags = 0;
    FakeFonts::vertical = 0;
    table_ = PDDocFontTableCreate(nullptr);
  }
  void TearDown() override {
    for (PDContentMachine m : machines_) PDContentMachineFree(m);
    machines_.clear();
    PDDocFontTableDestroy(table_);
    PDSetContentFontProcs(before_);
    ContentTest::TearDown();
  }

  static QSBool QSCALL OnElement(PDContentMachine m, QSInt32 key, QSInt32 a, QSInt32, void *data) {
    if (key != 1 && key != 2) return 1;
    auto *self = static_cast<Text *>(data);
    Shown s{};
    std::memcpy(&s.item, PDContentMachineItemAt(m, (QSUns16)a, sizeof(PDTextItem)), sizeof(PDTextItem));
    s.line = m->gstate->textLineMatrix;
    PDTextGetRenderMatrix(m, &s.render);
    s.depth = m->gstate->textDepth;
    self->shown_.push_back(s);
    return 1;
  }

  // Runs content whose resources name /F1; answers the run's error.
  QSErrorCode Show(const std::string &content) {
    shown_.clear();
    TheLog().Clear();
    LymObj page = Page({content});
    LymObj font = LymDictNew(doc_, 0, 2);
    LymDictPutValue(font, QSAtom_Subtype, Name("Type1"));
    LymObj fonts = LymDictNew(doc_, 0, 1);
    LymDictPutValue(fonts, A("F1"), font);
    LymObj resources = LymDictNew(doc_, 0, 1);
    LymDictPutValue(resources, QSAtom_Font, fonts);
    LymDictPutValue(page, QSAtom_Resources, resources);
    PDContentMachine m = PDContentMachineNew(doc_, 0, table_, page, LymObjGetNull(), 1);
    machines_.push_back(m);
    static int renderer;
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, logPort_, &renderer, 0, nullptr, nullptr,
                          nullptr, 0x10000, 0, 0);
    PDContentMachineSetErrorProc(m, LogWarning, nullptr);
    m->skipBadOperators = 1;
    m->elementProc = OnElement;
    m->procData = this;
    return Raised([&] { PDContentMachineRun(m, nullptr); });
  }

  static double F(QSFixed v) { return v / 65536.0; }

  PDContentFontProcs procs_{};
  const PDContentFontProcs *before_ = nullptr;
  PDDocFontTable table_ = nullptr;
  std::vector<Shown> shown_;
};

TEST_F(Text, HorizontalScalingNarrowsGlyphsOnly) {
  ASSERT_EQ(Show("BT /F1 10 Tf 50 Tz (ab) Tj ET BT /F1 10 Tf 100 Tz 2 0 0 2 0 0 Tm (a) Tj ET"), 0);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].render.a, 5 * 0x10000);
  EXPECT_EQ(shown_[0].render.d, 10 * 0x10000);
  // Two codes of half an em at size 10, scaled by one half.
  EXPECT_EQ(shown_[0].item.advance, 0x10000);
  EXPECT_DOUBLE_EQ(F(shown_[0].item.startX), 0);
  // Tz 100 with d equal to a: d is a exactly.
  EXPECT_EQ(shown_[1].render.d, shown_[1].render.a);
}

TEST_F(Text, LeadingMovesLinesDown) {
  ASSERT_EQ(Show("BT /F1 10 Tf 12 TL 100 700 Td T* (a) Tj 0 -14 TD (b) Tj T* (c) Tj ET"), 0);
  ASSERT_EQ(shown_.size(), 3u);
  EXPECT_DOUBLE_EQ(F(shown_[0].item.startY), 688);
  EXPECT_DOUBLE_EQ(F(shown_[1].item.startY), 674);
  // TD 0 -14 set the leading to 14.
  EXPECT_DOUBLE_EQ(F(shown_[2].item.startY), 660);
  EXPECT_DOUBLE_EQ(F(shown_[2].item.startX), 100);
}

TEST_F(Text, StringsFollowEachOtherWithSpacing) {
  // Tc 1 and Tw 2 at size 10: each code 0.5 + 0.1 em, the space 0.2 more.
  ASSERT_EQ(Show("BT /F1 10 Tf 1 Tc 2 Tw (a b) Tj (c) Tj ET"), 0);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_NEAR(F(shown_[0].item.advance), 3 * 0.6 + 0.2, 1e-3);
  EXPECT_NEAR(F(shown_[1].item.startX), 10 * (3 * 0.6 + 0.2), 1e-2);
}

TEST_F(Text, ALeadingTJNumberShiftsTheStartPoint) {
  ASSERT_EQ(Show("BT /F1 10 Tf 100 0 Td [-500 (a) 1000 (b)] TJ ET"), 0);
  ASSERT_EQ(shown_.size(), 1u);
  // -(-500)/1000 em at size 10 = 5 units right of the line origin.
  EXPECT_NEAR(F(shown_[0].item.startX), 105, 1e-3);
  // a (0.5) - 1.0 + b (0.5): the greatest position is 0.5.
  EXPECT_NEAR(F(shown_[0].item.advance), 0.5, 1e-3);
  EXPECT_EQ(shown_[0].item.shown, 1) << "the array moves back past its start";
}

TEST_F(Text, LineEndsWithoutGlyphsAreTrimmedByFlagBits) {
  struct Case {
    const char *label;
    QSUns32 flags;
    const char *text;
    QSInt16 shown;
  };
  const Case cases[] = {
      {"CR and LF have no glyph", 0x3, "ab\r\n", 2},
      {"only CR has none: CR LF stays", 0x1, "ab\r\n", 4},
      {"only CR has none: CR CR goes", 0x1, "ab\r\r", 2},
      {"only LF has none", 0x2, "ab\r\n", 3},
      {"a visible last byte", 0x3, "a\rb", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FakeFonts::flags = c.flags;
    std::vector<unsigned char> bytes(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(PDTextTrimShownLength(nullptr, bytes.data(), (QSInt32)bytes.size(), false), (QSInt16)bytes.size())
        << "no font: nothing is trimmed";
    PDLeastFontRec font{};
    font.head.subtype = QSAtom_Type1;
    EXPECT_EQ(PDTextTrimShownLength(&font.head, bytes.data(), (QSInt32)bytes.size(), false), c.shown);
  }
}

TEST_F(Text, OperatorsOutsideTextAreReportedAndStillAct) {
  ASSERT_EQ(Show("BT /F1 10 Tf ET (a) Tj"), 0);
  ASSERT_EQ(shown_.size(), 1u) << "the string is still shown";
  EXPECT_EQ(shown_[0].depth, 0);
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{"PDErrContentNotInText Tj"});
}

TEST_F(Text, BadRenderModesCostOnlyTheirOperator) {
  ASSERT_EQ(Show("BT /F1 10 Tf 2 Tr 8 Tr (a) Tj -1 Tr (b) Tj ET"), 0);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(TheLog().warnings.size(), 2u);
  for (const std::string &w : TheLog().warnings) EXPECT_EQ(w.rfind("PDErrContentOperandRange", 0), 0u) << w;
}

TEST_F(Text, ShowingWithoutAFontRaises) {
  EXPECT_EQ(Show("BT (a) Tj ET"), PDErrContentNoFontSet);
}

TEST_F(Text, AVerticalStringPlacesItsThirdGlyphByTheVectors) {
  FakeFonts::vertical = 1;
  PDLeastFontRec font{};
  font.head.subtype = QSAtom_Type0;
  const unsigned char codes[3] = {0, 1, 2};
  QSFixed adv[6];
  QSFixedPoint origin;
  const QSFixed cs = 0x10000, size = 0x40000;  // cs / size = 0.25
  PDTextGetCharAdvances(adv, &font.head, codes, 3, cs, 0, size, &origin);
  // The run starts at the start point moved back by the out origin; the
  // third glyph is drawn at (0, w1 + w2 + 2 cs) - v3 from the start point.
  const double x = -F(origin.h) + F(adv[0]) + F(adv[2]);
  const double y = -F(origin.v) + F(adv[1]) + F(adv[3]);
  EXPECT_NEAR(x, -0.25, 1e-4);
  EXPECT_NEAR(y, 1.0 + 0.5 + 2 * 0.25 - 0.125, 1e-4);
}

TEST_F(Text, CoverageFactorsFollowTheMaskSize) {
  struct Case {
    QSInt32 width, height;
    bool coverage;
    QSInt32 fx, fy;
  };
  const Case cases[] = {{300, 20, true, 8, 4},   {300, 40, true, 4, 4},    {300, 60, true, 4, 2},
                        {9000, 20, false, 1, 1}, {5000, 20, true, 4, 4},   {300, 16380, false, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    QSInt32 fx = 0, fy = 0;
    EXPECT_EQ(PDTextCoverageFactors(c.width, c.height, &fx, &fy), c.coverage);
    EXPECT_EQ(fx, c.fx);
    EXPECT_EQ(fy, c.fy);
  }
}

TEST_F(Text, GlyphsDrawnUprightStayWithinTheBound) {
  const double r = 30 * M_PI / 180;
  struct Case {
    const char *label;
    double scale;
    QSInt32 size;
  };
  const Case cases[] = {{"30 degrees, 20 pixels", 20, 24}, {"30 degrees, 4000 pixels", 4000, 512},
                        {"30 degrees, tiny", 1, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const QSFixedMatrix mx{QSDoubleToFixed(c.scale * std::cos(r)), QSDoubleToFixed(c.scale * std::sin(r)),
                           QSDoubleToFixed(-c.scale * std::sin(r)), QSDoubleToFixed(c.scale * std::cos(r)), 0, 0};
    EXPECT_EQ(PDTextFallbackSize(mx, QSDoubleToFixed(1.2)), c.size);
  }
  const QSFixedMatrix quarter{0, 20 * 0x10000, -20 * 0x10000, 0, 0, 0};
  EXPECT_EQ(PDTextFallbackSize(quarter, 0x10000), 20) << "a quarter turn keeps its scale";
}

}  // namespace
}  // namespace contenttest
