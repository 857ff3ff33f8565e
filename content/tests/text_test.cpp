// Text state and showing: the operators' effect on the text state, the
// measuring of shown strings (spacing, scaling, TJ numbers, trimming of
// line ends), the refusal of bad operands, and the sizes text drawing
// chooses for coverage masks and for glyphs drawn upright.
#include "content_test_util.h"
#include "text_priv.h"

#include <cmath>
#include <numbers>

#include "dev_device.h"
#include "logging_port.h"
#include "pd_glyph_render.h"
#include "qs_test_raster.h"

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

  // A page of the content whose resources name the font /F1.
  LymObj PageWithFont(const std::string &content) {
    LymObj page = Page({content});
    LymObj font = LymDictNew(doc_, 0, 2);
    LymDictPutValue(font, QSAtom_Subtype, Name("Type1"));
    LymObj fonts = LymDictNew(doc_, 0, 1);
    LymDictPutValue(fonts, A("F1"), font);
    LymObj resources = LymDictNew(doc_, 0, 1);
    LymDictPutValue(resources, QSAtom_Font, fonts);
    LymDictPutValue(page, QSAtom_Resources, resources);
    return page;
  }

  // Runs content whose resources name /F1; answers the run's error.
  QSErrorCode Show(const std::string &content) {
    shown_.clear();
    TheLog().Clear();
    PDContentMachine m = PDContentMachineNew(doc_, 0, table_, PageWithFont(content), LymObjGetNull(), 1);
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

  // A string the text-run procedure received.
  struct Reported {
    std::string bytes;
    QSInt16 fromArray, charOffset;
    QSFixed dx, dy;
  };
  static QSBool QSCALL OnRun(PDContentMachine, const PDTextRun *run, void *data) {
    auto *self = static_cast<Text *>(data);
    self->runs_.push_back(Reported{std::string(reinterpret_cast<const char *>(run->bytes), (size_t)run->length),
                                   run->fromArray, run->charOffset, run->offsetX, run->offsetY});
    return self->runs_.size() < self->runsBeforeStop_;
  }
  // Runs content without a port with the text-run procedure installed, as
  // the word finder does.
  QSErrorCode ShowRuns(const std::string &content, size_t stopAfter = SIZE_MAX) {
    runs_.clear();
    runsBeforeStop_ = stopAfter;
    PDContentMachine m = PDContentMachineNew(doc_, 0, table_, PageWithFont(content), LymObjGetNull(), 1);
    machines_.push_back(m);
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                          nullptr, 0x10000, 0, 0);
    PDContentMachineSetErrorProc(m, LogWarning, nullptr);
    m->textRunProc = OnRun;
    m->procData = this;
    return Raised([&] { PDContentMachineRun(m, nullptr); });
  }

  static double F(QSFixed v) { return v / 65536.0; }

  // Draws content of a 100 x 100 page (one point a pixel) into a 24-bit
  // frame erased white; answers the frame.
  qstest::Raster Draw(const std::string &content) {
    return DrawToFrame(doc_, table_, PageWithFont(content), LymObjGetNull(), 100, 1);
  }

  static bool DarkAt(const qstest::Raster &r, int x, int y) {
    const unsigned char *p = &r.rgb[(static_cast<size_t>(y) * r.width + x) * 3];
    return p[0] < 128 && p[1] < 128 && p[2] < 128;
  }
  static int DarkCount(const qstest::Raster &r) {
    int n = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) n += DarkAt(r, x, y);
    return n;
  }

  PDContentFontProcs procs_{};
  const PDContentFontProcs *before_ = nullptr;
  PDDocFontTable table_ = nullptr;
  std::vector<Shown> shown_;
  std::vector<Reported> runs_;
  size_t runsBeforeStop_ = SIZE_MAX;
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

