// Line elements, spacing normalisation, character attributes and layout on
// the hand-written spacing page (Helvetica 10: "ab" is 11.12 wide).
#include <cstdio>
#include <map>

#include "gl_discover.h"
#include "gl_geometry.h"
#include "gl_layout.h"
#include "gl_test_docs.h"

namespace gltest {
namespace {

class LinesTest : public GlossenTest {
 protected:
  void SetUp() override {
    GlossenTest::SetUp();
    QS_NATIVE_ONLY("pages made by gs, cairo, LibreOffice and qpdf");
    doc = OpenDoc(Files() + "/" + "spacing.pdf");
    ASSERT_NE(doc, nullptr);
    page = PDDocAcquirePage(doc, 0);
    content = PageContentGet(page, false);
    ASSERT_NE(content, nullptr);
    for (const LineSeen &l : LinesOf(content)) byBaseline[(int)(l.baseline + 0.5)] = l.line;
  }
  void TearDown() override {
    if (page) PDPageRelease(page);
    if (doc) CloseDoc(doc);
    GlossenTest::TearDown();
  }
  PDEText Text(int baseline) { return LineGetText(byBaseline.at(baseline)); }
  static PDETextState State(PDEText t, QSInt32 run) {
    PDETextState ts;
    PDETextGetTextState(t, kPDETextRun, run, &ts, sizeof ts);
    return ts;
  }
  static double X(PDEText t, QSInt32 run) {
    QSFixedMatrix m;
    PDETextGetMatrix(t, kPDETextRun, run, &m);
    return D(m.h);
  }
  static double End(PDEText t) {
    const QSInt32 last = PDETextGetNumRuns(t) - 1;
    QSFixedPoint a;
    PDETextGetAdvanceWidth(t, kPDETextRun | kPDETextPageSpace, last, &a);
    return X(t, last) + D(a.h);
  }
  PDDoc doc = nullptr;
  PDPage page = nullptr;
  PDEContent content = nullptr;
  std::map<int, PDEContainer> byBaseline;
};

struct SpacingCase {
  int baseline;
  const char *text;
  QSInt32 runs;
  QSInt32 spacedRun;  // -1: none
  double charSpacing, wordSpacing;
};

// Gaps of 0.005, 0.5 and 3 of the size between "ab" and "cd": left alone;
// the letter before takes 0.5 of char spacing; a space run takes the rest
// of the gap in its word spacing. "cd" stays where it was.
TEST_F(LinesTest, GapsBetweenRunsAreNormalisedBySize) {
  const SpacingCase cases[] = {{500, "abcd", 2, -1, 0, 0}, {480, "abcd", 3, 1, 0.5, 0}, {460, "ab cd", 3, 1, 0, 2.722}};
  const double cd[] = {83.17, 88.12, 113.12};
  int k = 0;
  for (const SpacingCase &c : cases) {
    SCOPED_TRACE(c.baseline);
    PDEText t = Text(c.baseline);
    EXPECT_EQ(TextOf(t), c.text);
    ASSERT_EQ(PDETextGetNumRuns(t), c.runs);
    for (QSInt32 r = 0; r < c.runs; ++r) {
      const PDETextState ts = State(t, r);
      EXPECT_NEAR(D(ts.charSpacing), r == c.spacedRun ? c.charSpacing : 0, 0.002) << r;
      EXPECT_NEAR(D(ts.wordSpacing), r == c.spacedRun ? c.wordSpacing : 0, 0.002) << r;
    }
    EXPECT_NEAR(X(t, c.runs - 1), cd[k++], 0.01);
  }
}

// The spaces take three quarters of the slack, the characters the rest; a
// line without spaces spreads it all over its characters.
TEST_F(LinesTest, JustificationGivesThreeQuartersOfTheSlackToTheSpaces) {
  struct {
    int baseline;
    QSInt32 spaces, chars;
  } cases[] = {{400, 2, 13}, {380, 0, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.baseline);
    PDEText t = Text(c.baseline);
    const double slack = 200 - (End(t) - 72);
    QSFixedRect area = RectEmpty();
    EXPECT_TRUE(LineJustify(byBaseline.at(c.baseline), F(72), F(272), &area));
    EXPECT_NEAR(End(t), 272, 0.02);
    const PDETextState ts = State(t, 0);
    const double size = 10;
    EXPECT_NEAR(D(ts.wordSpacing) * size * c.spaces, c.spaces ? 0.75 * slack : 0, 0.01);
    EXPECT_NEAR(D(ts.charSpacing) * size * c.chars, c.spaces ? 0.25 * slack : slack, 0.01);
    EXPECT_LE(D(area.left), 72);
    EXPECT_GE(D(area.right), 271.9);
  }
  // Too wide: negative char spacing, no word spacing.
  PDEText t = Text(400);
  EXPECT_TRUE(LineJustify(byBaseline.at(400), F(72), F(100), nullptr));
  EXPECT_LT(State(t, 0).charSpacing, 0);
  EXPECT_EQ(State(t, 0).wordSpacing, 0);
  EXPECT_NEAR(End(t), 100, 0.02);
}

// A fixed range is respaced to its bounds; an empty range or empty bounds
// change nothing.
TEST_F(LinesTest, ARangeFitsItsFixedBounds) {
  PDEContainer line = byBaseline.at(400);
  PDEText t = LineGetText(line);
  const double end = End(t);
  QSFixedRect bounds = {F(72), F(410), F(172), F(398)};
  EXPECT_TRUE(LineFitRange(line, 2, 2, bounds, nullptr));
  EXPECT_FALSE(LineFitRange(line, 0, 13, RectEmpty(), nullptr));
  EXPECT_EQ(End(t), end);
  QSInt32 first, last;
  TextRunsForRange(t, 4, 7, &first, &last);
  ASSERT_EQ(first, last);
  bounds.left = F(X(t, first));
  bounds.right = bounds.left + F(30);
  QSFixedRect area = RectEmpty();
  EXPECT_TRUE(LineFitRange(line, 4, 7, bounds, &area));
  QSFixedPoint a;
  PDETextGetAdvanceWidth(t, kPDETextRun | kPDETextPageSpace, first, &a);
  EXPECT_NEAR(D(a.h), 30, 0.02);
  EXPECT_FALSE(RectIsEmpty(area));
}

// "one two three" in three runs; the middle run grows by 6.
TEST_F(LinesTest, ReflowMovesRunsByTheLinesJustification) {
  struct {
    QSInt32 justification;
    double moved[3];
  } cases[] = {{kGLJustLeft, {0, 0, 6}}, {kGLJustRight, {-6, -6, 0}}, {kGLJustCentre, {-3, -3, 3}}};
  PDEContainer line = byBaseline.at(400);
  PDEText t = LineGetText(line);
  QSInt32 first, last;
  TextRunsForRange(t, 4, 8, &first, &last);
  ASSERT_EQ(PDETextGetNumRuns(t), 3);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.justification);
    double before[3];
    for (QSInt32 r = 0; r < 3; ++r) before[r] = X(t, r);
    LineSetJustification(line, c.justification);
    LineReflow(line, F(6), F(before[1]), t, 1, 1, kGLNoEdge, kGLNoEdge, nullptr);
    for (QSInt32 r = 0; r < 3; ++r) EXPECT_NEAR(X(t, r) - before[r], c.moved[r], 0.001) << r;
  }
  // Margins: a left line set to its own left edge, or moved at the right
  // only, does not change.
  LineSetJustification(line, kGLJustLeft);
  QSFixedRect q;
  LineGetQuadBox(line, &q);
  const double x0 = X(t, 0);
  EXPECT_FALSE(LineSetMargins(line, q.left, q.right + F(50), nullptr));
  EXPECT_EQ(X(t, 0), x0);
  QSFixedRect area;
  EXPECT_TRUE(LineSetMargins(line, q.left + F(10), q.right, &area));
  EXPECT_NEAR(X(t, 0), x0 + 10, 0.001);
  EXPECT_LE(area.left, q.left);
  EXPECT_GE(area.right, q.right + F(10));
}

