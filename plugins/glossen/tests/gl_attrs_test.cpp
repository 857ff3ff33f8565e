// Character attributes of a range of a real line (gs): size, horizontal
// scaling, baseline shift, render mode and colour; a font change with the
// codes converted between encodings.
#include <cstring>

#include "gl_attrs.h"
#include "gl_geometry.h"
#include "gl_test_docs.h"
#include "pd_docfont.h"
#include "qv_doc.h"

namespace gltest {
namespace {

class AttrsTest : public GlossenTest {
 protected:
  // The font lists read the document fonts, which the program's shell
  // registers (natively the test does).
  AttrsTest() {
    windows = true;
#ifndef _WIN32
    PDDocFontsRegister();
#endif
  }
#ifndef _WIN32
  ~AttrsTest() override { PDDocFontsWithdraw(); }
#endif
  void SetUp() override {
    GlossenTest::SetUp();
    QS_NATIVE_ONLY("pages made by gs");
    Files();
  }
  void TearDown() override {
    if (page) PDPageRelease(page);
    if (view) {
      PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(view)));
      EXPECT_TRUE(QVDocClose(view, 1));
    }
    GlossenTest::TearDown();
  }
  // The line at the baseline, or the page's last line.
  PDEContainer Line(const std::string &file, int baseline = -1) {
    QSPathName p = QSPathFromCString((Files() + "/" + file).c_str());
    view = QVDocOpenFromFile(p, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    EXPECT_NE(view, nullptr);
    if (!view) return nullptr;
    page = PDDocAcquirePage(QVDocGetPDDoc(view), 0);
    PDEContent content = PageContentGet(page, false);
    EXPECT_NE(content, nullptr);
    if (!content) return nullptr;
    const std::vector<LineSeen> lines = LinesOf(content);
    for (const LineSeen &l : lines)
      if ((int)(l.baseline + 0.5) == baseline) return l.line;
    return baseline < 0 && !lines.empty() ? lines.back().line : nullptr;
  }
  static QSFixedMatrix M(PDEText t, QSUns32 flags, QSInt32 i) {
    QSFixedMatrix m;
    PDETextGetMatrix(t, flags, i, &m);
    return m;
  }
  static std::vector<double> Origins(PDEText t) {
    std::vector<double> x;
    for (QSInt32 i = 0; i < PDETextGetNumChars(t); ++i) x.push_back(D(M(t, kPDETextChar, i).h));
    return x;
  }
  // Splitting a run places its pieces to a thousandth.
  static void ExpectSameOrigins(PDEText t, const std::vector<double> &x) {
    const std::vector<double> now = Origins(t);
    ASSERT_EQ(now.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(now[i], x[i], 0.005) << i;
  }
  QVDoc view = nullptr;
  PDPage page = nullptr;
};

// "Last line of the page": the size of "line" changes in the middle of the
// run, which splits in three; the middle gets the size, the text after
// moves by the change of width, the text before stays.
TEST_F(AttrsTest, ASizeChangeInsideARunSplitsItInThree) {
  PDEContainer line = Line("gs.pdf");
  ASSERT_NE(line, nullptr);
  PDEText t = LineGetText(line);
  ASSERT_EQ(TextOf(t), "Last line of the page");
  const QSInt32 runs = PDETextGetNumRuns(t);
  ASSERT_EQ(PDETextGetRunForChar(t, 5), PDETextGetRunForChar(t, 8));
  const std::vector<double> x = Origins(t);
  const double old = Advances(t, 5, 9);
  QSFixedRect area = RectEmpty();
  ASSERT_TRUE(RangeSetSize(line, 5, 9, F(18), true, &area));
  EXPECT_EQ(PDETextGetNumRuns(t), runs + 2);
  const QSInt32 mid = PDETextGetRunForChar(t, 5);
  EXPECT_EQ(PDETextRunGetCharOffset(t, mid), 5);
  EXPECT_EQ(PDETextRunGetNumChars(t, mid), 4);
  EXPECT_EQ(M(t, kPDETextRun, mid).a, F(18));
  EXPECT_EQ(M(t, kPDETextRun, mid).d, F(18));
  EXPECT_NE(M(t, kPDETextRun, mid - 1).d, F(18));
  const double grown = Advances(t, 5, 9) - old;
  EXPECT_GT(grown, 1);
  const std::vector<double> now = Origins(t);
  for (size_t i = 0; i <= 5; ++i) EXPECT_NEAR(now[i], x[i], 0.01) << i;
  for (size_t i = 9; i < x.size(); ++i) EXPECT_NEAR(now[i], x[i] + grown, 0.01) << i;
  EXPECT_LE(D(area.left), x[5]);
  EXPECT_GE(D(area.right), x.back());
  // Empty and foreign ranges change nothing.
  EXPECT_FALSE(RangeSetSize(line, 4, 4, F(20), true, nullptr));
  EXPECT_FALSE(RangeSetSize(line, 30, 40, F(20), true, nullptr));
  EXPECT_FALSE(RangeSetSize(t, 0, 4, F(20), true, nullptr));
}

// Scaled to 80%, the text keeps the scaling through a size change.
TEST_F(AttrsTest, HorizontalScalingSurvivesASizeChange) {
  PDEContainer line = Line("gs.pdf");
  ASSERT_NE(line, nullptr);
  PDEText t = LineGetText(line);
  const QSInt32 k = PDETextGetNumChars(t);
  const double wide = Advances(t, 0, k);
  ASSERT_TRUE(RangeSetHScale(line, 0, k, F(0.8), true, nullptr));
  EXPECT_NEAR(Advances(t, 0, k), wide * 0.8, 0.05);
  ASSERT_TRUE(RangeSetSize(line, 0, k, F(20), true, nullptr));
  for (QSInt32 r = 0; r < PDETextGetNumRuns(t); ++r) {
    EXPECT_EQ(M(t, kPDETextRun, r).d, F(20));
    EXPECT_NEAR(D(M(t, kPDETextRun, r).a), 16, 0.001);
  }
}

// A baseline shift raises the range above the line's baseline and moves
// nothing sideways.
TEST_F(AttrsTest, ABaselineShiftMovesOnlyUpAndDown) {
  PDEContainer line = Line("gs.pdf");
  ASSERT_NE(line, nullptr);
  PDEText t = LineGetText(line);
  const std::vector<double> x = Origins(t);
  const QSFixed baseline = LineGetBaseline(line);
  ASSERT_TRUE(RangeSetBaselineShift(line, 5, 9, F(3), nullptr));
  ExpectSameOrigins(t, x);
  for (QSInt32 i = 0; i < PDETextGetNumChars(t); ++i)
    EXPECT_EQ(M(t, kPDETextChar, i).v, i >= 5 && i < 9 ? baseline + F(3) : baseline) << i;
  ASSERT_TRUE(RangeSetBaselineShift(line, 5, 9, F(-2), nullptr));
  EXPECT_EQ(M(t, kPDETextChar, 6).v, baseline - F(2));
}

QSInt32 gStateSets = 0;
HFTEntry gRealSetState = nullptr;
void QSCALL CountingSetState(PDEText text, QSInt32 run, const void *state, QSInt32 size) {
  ++gStateSets;
  reinterpret_cast<void(QSCALL *)(PDEText, QSInt32, const void *, QSInt32)>(gRealSetState)(text, run, state, size);
}

// Render mode 3 on text already in mode 3 leaves its text state alone; a
// fill colour replaces only the fill.
TEST_F(AttrsTest, RenderModeAndColoursChangeOnlyWhatDiffers) {
  PDEContainer line = Line("gs.pdf");
  ASSERT_NE(line, nullptr);
  PDEText t = LineGetText(line);
  const QSInt32 k = PDETextGetNumChars(t);
  const std::vector<double> x = Origins(t);
  ASSERT_TRUE(RangeSetRenderAndColours(line, 0, k, 3, nullptr, nullptr, nullptr));
  PDETextState ts;
  for (QSInt32 r = 0; r < PDETextGetNumRuns(t); ++r) {
    PDETextGetTextState(t, kPDETextRun, r, &ts, sizeof ts);
    EXPECT_EQ(ts.renderMode, 3);
  }
  std::vector<HFTEntry> table(gGLWrite, gGLWrite + PageCraftWriteSlotCount + 1);
  gRealSetState = table[PDETextRunSetTextStateSEL];
  table[PDETextRunSetTextStateSEL] = reinterpret_cast<HFTEntry>(&CountingSetState);
  HFT real = gGLWrite;
  gGLWrite = table.data();
  gStateSets = 0;
  const bool again = RangeSetRenderAndColours(line, 0, k, 3, nullptr, nullptr, nullptr);
  const QSInt32 sets = gStateSets;
  gGLWrite = real;
  EXPECT_TRUE(again);
  EXPECT_EQ(sets, 0);
  PDEGraphicState gs;
  PDETextGetGState(t, kPDETextChar, 0, &gs, sizeof gs);
  PDEColorSpec fill = gs.fillColor, stroke = gs.strokeColor;
  fill.value[0] = F(0.5);
  ASSERT_TRUE(RangeSetRenderAndColours(line, 0, 4, 0, &fill, nullptr, nullptr));
  PDETextGetGState(t, kPDETextChar, 0, &gs, sizeof gs);
  EXPECT_EQ(gs.fillColor.value[0], F(0.5));
  EXPECT_EQ(std::memcmp(&gs.strokeColor, &stroke, sizeof stroke), 0);
  PDETextGetTextState(t, kPDETextChar, 0, &ts, sizeof ts);
  EXPECT_EQ(ts.renderMode, 0);
  PDETextGetTextState(t, kPDETextChar, 4, &ts, sizeof ts);
  EXPECT_EQ(ts.renderMode, 3);
  ExpectSameOrigins(t, x);
}

// "caf\xe9" in WinAnsi: to another WinAnsi font the codes stay; to a font
// whose own encoding (index above 5) puts eacute at 200 they are converted
// through the host's character set, and back again.
TEST_F(AttrsTest, AFontChangeConvertsCodesBetweenEncodings) {
  PDEContainer line = Line("encodings.pdf", 700);
  ASSERT_NE(line, nullptr);
  PDEText t = LineGetText(line);
  ASSERT_EQ(TextOf(t), "caf\xe9");
  FontListEntry *entries = nullptr;
  const QSInt32 n = FontListGet(view, &entries);
  const FontListEntry *helvetica = nullptr, *times = nullptr, *custom = nullptr;
  for (QSInt32 i = 0; i < n; ++i) {
    const std::string name = QSAtomGetString((QSAtom)entries[i].name);
    if (name == "Helvetica") helvetica = &entries[i];
    if (name == "Times-Roman") times = &entries[i];
    if (entries[i].encoding > 5) custom = &entries[i];
  }
  ASSERT_TRUE(helvetica && times && custom);
  EXPECT_EQ(helvetica->encoding, 2);
  EXPECT_EQ(FontListFindForFont(PDETextGetFont(t, kPDETextChar, 0)), helvetica);
  ASSERT_TRUE(RangeSetFont(line, 0, 4, times, true, nullptr));
  EXPECT_EQ(TextOf(t), "caf\xe9");
  EXPECT_EQ(PDETextGetFont(t, kPDETextChar, 3), times->font);
  ASSERT_TRUE(RangeSetFont(line, 0, 4, custom, true, nullptr));
  EXPECT_EQ(TextOf(t), "caf\xc8");
  EXPECT_EQ(PDETextGetFont(t, kPDETextChar, 0), custom->font);
  ASSERT_TRUE(RangeSetFont(line, 0, 4, helvetica, true, nullptr));
  EXPECT_EQ(TextOf(t), "caf\xe9");
  FontListEntry none = *helvetica;
  none.font = nullptr;
  EXPECT_FALSE(RangeSetFont(line, 0, 4, &none, true, nullptr));
  // Without a host font, or with no codes, nothing changes.
  unsigned char codes[] = {0xe9, 96, 'a'};
  RomanToHost(codes, 3, helvetica->font, nullptr);
  HostToRoman(codes, 3, custom->font, nullptr);
  HostToRoman(codes, 0, custom->font, custom->docFont);
  EXPECT_EQ(codes[0], 0xe9);
  HostToRoman(codes, 3, custom->font, custom->docFont);
  EXPECT_EQ(codes[0], 200);
  EXPECT_EQ(codes[1], 96);
  EXPECT_EQ(codes[2], 'a');
}

}  // namespace
}  // namespace gltest