TEST_F(Text, TextRunsReportEachStringWithItsOffsets) {
  // Size 10, codes half an em: "ab" is 10 units wide; 500 moves 5 back and
  // -2000 moves 20 on. Empty strings are passed over, numbers before the
  // first string lie in the start point already.
  FakeFonts::flags = 0x03;  // CR and LF have no glyph
  ASSERT_EQ(ShowRuns("BT /F1 10 Tf 100 0 Td [-500 (ab) 500 () (cd) -2000 (e\\r)] TJ (xy\\r) Tj ET"), 0);
  struct Case {
    const char *bytes;
    QSInt16 fromArray, charOffset;
    double dx;
  } const cases[] = {{"ab", 1, 0, 0}, {"cd", 1, 2, 5}, {"e ", 1, 4, 35}, {"xy\r", 0, 0, 0}};
  ASSERT_EQ(runs_.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].bytes);
    EXPECT_EQ(runs_[i].bytes, cases[i].bytes) << "full length; a TJ string's unshown line end blanked";
    EXPECT_EQ(runs_[i].fromArray, cases[i].fromArray);
    EXPECT_EQ(runs_[i].charOffset, cases[i].charOffset);
    EXPECT_NEAR(F(runs_[i].dx), cases[i].dx, 1e-3);
    EXPECT_EQ(runs_[i].dy, 0);
  }
}

TEST_F(Text, TextRunsFollowTheMatrixAndStopWhenRefused) {
  // Turned 90 degrees the offsets run along y.
  ASSERT_EQ(ShowRuns("BT /F1 10 Tf 0 1 -1 0 50 50 Tm [(ab) -1000 (c)] TJ ET"), 0);
  ASSERT_EQ(runs_.size(), 2u);
  EXPECT_NEAR(F(runs_[1].dx), 0, 1e-3);
  EXPECT_NEAR(F(runs_[1].dy), 20, 1e-3);
  // A false answer stops the run: nothing after the first string.
  ASSERT_EQ(ShowRuns("BT /F1 10 Tf [(ab) (cd)] TJ (ef) Tj ET", 1), 0);
  EXPECT_EQ(runs_.size(), 1u);
  ASSERT_EQ(ShowRuns("BT /F1 10 Tf (ab) Tj [(cd) (ef)] TJ ET", 1), 0);
  EXPECT_EQ(runs_.size(), 1u);
}