// A caret after a space looks like the character after it; at the end like
// the last character, placed after it.
TEST_F(LinesTest, CharacterAttributesFollowTheCaret) {
  PDEContainer line = byBaseline.at(460);
  PDEText t = LineGetText(line);
  CharAttrs attrs{};
  ASSERT_TRUE(CharAttrsBuild(line, 3, 3, &attrs));
  QSFixedMatrix m;
  PDETextGetMatrix(t, kPDETextChar, 3, &m);
  EXPECT_EQ(attrs.matrix.h, m.h);
  EXPECT_EQ(attrs.valid, 1);
  EXPECT_EQ(attrs.baseline, F(460));
  EXPECT_EQ(attrs.justification, kGLJustLeft);
  EXPECT_EQ(attrs.font, PDETextGetFont(t, kPDETextChar, 3));
  CharAttrsRelease(&attrs);
  EXPECT_EQ(attrs.valid, 0);
  ASSERT_TRUE(CharAttrsBuild(line, 5, 5, &attrs));
  QSFixedPoint a;
  PDETextGetMatrix(t, kPDETextChar, 4, &m);
  PDETextGetAdvanceWidth(t, kPDETextChar | kPDETextPageSpace, 4, &a);
  EXPECT_EQ(attrs.matrix.h, m.h + a.h);
  CharAttrsRelease(&attrs);
  // Kept for an emptied line and given back while its text is empty.
  ASSERT_TRUE(CharAttrsBuild(line, 0, 5, &attrs));
  CharAttrsStore(line, &attrs);
  CharAttrsRelease(&attrs);
  PDETextRemove(t, kPDETextRun, 0, PDETextGetNumRuns(t));
  ASSERT_TRUE(CharAttrsGet(line, 0, 0, &attrs));
  EXPECT_EQ(attrs.baseline, F(460));
  CharAttrsRelease(&attrs);
}

// Long keys are read when the short ones are missing and are not
// rewritten; a line without properties takes B from its first run and J 1.
TEST_F(LinesTest, BaselineAndJustificationFallBackToTheLongKeys) {
  LymDoc scratch = LymDocNew(0);
  PDEContainer line = byBaseline.at(500);
  LymObj dict = LymDictNew(scratch, 0, 2);
  LymDictPutValue(dict, A("Baseline"), LymFixedNew(scratch, 0, F(512.5)));
  LymDictPutValue(dict, A("Justification"), LymIntegerNew(scratch, 0, kGLJustCentre));
  PDEContainerSetDict(line, &dict, 0);
  EXPECT_EQ(LineGetBaseline(line), F(512.5));
  EXPECT_EQ(LineGetJustification(line), kGLJustCentre);
  EXPECT_FALSE(LymDictHasKey(dict, A("B")));
  EXPECT_FALSE(LymDictHasKey(dict, A("J")));
  LymObj none = LymObjGetNull();
  PDEContainerSetDict(line, &none, 0);
  EXPECT_EQ(LineGetBaseline(line), F(500));
  EXPECT_EQ(LineGetJustification(line), kGLJustLeft);
  LymObj made;
  QSBool isInline = 0;
  ASSERT_TRUE(PDEContainerGetDict(line, &made, &isInline));
  EXPECT_EQ(LymFixedGetValue(LymDictGetValue(made, A("B"))), F(500));
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(made, A("J"))), kGLJustLeft);
  LymDocClose(scratch);
}

// A first run of 300 codes is copied whole; merging appends b's runs to a.
TEST_F(LinesTest, LongRunsAreCopiedAndLinesMerge) {
  PDEText source = Text(500);
  std::string codes(300, 'x');
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = (char)('a' + i % 26);
  QSFixedMatrix m;
  PDETextGetMatrix(source, kPDETextRun, 0, &m);
  PDEGraphicState gs;
  PDETextGetGState(source, kPDETextRun, 0, &gs, sizeof gs);
  PDEText t = PDETextCreate();
  PDETextAdd(t, kPDETextRun, 0, reinterpret_cast<const unsigned char *>(codes.data()), 300,
             PDETextGetFont(source, kPDETextRun, 0), &gs, sizeof gs, nullptr, 0, &m, nullptr);
  PDEContainer line = LineCreate(t, 0, 0, m.v, kGLJustLeft);
  EXPECT_EQ(TextOf(LineGetText(line)), codes);
  LineMerge(line, byBaseline.at(480));
  EXPECT_EQ(TextOf(LineGetText(line)), codes + "abcd");
  PDERelease(line);
  PDERelease(t);
}

}  // namespace
}  // namespace gltest