TEST_F(Text, LineEndsWithoutGlyphsAreTrimmedByFlagBits) {
  struct Case {
    const char *label;
    QSUns32 flags;
    const char *text;
    QSInt16 shown;
  };
  // clang-format off
  const Case cases[] = {
      {"CR and LF have no glyph", 0x3, "ab\r\n", 2},
      {"only CR has none: CR LF stays", 0x1, "ab\r\n", 4},
      {"only CR has none: CR CR goes", 0x1, "ab\r\r", 2},
      {"only LF has none", 0x2, "ab\r\n", 3},
      {"a visible last byte", 0x3, "a\rb", 3},
  };
  // clang-format on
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

TEST_F(Text, ShowingWithoutAFontRaises) { EXPECT_EQ(Show("BT (a) Tj ET"), PDErrContentNoFontSet); }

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

// The font's box, with its least top and bottom, is 1 em above the baseline
// and 0.5 below; each code is half an em wide. At size 20 from (10, 50):
// codes over x 10-30, the box over y 40-70 (device rows 30-60).
TEST_F(Text, RenderModesFillHideAndClip) {
  struct Case {
    const char *label;
    const char *content;
    bool glyph, beside, below;  // (15, 45) on a glyph; (35, 45) beside; (15, 80) below
  };
  // clang-format off
  const Case cases[] = {
      {"fill", "BT /F1 20 Tf 10 50 Td (ab) Tj ET", true, false, false},
      {"TJ in one run", "BT /F1 20 Tf 10 50 Td [(a) 0 (b)] TJ ET", true, false, false},
      {"invisible", "BT /F1 20 Tf 3 Tr 10 50 Td (ab) Tj ET", false, false, false},
      {"clip only, then a page-wide fill", "BT /F1 20 Tf 7 Tr 10 50 Td (ab) Tj ET 0 0 100 100 re f", true, false,
       false},
      {"fill and clip", "BT /F1 20 Tf 4 Tr 10 50 Td (a) Tj (b) Tj ET 0 0 100 100 re f", true, false, false},
      {"no clip without ET's text", "BT /F1 20 Tf 0 Tr 10 50 Td (ab) Tj ET 0 0 100 100 re f", true, true, true},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const qstest::Raster r = Draw(c.content);
    EXPECT_EQ(DarkAt(r, 15, 45), c.glyph);
    EXPECT_EQ(DarkAt(r, 35, 45), c.beside);
    EXPECT_EQ(DarkAt(r, 15, 80), c.below);
    EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
  }
}

// Without outlines from the font layer the glyph boxes stand in: box 'a'
// spans x 10 to 20 and device y 30 to 60, stroked 2 wide in red.
TEST_F(Text, StrokedTextOutlinesItsGlyphs) {
  struct Case {
    const char *label;
    const char *content;
    int inside;  // colour at (15, 45), inside the box: 0 white, 1 black, 2 blue
  };
  // clang-format off
  const Case cases[] = {
      {"stroke", "BT /F1 20 Tf 1 Tr 10 50 Td (ab) Tj ET", 0},
      {"stroke, TJ in one run", "BT /F1 20 Tf 1 Tr 10 50 Td [(a) -100 (b)] TJ ET", 0},
      {"fill and stroke", "BT /F1 20 Tf 2 Tr 10 50 Td (ab) Tj ET", 1},
      {"stroke and clip", "BT /F1 20 Tf 5 Tr 10 50 Td (a) Tj (b) Tj ET 0 0 1 rg 0 0 100 100 re f", 2},
      {"fill, stroke and clip", "BT /F1 20 Tf 6 Tr 10 50 Td (ab) Tj ET 0 0 1 rg 0 0 100 100 re f", 2},
  };
  // clang-format on
  auto colour = [](const qstest::Raster &r, int x, int y) {
    const uint8_t *p = r.at(x, y);
    return p[0] > 200 && p[1] > 200 && p[2] > 200 ? 0
           : p[0] < 60 && p[1] < 60 && p[2] < 60  ? 1
           : p[2] > 200 && p[0] < 60              ? 2
           : p[0] > 200 && p[1] < 60 && p[2] < 60 ? 3
                                                  : -1;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const qstest::Raster r = Draw(std::string("1 0 0 RG 2 w ") + c.content);
    EXPECT_EQ(colour(r, 15, 45), c.inside);
    EXPECT_EQ(colour(r, 9, 45), 3) << "the left edge of 'a', outside any clip";
    EXPECT_EQ(colour(r, 15, 29), 3) << "the top edge";
    EXPECT_EQ(colour(r, 15, 20), 0) << "above the line";
    EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
  }
}

// Stroked text too large for the coordinates draws nothing and does not fail.
TEST_F(Text, AbsurdStrokedTextDrawsNothing) {
  for (const char *content :
       {"BT /F1 30000 Tf 1 Tr 10 50 Td (ab) Tj ET", "BT /F1 10 Tf 2 Tr 9000 0 0 9000 0 0 Tm (a) Tj ET"}) {
    SCOPED_TRACE(content);
    EXPECT_EQ(DarkCount(Draw(content)), 0);
    EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
  }
}

TEST_F(Text, SmallTextIsGreekedAndASpaceDrawsNothing) {
  PDSetTextDisplayThreshold(6);
  // Size 3: the box (1.5 em with its least top and bottom) is 4.5 pixels
  // high, the string 18 wide.
  const qstest::Raster bar = Draw("BT /F1 3 Tf 10 50 Td (abcdefghijkl) Tj ET");
  const int barPixels = DarkCount(bar);
  EXPECT_GT(barPixels, 0);
  EXPECT_LE(barPixels, 19 * 3) << "a bar half the box high";
  EXPECT_EQ(DarkCount(Draw("BT /F1 3 Tf 10 50 Td ( ) Tj ET")), 0);
  PDSetTextDisplayThreshold(0);
  EXPECT_GE(DarkCount(Draw("BT /F1 3 Tf 10 50 Td (abcdefghijkl) Tj ET")), 18 * 4);
}

TEST_F(Text, RotatedTextIsDrawnUprightAndTurned) {
  // 30 degrees from (30, 30), size 20: the middle of the first glyph box
  // (0.25 em, 0.3 em) lands near (31.3, 37.7), device (31, 62).
  const qstest::Raster r = Draw("BT /F1 20 Tf 0.866 0.5 -0.5 0.866 30 30 Tm (ab) Tj ET");
  EXPECT_TRUE(DarkAt(r, 31, 62));
  EXPECT_FALSE(DarkAt(r, 31, 40)) << "above the turned line";
  EXPECT_FALSE(DarkAt(r, 70, 62)) << "past its end";
  EXPECT_GT(DarkCount(r), 100);
}

TEST_F(Text, AbsurdSizesDrawWithinTheClip) {
  for (const char *content : {"BT /F1 30000 Tf 10 50 Td (ab) Tj ET", "BT /F1 10 Tf 30000 0 0 30000 0 0 Tm (a) Tj ET",
                              "BT /F1 10 Tf 1000 0 600 1000 0 0 Tm (a) Tj ET", "BT /F1 0 Tf 10 50 Td (ab) Tj ET"}) {
    SCOPED_TRACE(content);
    Draw(content);
  }
}

TEST_F(Text, CoverageFactorsFollowTheMaskSize) {
  struct Case {
    QSInt32 width, height;
    bool coverage;
    QSInt32 fx, fy;
  };
  const Case cases[] = {{300, 20, true, 8, 4},   {300, 40, true, 4, 4},  {300, 60, true, 4, 2},
                        {9000, 20, false, 1, 1}, {5000, 20, true, 4, 4}, {300, 16380, false, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    QSInt32 fx = 0, fy = 0;
    EXPECT_EQ(PDTextCoverageFactors(c.width, c.height, &fx, &fy), c.coverage);
    EXPECT_EQ(fx, c.fx);
    EXPECT_EQ(fy, c.fy);
  }
}

TEST_F(Text, GlyphsDrawnUprightStayWithinTheBound) {
  const double r = 30 * std::numbers::pi / 180;
  struct Case {
    const char *label;
    double scale;
    QSInt32 size;
  };
  const Case cases[] = {
      {"30 degrees, 20 pixels", 20, 24}, {"30 degrees, 4000 pixels", 4000, 512}, {"30 degrees, tiny", 1, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const QSFixedMatrix mx{QSDoubleToFixed(c.scale * std::cos(r)),
                           QSDoubleToFixed(c.scale * std::sin(r)),
                           QSDoubleToFixed(-c.scale * std::sin(r)),
                           QSDoubleToFixed(c.scale * std::cos(r)),
                           0,
                           0};
    EXPECT_EQ(PDTextFallbackSize(mx, QSDoubleToFixed(1.2)), c.size);
  }
  const QSFixedMatrix quarter{0, 20 * 0x10000, -20 * 0x10000, 0, 0, 0};
  EXPECT_EQ(PDTextFallbackSize(quarter, 0x10000), 20) << "a quarter turn keeps its scale";
}

// ---- Filled text straight onto a GDI device ----

// What the renderer's device slot was handed.
struct DeviceShow {
  std::string codes;
  QSFixedMatrix matrix;
  QSFixed charSpacing, wordSpacing;
  QSInt16 fromArray;
  QSInt32 clipKind;
  bool clipGiven;
  QSDevRect clip;
  QSInt16 directColour;
  QSAtom space;
  QSFixed colour[3];
};

// A GDI port that answers its mask callback as the system's does: the
// direct procedure first, a mask only when it declines. Its device maps a
// 100-unit page one unit a pixel, y down.
struct FakeGdi {
  static inline QSInt32 flags = 0;  // what the port adds: black, rectangle clip
  static inline QSDevRect clip{0, 0, 100, 100};
  static inline DevBool classify = 0;  // the exact clip test
  static inline QSInt16 answer = 1;    // the device slot's answer
  static inline int masks = 0;
  static inline std::vector<DeviceShow> shows;

  static QSInt32 DrawCallback(GPort *port, const GPortMaskProcs *procs, void *client, QSInt32 f) {
    DevMatrix m{};
    const QSFixed d[6] = {0x10000, 0, 0, -0x10000, 0, 100 << 16};
    std::memcpy(m.v.fx, d, sizeof d);
    f |= flags;
    if (reinterpret_cast<GPortMaskDirectProc>(procs->directDraw)(procs, client, f, port, &clip, &m, 1, 0, 0)) return 0;
    QSDevRect rect;
    DevBool eightBit = 0;
    if (!reinterpret_cast<GPortMaskBoundsProc>(procs->bounds)(procs, client, f, &m, &clip, &rect, &eightBit)) return 0;
    const QSInt32 rowBytes = ((rect.right - rect.left + 31) >> 3) & ~3;
    std::vector<uint8_t> rows((size_t)rowBytes * (size_t)(rect.bottom - rect.top) + 4, 0);
    reinterpret_cast<GPortMaskRenderProc>(procs->render)(procs, client, &m, 0, rows.data(), &rect, rowBytes, 1, 0, 0);
    ++masks;
    return 0;
  }
  static DevBool Classify(GPort *, const QSDevRect *) { return classify; }
  static QSInt16 Show(PDGlyphRenderer, PDFont, const unsigned char *codes, QSInt32 length, const QSFixedMatrix *matrix,
                      const QSFixedRect *, QSFixed cs, QSFixed ws, QSInt16 fromArray, const QSFixed *, QSInt32 clipKind,
                      const QSDevRect *c, QSInt16 direct, QSAtom space, const QSFixed *colour) {
    DeviceShow s{std::string(reinterpret_cast<const char *>(codes), (size_t)length),
                 *matrix,
                 cs,
                 ws,
                 fromArray,
                 clipKind,
                 c != nullptr,
                 c ? *c : QSDevRect{},
                 direct,
                 space,
                 {colour[0], colour[1], colour[2]}};
    shows.push_back(s);
    return answer;
  }
};

TEST_F(Text, FilledTextGoesStraightToAGdiDevice) {
  const PDGlyphRendererProcs device = {sizeof(PDGlyphRendererProcs), nullptr, nullptr, FakeGdi::Show};
  const PDGlyphRendererProcs *registered = PDSetGlyphRendererProcs(&device);
  GPortKindProcs kinds{};
  kinds.drawCallback = FakeGdi::DrawCallback;
  kinds.classifyRect = FakeGdi::Classify;
  const QSInt32 kind = logPort_->kind;
  const GPortKindProcs *kindProcs = logPort_->kindProcs;
  logPort_->kindProcs = &kinds;
  constexpr QSInt32 kBlack = GPortMaskBlack, kRect = GPortMaskRectClip;
  // "ab" at size 20 from (10, 50): the glyph box (1 em above the baseline,
  // 0.5 below, two em wide with the advance) covers device x 10-50, y 30-60.
  struct Case {
    const char *label;
    const char *content;
    QSInt32 portKind, flags;
    QSDevRect clip;
    DevBool classify;
    QSInt16 answer;
    int shows, masks;
    QSInt32 clipKind;
    QSInt16 directColour;
    QSAtom space;
  };
  // clang-format off
  const Case cases[] = {
      {"black, inside a rectangle clip", "BT /F1 20 Tf 10 50 Td (ab) Tj ET", GPortKindGDI, kBlack | kRect,
       {0, 0, 100, 100}, 0, 1, 1, 0, 0, 1, QSAtom_DeviceGray},
      {"meeting the rectangle clip", "BT /F1 20 Tf 10 50 Td (ab) Tj ET", GPortKindGDI, kBlack | kRect,
       {0, 0, 40, 100}, 0, 1, 1, 0, 1, 1, QSAtom_DeviceGray},
      {"inside a clip of another shape", "BT /F1 20 Tf 10 50 Td (ab) Tj ET", GPortKindGDI, kBlack, {0, 0, 100, 100},
       1, 1, 1, 0, 0, 1, QSAtom_DeviceGray},
      {"partly in a clip of another shape", "BT /F1 20 Tf 10 50 Td (ab) Tj ET", GPortKindGDI, kBlack,
       {0, 0, 100, 100}, 0, 1, 1, 0, 2, 1, QSAtom_DeviceGray},
      {"outside the clip: nothing at all", "BT /F1 20 Tf 10 50 Td (ab) Tj ET", GPortKindGDI, kBlack | kRect,
       {60, 0, 100, 100}, 0, 1, 0, 0, 0, 0, 0},
      {"red: the colour goes along", "1 0 0 rg BT /F1 20 Tf 10 50 Td (ab) Tj ET", GPortKindGDI, kRect,
       {0, 0, 100, 100}, 0, 1, 1, 0, 0, 0, QSAtom_DeviceRGB},
      {"the renderer declines: a mask", "BT /F1 20 Tf 10 50 Td (ab) Tj ET", GPortKindGDI, kBlack | kRect,
       {0, 0, 100, 100}, 0, 0, 1, 1, 0, 1, QSAtom_DeviceGray},
      {"a CMYK colour that is not black: a mask", "0 1 0 0 k BT /F1 20 Tf 10 50 Td (ab) Tj ET", GPortKindGDI, kRect,
       {0, 0, 100, 100}, 0, 1, 0, 1, 0, 0, 0},
      {"a rendering port: a mask", "BT /F1 20 Tf 10 50 Td (ab) Tj ET", GPortKindRendering, kBlack | kRect,
       {0, 0, 100, 100}, 0, 1, 0, 1, 0, 0, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    logPort_->kind = c.portKind;
    FakeGdi::flags = c.flags;
    FakeGdi::clip = c.clip;
    FakeGdi::classify = c.classify;
    FakeGdi::answer = c.answer;
    FakeGdi::masks = 0;
    FakeGdi::shows.clear();
    ASSERT_EQ(Show(c.content), 0);
    EXPECT_EQ(FakeGdi::masks, c.masks);
    ASSERT_EQ((int)FakeGdi::shows.size(), c.shows);
    if (!c.shows) continue;
    const DeviceShow &s = FakeGdi::shows[0];
    EXPECT_EQ(s.codes, "ab");
    EXPECT_EQ(s.matrix.a, 20 << 16);
    EXPECT_EQ(s.matrix.d, -(20 << 16));
    EXPECT_EQ(s.matrix.h, 10 << 16);
    EXPECT_EQ(s.matrix.v, 50 << 16);
    EXPECT_EQ(s.clipKind, c.clipKind);
    EXPECT_EQ(s.clipGiven, c.clipKind != 0);
    if (c.clipKind) {
      EXPECT_EQ(s.clip.right, c.clip.right);
    }
    EXPECT_EQ(s.directColour, c.directColour);
    EXPECT_EQ(s.space, c.space);
    EXPECT_NEAR(s.colour[0], c.space == QSAtom_DeviceRGB ? 0x10000 : 0, 1);
  }

  // Spacing goes per unit of size for strings, and as 0 for whole arrays.
  logPort_->kind = GPortKindGDI;
  FakeGdi::flags = kBlack | kRect;
  FakeGdi::clip = QSDevRect{0, 0, 100, 100};
  FakeGdi::answer = 1;
  FakeGdi::shows.clear();
  ASSERT_EQ(Show("BT /F1 20 Tf 2 Tc 4 Tw 10 50 Td (a b) Tj [(a) -100 (b)] TJ ET"), 0);
  ASSERT_EQ(FakeGdi::shows.size(), 2u);
  EXPECT_NEAR(FakeGdi::shows[0].charSpacing, 0x10000 / 10, 1);
  EXPECT_NEAR(FakeGdi::shows[0].wordSpacing, 0x10000 / 5, 1);
  EXPECT_EQ(FakeGdi::shows[0].fromArray, 0);
  EXPECT_EQ(FakeGdi::shows[1].codes, "ab");
  EXPECT_EQ(FakeGdi::shows[1].charSpacing, 0);
  EXPECT_EQ(FakeGdi::shows[1].fromArray, 1);

  logPort_->kind = kind;
  logPort_->kindProcs = kindProcs;
  PDSetGlyphRendererProcs(registered);
}

}  // namespace
}  // namespace contenttest
