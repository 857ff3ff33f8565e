// Text elements: addressing, adding, removing and splitting across runs,
// advances (long runs included), boxes and quadrilaterals, run attributes,
// copies and resources.
#include "pde_text.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pc_test_host.h"
#include "pde_clip.h"
#include "pde_content.h"
#include "pde_font.h"
#include "pde_rescache.h"

namespace {

QSAtom A(const char *text) { return QSAtomFromString(text); }
constexpr QSFixed kOne = 65536;
// Rounds half away from zero: the cast truncates toward zero, so half a unit is added with the
// sign of v. F(4.5) gives 294912.
QSFixed F(double v) { return (QSFixed)(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// Fixture of the text tests. It owns one document, a default font and the `held` list, where
// objects wait until TearDown releases them. Tests use the pointers from MakeFont and Make as
// borrowed and must not release them while they are still on the list.
class PDETextTest : public pctest::PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    doc = LymDocNew(0);
    font = MakeFont(1100, 500);
  }
  void TearDown() override {
    // One release per entry, so an object must be listed once for each reference the test owns.
    // Objects go before the resource cache closes the document, and the base fixture is torn down
    // last, the reverse of SetUp.
    for (PDEObject o : held) PDERelease(o);
    PDEResCacheCloseDoc(doc);
    PageCraftTest::TearDown();
  }
  // A font whose codes are all `width` units wide ('W' 1000, space 250,
  // code 1 -1000) under a box [-100 -200 right 900].
  PDEFont MakeFont(QSInt32 right, QSInt16 width) {
    // One entry for each code 0 to 255, which must stay in step with the FirstChar and LastChar
    // values below.
    LymObj widths = LymArrayNew(doc, 0, 256);
    for (int c = 0; c < 256; ++c) {
      // The 1000 and -1000 widths let a run of 40 codes reach 40,000 units in either direction.
      // Ordinary codes of the default font are 500 wide, half an em, which is the step behind most
      // expected origins in the tests.
      const int w = c == 'W' ? 1000 : c == ' ' ? 250 : c == 1 ? -1000 : width;
      LymArrayPutElem(widths, c, LymIntegerNew(doc, 0, w));
    }
    LymObj box = LymArrayNew(doc, 0, 4);
    // Left, bottom, right, top in 1/1000 em. Only the right edge varies between fonts, because the
    // box tests compare an edge beyond 1000 with one below it.
    const int edges[4] = {-100, -200, right, 900};
    for (int i = 0; i < 4; ++i) LymArrayPutElem(box, i, LymIntegerNew(doc, 0, edges[i]));
    LymObj fd = LymDictNew(doc, 1, 2);
    LymDictPutValue(fd, A("FontBBox"), box);
    LymDictPutValue(fd, A("Flags"), LymIntegerNew(doc, 0, 32));
    LymObj d = LymDictNew(doc, 1, 6);
    LymDictPutValue(d, A("Subtype"), LymNameNew(doc, 0, A("TrueType")));
    LymDictPutValue(d, A("BaseFont"), LymNameNew(doc, 0, A("Test")));
    LymDictPutValue(d, A("FirstChar"), LymIntegerNew(doc, 0, 0));
    LymDictPutValue(d, A("LastChar"), LymIntegerNew(doc, 0, 255));
    LymDictPutValue(d, A("Widths"), widths);
    LymDictPutValue(d, A("FontDescriptor"), fd);
    PDEFont f = PDEFontCreateFromLymObj(&d);
    // The list takes over the reference from the create call. A test that wants to drop this
    // reference itself has to take the entry off first, as RunAttributes does.
    held.push_back(f);
    return f;
  }
  // Same scale on both axes, no rotation; h and v are the run's origin.
  static QSFixedMatrix At(QSFixed h, QSFixed v = 0, QSFixed scale = kOne) { return {scale, 0, 0, scale, h, v}; }
  // A text element of runs, run i at (100 i, 0) at scale 1.
  PDEText Make(const std::vector<std::string> &runs) {
    PDEText t = PDETextCreate();
    held.push_back(t);
    // Index i equals the number of runs added so far, so each run is appended. An empty list
    // leaves an element without runs, which callers then fill through AddRun.
    for (size_t i = 0; i < runs.size(); ++i) AddRun(t, kPDETextRun, (QSInt32)i, runs[i], At((QSFixed)(100 * i) * kOne));
    return t;
  }
  void AddRun(PDEText t, QSUns32 flags, QSInt32 index, const std::string &codes, const QSFixedMatrix &m,
              const PDETextState *state = nullptr, const void *gs = nullptr, PDEFont f = nullptr) {
    // A null font stands for the fixture's font, and a null state or graphics state goes in with
    // size 0. The length is passed explicitly, so codes such as '\1' need no special care.
    PDETextAdd(t, flags, index, reinterpret_cast<const unsigned char *>(codes.data()), (QSInt32)codes.size(),
               f ? f : font, gs, gs ? (QSInt32)sizeof(PDEGraphicState) : 0, state, state ? 16 : 0, &m, nullptr);
  }
  // Runs as texts, each with its origin's h in 1/1000 units: "ab@0".
  static std::vector<std::string> Runs(PDEText t) {
    std::vector<std::string> out;
    for (QSInt32 i = 0, n = PDETextGetNumRuns(t); i < n; ++i) {
      // The first call has a null buffer and just returns the number of codes, which sizes the
      // string that the second call fills.
      std::string codes((size_t)PDETextGetText(t, kPDETextRun, i, nullptr), '\0');
      PDETextGetText(t, kPDETextRun, i, reinterpret_cast<unsigned char *>(codes.data()));
      QSFixedMatrix m;
      PDETextGetMatrix(t, kPDETextRun, i, &m);
      // Widened before multiplying, since an origin of 100 is 6,553,600 in fixed point and 1000
      // times that does not fit in 32 bits. Half an em, 32768, comes out as 500.
      out.push_back(codes + "@" + std::to_string((long long)m.h * 1000 / kOne));
    }
    return out;
  }

  LymDoc doc = nullptr;
  PDEFont font = nullptr;
  std::vector<PDEObject> held;
};

using V = std::vector<std::string>;

TEST_F(PDETextTest, EmptyElementAndAddressing) {
  PDEText empty = Make({});
  EXPECT_EQ(PDETextGetNumRuns(empty), 0);
  EXPECT_EQ(PDETextGetNumChars(empty), 0);
  // Starts as ones, so the zeros expected below must have been written by the call.
  QSFixedRect box = {1, 1, 1, 1};
  PDEElementGetBBox(empty, &box);
  EXPECT_EQ((std::vector<QSFixed>{box.left, box.top, box.right, box.bottom}), (std::vector<QSFixed>{0, 0, 0, 0}));

  PDEText t = Make({"abcde", "fg", "hij"});
  EXPECT_EQ(PDETextGetNumChars(t), 10);
  // Runs 0 and 1 hold 5 + 2 codes, so run 2 starts at character 7.
  EXPECT_EQ(PDETextRunGetCharOffset(t, 2), 7);
  const int runOf[10] = {0, 0, 0, 0, 0, 1, 1, 2, 2, 2};
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(PDETextGetRunForChar(t, c), runOf[c]) << c;
    unsigned char code = 0;
    EXPECT_EQ(PDETextGetText(t, kPDETextChar, c, &code), 1);
    EXPECT_EQ(code, "abcdefghij"[c]);
  }
  // Both bits: the run wins for text and matrices, the character for the
  // font and states.
  EXPECT_EQ(PDETextGetText(t, kPDETextRun | kPDETextChar, 1, nullptr), 2);
  PDEFont other = MakeFont(900, 400);
  PDETextRunSetFont(t, 2, other);
  // Character 8 lies in run 2, which has just been given this font. There is no run 8, so success
  // here shows that the index was taken as a character.
  EXPECT_EQ(PDETextGetFont(t, kPDETextRun | kPDETextChar, 8), other);
  EXPECT_EQ(PDETextGetFont(t, kPDETextRun, 1), font);

  struct {
    const char *name;
    std::function<void()> call;
  } raising[] = {
      {"char = count", [&] { PDETextGetRunForChar(t, 10); }},
      {"char -1", [&] { PDETextGetRunForChar(t, -1); }},
      {"run 3", [&] { PDETextRunGetNumChars(t, 3); }},
      {"no flag bit", [&] { PDETextGetText(t, 0, 0, nullptr); }},
      {"char 10 by flags", [&] { PDETextGetFont(t, kPDETextChar, 10); }},
      {"not a text", [&] { PDETextGetNumRuns(font); }},
      {"null", [&] { PDETextGetNumChars(nullptr); }},
      {"no graphics state", [&] { PDETextGetGState(t, kPDETextRun, 0, &box, sizeof box); }},
      {"null font", [&] { PDETextRunSetFont(t, 0, nullptr); }},
      {"add without a font",
       [&] {
         // A real matrix is passed, so a missing one cannot be the reason for the error.
         const QSFixedMatrix m = At(0);
         PDETextAdd(t, kPDETextRun, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, &m, nullptr);
       }},
      {"element matrix", [&] { PDEElementSetMatrix(t, nullptr); }},
  };
  // The calls share one element, so each has to raise without disturbing it for the next. The
  // graphics state case works because Make adds runs without one; `box` is just a buffer there.
  for (const auto &c : raising) EXPECT_EQ(Raised(c.call), QSErrBadParm) << c.name;
  EXPECT_EQ(PDETextGetFont(t, kPDETextRun, 0), font) << "the run keeps its font";
}

// Adding by character splits the run that holds the index, unless the index falls on a run's first
// code; adding by run inserts between runs. Indexes out of range are clamped to the start or the
// end instead of raising.
TEST_F(PDETextTest, AddingByRunAndByCharacter) {
  // Codes are 0.5 em wide: a run's origin moves 500 per code.
  struct {
    const char *name;
    V runs;
    QSUns32 flags;
    QSInt32 index;
    V want;
  } cases[] = {
      {"inside a run", {"abcde"}, kPDETextChar, 2, {"ab@0", "XY@7000", "cde@1000"}},
      {"char 0 goes first", {"abcde", "fg"}, kPDETextChar, 0, {"XY@7000", "abcde@0", "fg@100000"}},
      {"char -5 goes first", {"abcde"}, kPDETextChar, -5, {"XY@7000", "abcde@0"}},
      {"char count appends", {"abcde", "fg"}, kPDETextChar, 7, {"abcde@0", "fg@100000", "XY@7000"}},
      {"at a run's first char", {"abcde", "fg"}, kPDETextChar, 5, {"abcde@0", "XY@7000", "fg@100000"}},
      {"inside the second run", {"abcde", "fgh"}, kPDETextChar, 7, {"abcde@0", "fg@100000", "XY@7000", "h@101000"}},
      {"run 100 appends", {"ab", "cd"}, kPDETextRun, 100, {"ab@0", "cd@100000", "XY@7000"}},
      {"run -3 goes first", {"ab", "cd"}, kPDETextRun, -3, {"XY@7000", "ab@0", "cd@100000"}},
      {"before run 1", {"ab", "cd"}, kPDETextRun, 1, {"ab@0", "XY@7000", "cd@100000"}},
      {"both bits: by run", {"abcde", "fg"}, kPDETextRun | kPDETextChar, 1, {"abcde@0", "XY@7000", "fg@100000"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PDEText t = Make(c.runs);
    // The new run keeps its own origin, 7000, wherever it lands. The tail of a split run moves by
    // the codes before it: character 7 of "abcde", "fgh" is code 2 of the second run, so "h"
    // starts at 100000 + 2 * 500 = 101000.
    AddRun(t, c.flags, c.index, "XY", At(7 * kOne));
    EXPECT_EQ(Runs(t), c.want);
  }
}

TEST_F(PDETextTest, RemovingAndSplitting) {
  struct {
    const char *name;
    V runs;
    QSUns32 flags;  // 0: split at index
    // The split cases leave count at 0 and do not use it.
    QSInt32 index, count;
    V want;
    // 0 means that the call must not raise.
    QSErrorCode error;
  } cases[] = {
      {"chars 1..3 of five", {"abcde"}, kPDETextChar, 1, 3, {"a@0", "e@2000"}, 0},
      {"chars 0..4: the run goes", {"abcde", "fg"}, kPDETextChar, 0, 5, {"fg@100000"}, 0},
      {"chars 0..1", {"abcde"}, kPDETextChar, 0, 2, {"cde@1000"}, 0},
      {"chars 3..4", {"abcde"}, kPDETextChar, 3, 2, {"abc@0"}, 0},
      {"across three runs", {"abcde", "fg", "hij"}, kPDETextChar, 3, 6, {"abc@0", "j@201000"}, 0},
      {"first two runs whole", {"abcde", "fg", "hij"}, kPDETextChar, 0, 7, {"hij@200000"}, 0},
      {"last two runs whole", {"abcde", "fg", "hij"}, kPDETextChar, 5, 5, {"abcde@0"}, 0},
      {"past the end", {"abcde"}, kPDETextChar, 3, 3, {"abcde@0"}, QSErrBadParm},
      {"count 0", {"abcde"}, kPDETextChar, 3, 0, {"abcde@0"}, 0},
      {"run 1", {"ab", "cd", "ef"}, kPDETextRun, 1, 1, {"ab@0", "ef@200000"}, 0},
      {"runs 1..2", {"ab", "cd", "ef"}, kPDETextRun, 1, 2, {"ab@0"}, 0},
      {"runs past the end: removed until then", {"ab", "cd", "ef"}, kPDETextRun, 1, 5, {"ab@0"}, QSErrBadParm},
      {"run 3 of 3", {"ab", "cd", "ef"}, kPDETextRun, 3, 0, {"ab@0", "cd@100000", "ef@200000"}, QSErrBadParm},
      {"split at 2", {"abcde"}, 0, 2, 0, {"ab@0", "cde@1000"}, 0},
      {"split at 0", {"abcde"}, 0, 0, 0, {"abcde@0"}, 0},
      {"split at a run's start", {"ab", "cd"}, 0, 2, 0, {"ab@0", "cd@100000"}, 0},
      {"split at -1", {"ab"}, 0, -1, 0, {"ab@0"}, QSErrBadParm},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PDEText t = Make(c.runs);
    EXPECT_EQ(Raised([&] {
                if (c.flags) {
                  PDETextRemove(t, c.flags, c.index, c.count);
                } else {
                  PDETextSplitRunAt(t, c.index);
                }
              }),
              c.error);
    // Compared after a raise too, since the two removals fail differently: characters past the end
    // leave the element whole, while runs are removed up to the point of failure. Across three
    // runs, characters 3 to 8 take "de", "fg" and "hi", and "j" starts at 200000 + 2 * 500 =
    // 201000.
    EXPECT_EQ(Runs(t), c.want);
  }
}

TEST_F(PDETextTest, Advances) {
  // No Widths array, so the advances must come from the metrics of the standard font: A and B are
  // 667 each, 1334 together.
  LymObj helvDict = LymDictNew(doc, 1, 2);
  LymDictPutValue(helvDict, A("Subtype"), LymNameNew(doc, 0, A("Type1")));
  LymDictPutValue(helvDict, A("BaseFont"), LymNameNew(doc, 0, A("Helvetica")));
  PDEFont helv = PDEFontCreateFromLymObj(&helvDict);
  held.push_back(helv);
  // Character spacing 1 follows every code, the last included: "abc" is 3 * 0.5 + 3 = 4.5. Word
  // spacing 2 is added for each space: "a b c" is 1.5 + 0.5 + 5 + 4 = 11.
  const PDETextState spacing = {kPDETextCharSpacingSet | kPDETextWordSpacingSet, kOne, 2 * kOne, 0};
  // A quarter turn at scale 12 with its origin at h = 5. In page space an advance along the line
  // comes out in v, and the origin plays no part because an advance is a distance, hence h = 0.
  const QSFixedMatrix rotated = {0, 12 * kOne, -12 * kOne, 0, 5 * kOne, 0};
  struct {
    const char *name;
    std::string codes;
    PDEFont font;
    const PDETextState *state;
    QSUns32 flags;
    QSInt32 index;
    QSFixedPoint want;
  } cases[] = {
      {"Helvetica AB", "AB", helv, nullptr, kPDETextRun, 0, {1334 * kOne / 1000, 0}},
      {"Helvetica AB in page space",
       "AB",
       helv,
       nullptr,
       kPDETextRun | kPDETextPageSpace,
       0,
       {0, 12 * 1334 * kOne / 1000}},
      {"one character", "AB", helv, nullptr, kPDETextChar, 1, {667 * kOne / 1000, 0}},
      {"char spacing per code", "abc", nullptr, &spacing, kPDETextRun, 0, {F(1.5 + 3), 0}},
      {"word spacing per space", "a b c", nullptr, &spacing, kPDETextRun, 0, {F(1.5 + 0.5 + 5 + 4), 0}},
      {"40,000 units", std::string(40, 'W'), nullptr, nullptr, kPDETextRun, 0, {40 * kOne, 0}},
      {"-40,000 units", std::string(40, '\1'), nullptr, nullptr, kPDETextRun, 0, {-40 * kOne, 0}},
      {"just under the fixed path's limit",
       std::string(32, 'W') + "a ",
       nullptr,
       nullptr,
       kPDETextRun,
       0,
       {32750 * 65536 / 1000, 0}},
  };
  // The long runs check sums beyond 32,767 units on both sides of zero. The last case stays just
  // below: 32 * 1000 + 500 + 250 = 32750 units. Its expected value, 32750 * 65536, still fits in a
  // 32-bit int before the division.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PDEText t = Make({});
    AddRun(t, kPDETextRun, 0, c.codes, (c.flags & kPDETextPageSpace) ? rotated : At(0), c.state, nullptr, c.font);
    // Neither value is an expected result, so both coordinates have to be written, the zero ones
    // too.
    QSFixedPoint p = {-1, -1};
    PDETextGetAdvanceWidth(t, c.flags, c.index, &p);
    // Compared exactly: the expected values are integer divisions that truncate, and the advance
    // has to match them to the last unit.
    EXPECT_EQ(p.h, c.want.h);
    EXPECT_EQ(p.v, c.want.v);
  }
  // A character's matrix is the run's moved to its origin.
  PDEText t = Make({});
  AddRun(t, kPDETextRun, 0, "AB", rotated, nullptr, nullptr, helv);
  QSFixedMatrix m;
  PDETextGetMatrix(t, kPDETextChar, 1, &m);
  EXPECT_EQ(m.h, 5 * kOne);
  // Character 1 starts after the 0.667 advance of "A", turned into v and scaled by 12. The
  // tolerance of 12 units allows an advance that is off by one unit before scaling.
  EXPECT_NEAR(m.v, 12 * 0.667 * kOne, 12);
}

TEST_F(PDETextTest, BoxesAndQuads) {
  PDEFont narrow = MakeFont(900, 500);
  PDEGraphicState gs;
  PDEDefaultGState(&gs, sizeof gs);
  held.push_back(gs.fillColor.space);  // the reference the default state hands over
  // Half of this width, 1, times the square root of 2 is the widening `w` below.
  gs.lineWidth = 2 * kOne;
  // The fourth field is the render mode. Of these four, modes 1 and 2 widen the box and 0 and 7 do
  // not.
  const PDETextState fill = {0, 0, 0, 0}, stroke = {kPDETextRenderModeSet, 0, 0, 1},
                     both = {kPDETextRenderModeSet, 0, 0, 2}, clip = {kPDETextRenderModeSet, 0, 0, 7};
  const double w = 1.41421;  // half the line width times the square root of 2
  struct {
    const char *name;
    PDEFont font;
    const PDETextState *state;
    bool withGState;
    QSUns32 flags;
    QSInt32 index;
    double left, bottom, right, top;  // em, run at (10, 20)
  } cases[] = {
      {"box right 1100: 0.1 past the advance", nullptr, nullptr, false, kPDETextRun, 0, 9.9, 19.8, 11.1, 20.9},
      {"box right 900: 0.9 past the advance", narrow, nullptr, false, kPDETextRun, 0, 9.9, 19.8, 11.9, 20.9},
      {"a character", nullptr, nullptr, false, kPDETextChar, 1, 10.4, 19.8, 11.1, 20.9},
      {"render mode 0", nullptr, &fill, true, kPDETextRun, 0, 9.9, 19.8, 11.1, 20.9},
      {"render mode 2 widens", nullptr, &both, true, kPDETextRun, 0, 9.9 - w, 19.8 - w, 11.1 + w, 20.9 + w},
      {"render mode 1 widens", nullptr, &stroke, true, kPDETextRun, 0, 9.9 - w, 19.8 - w, 11.1 + w, 20.9 + w},
      {"render mode 2 without a graphics state", nullptr, &both, false, kPDETextRun, 0, 9.9, 19.8, 11.1, 20.9},
      {"render mode 7", nullptr, &clip, true, kPDETextRun, 0, 9.9, 19.8, 11.1, 20.9},
  };
  // With the run at (10, 20) and an advance of 1, the left edge is 10 - 0.1 and the right edge 10
  // + 1 + 0.1. With the narrow font the whole 0.9 is added to the advance, giving 11.9. Character
  // 1 starts at 10.5, so its box begins at 10.4. Mode 2 without a graphics state has no line width
  // to widen by.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PDEText t = Make({});
    AddRun(t, kPDETextRun, 0, "ab", At(10 * kOne, 20 * kOne), c.state, c.withGState ? &gs : nullptr, c.font);
    QSFixedRect r;
    PDETextGetBBox(t, c.flags, c.index, &r);
    EXPECT_NEAR(r.left / 65536.0, c.left, 0.001);
    EXPECT_NEAR(r.bottom / 65536.0, c.bottom, 0.001);
    EXPECT_NEAR(r.right / 65536.0, c.right, 0.001);
    EXPECT_NEAR(r.top / 65536.0, c.top, 0.001);
  }
  // The stroke matrix scales the widening; a rotated run's box is normalised.
  PDEText t = Make({});
  // The quarter turn sends the font's vertical range, -0.2 to 0.9, to h from -0.9 to 0.2, and the
  // horizontal range, -0.1 to 1.1, to v. Left and right must therefore be put back in order.
  AddRun(t, kPDETextRun, 0, "ab", {0, kOne, -kOne, 0, 0, 0}, &both, &gs);
  // The negative vertical scale checks that the widening uses the size of the scale and not its
  // sign: every side still moves outward by 2 * w.
  const QSFixedMatrix twice = {2 * kOne, 0, 0, -2 * kOne, 0, 0};
  PDETextRunSetStrokeMatrix(t, 0, &twice);
  QSFixedRect r;
  PDETextGetBBox(t, kPDETextRun, 0, &r);
  EXPECT_NEAR(r.left / 65536.0, -0.9 - 2 * w, 0.001);
  EXPECT_NEAR(r.right / 65536.0, 0.2 + 2 * w, 0.001);
  EXPECT_NEAR(r.bottom / 65536.0, -0.1 - 2 * w, 0.001);
  EXPECT_NEAR(r.top / 65536.0, 1.1 + 2 * w, 0.001);

  // The run box is cached until the run changes; replacing codes keeps it.
  PDEText u = Make({"ab"});
  // This first call fills the cache with the box of "ab", whose right edge is 1.1.
  PDETextGetBBox(u, kPDETextRun, 0, &r);
  const QSFixed right = r.right;
  const unsigned char wide[] = {'W', 'W'};
  PDETextReplaceChars(u, kPDETextRun, 0, wide, 2);
  PDETextGetBBox(u, kPDETextRun, 0, &r);
  // Two 'W' advance 2.0, so a box computed afresh would end at 2.1. Equality shows that the cached
  // one was returned.
  EXPECT_EQ(r.right, right);
  PDETextRunSetMatrix(u, 0, &twice);
  PDETextGetBBox(u, kPDETextRun, 0, &r);
  // Setting the matrix drops the cached box, so the new codes count now: (2.0 + 0.1) at scale 2 is
  // 4.2.
  EXPECT_NEAR(r.right / 65536.0, 2 * 2.1, 0.001);
  // The element's box is the union of its runs'.
  PDEText two = Make({"ab", "cd"});
  PDEElementGetBBox(two, &r);
  EXPECT_NEAR(r.left / 65536.0, -0.1, 0.001);
  // The second run starts at 100 and advances 1, and the font box reaches 0.1 further.
  EXPECT_NEAR(r.right / 65536.0, 101.1, 0.001);

  struct {
    const char *name;
    QSUns32 flags;
    QSInt32 index;
    double left, right;  // top 20.9, bottom 19.8
  } quads[] = {
      {"run", kPDETextRun, 0, 10, 11},
      {"run with the font's edges", kPDETextRun | kPDETextFontBox, 0, 9.9, 11.1},
      {"second character", kPDETextChar, 1, 10.5, 11},
      {"second character with the font's edges", kPDETextChar | kPDETextFontBox, 1, 10.4, 11.1},
  };
  PDEText q = Make({});
  // Stroked with a line width of 2 on purpose: unlike the box, the quadrilateral is not widened.
  AddRun(q, kPDETextRun, 0, "ab", At(10 * kOne, 20 * kOne), &both, &gs);
  for (const auto &c : quads) {
    SCOPED_TRACE(c.name);
    QSFixedPoint p[4];
    PDETextGetQuad(q, c.flags, c.index, p);
    // Corner order: top left, top right, bottom left, bottom right. Top and bottom come from the
    // font box in each case; the font box flag affects the sides alone, moving them from the
    // origin and advance (10 and 11) to 9.9 and 11.1.
    const double want[4][2] = {{c.left, 20.9}, {c.right, 20.9}, {c.left, 19.8}, {c.right, 19.8}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(p[i].h / 65536.0, want[i][0], 0.001) << i;
      EXPECT_NEAR(p[i].v / 65536.0, want[i][1], 0.001) << i;
    }
  }
}

TEST_F(PDETextTest, RunAttributes) {
  PDEText t = Make({"abc", "de"});
  // Text state: all zero stores none.
  const PDETextState zeros = {7, 0, 0, 0}, some = {1, 0, 3 * kOne, 0};
  PDETextState got;
  PDETextRunSetTextState(t, 0, &some, sizeof some);
  // Character 1 belongs to run 0, so this reads back the state just set, through the other kind of
  // index.
  PDETextGetTextState(t, kPDETextChar, 1, &got, sizeof got);
  EXPECT_EQ(std::memcmp(&got, &some, sizeof got), 0) << "flags copied unchanged";
  // The flags of `zeros` are 7, yet with the other fields zero nothing is stored, and the flags
  // read back as 0 as well.
  PDETextRunSetTextState(t, 0, &zeros, sizeof zeros);
  // Filled with a pattern so that leftovers cannot pass for the zeros the getter must write.
  std::memset(&got, 0x55, sizeof got);
  PDETextGetTextState(t, kPDETextRun, 0, &got, sizeof got);
  const PDETextState none = {};
  EXPECT_EQ(std::memcmp(&got, &none, sizeof got), 0);
  // A short record: the rest is zero.
  PDETextRunSetTextState(t, 1, &some, 8);
  // The 8 bytes given cover the flags and character spacing. The word spacing of 3 lies beyond
  // them and must not be picked up.
  PDETextGetTextState(t, kPDETextRun, 1, &got, sizeof got);
  EXPECT_EQ(got.charSpacing, 0);
  EXPECT_EQ(got.wordSpacing, 0) << "past the given size";

  // Stroke matrix: the identity stores none and reads back as the identity.
  QSFixedMatrix m, id = {kOne, 0, 0, kOne, 0, 0}, scaled = {3 * kOne, 0, 0, 3 * kOne, 0, 0};
  PDETextRunSetStrokeMatrix(t, 0, &scaled);
  PDETextGetStrokeMatrix(t, kPDETextRun, 0, &m);
  EXPECT_TRUE(PDEMatrixEqual(&m, &scaled));
  // Replaces the scaled matrix set before, so reading the identity shows that the old one is gone.
  PDETextRunSetStrokeMatrix(t, 0, &id);
  PDETextGetStrokeMatrix(t, kPDETextRun, 0, &m);
  EXPECT_TRUE(PDEMatrixEqual(&m, &id));

  // The current font set again stays alive.
  PDEFont only = MakeFont(900, 300);
  // Takes the font off the list because the test releases that reference itself; TearDown would
  // otherwise release it a second time.
  held.pop_back();
  PDETextRunSetFont(t, 1, only);
  PDERelease(only);
  // The run's own reference is the one left.
  EXPECT_EQ(only->refCount, 1u);
  // The dangerous order would be to release the old font before acquiring the new one: both are
  // the same object here, and its count would fall to zero in between.
  PDETextRunSetFont(t, 1, only);
  EXPECT_EQ(only->refCount, 1u);
  EXPECT_EQ(PDEObjectValidate(only), kPDEFont);

  // Graphics state: copied out, the rest of the buffer zeroed.
  PDEGraphicState gs;
  PDEDefaultGState(&gs, sizeof gs);
  held.push_back(gs.fillColor.space);  // the reference the default state hands over
  gs.lineWidth = 5 * kOne;
  PDETextRunSetGState(t, 1, &gs, sizeof gs);
  // Eight bytes longer than the record and filled with 0xAA, so the last byte shows whether the
  // tail was cleared.
  std::vector<unsigned char> buf(sizeof gs + 8, 0xAA);
  // Character 4 is the second code of run 1, the run that was given the graphics state.
  PDETextGetGState(t, kPDETextChar, 4, buf.data(), (QSInt32)buf.size());
  EXPECT_EQ(reinterpret_cast<PDEGraphicState *>(buf.data())->lineWidth, 5 * kOne);
  EXPECT_EQ(buf.back(), 0);

  // Replacing codes.
  struct {
    const char *name;
    QSUns32 flags;
    QSInt32 index;
    std::string codes;
    V want;
  } replace[] = {
      {"by run, more than it has", kPDETextRun, 1, "XYZ", {"abc@0", "XY@100000"}},
      {"by character across runs", kPDETextChar, 2, "PQ", {"abP@0", "QY@100000"}},
      {"by character past the end", kPDETextChar, 3, "0123456", {"abP@0", "01@100000"}},
  };
  // The cases share one element and build on each other, so their order matters. Replacing never
  // changes a run's length or origin: from character 3 just two codes are left, and "23456" is
  // dropped.
  for (const auto &c : replace) {
    SCOPED_TRACE(c.name);
    PDETextReplaceChars(t, c.flags, c.index, reinterpret_cast<const unsigned char *>(c.codes.data()),
                        (QSInt32)c.codes.size());
    EXPECT_EQ(Runs(t), c.want);
  }
}

// Returns true to keep the enumeration going. It stores bare pointers without taking references,
// which is enough for comparing them while the element is alive.
QSBool QSCALL Collect(PDEObject resource, PDEObject, void *data) {
  static_cast<std::vector<PDEObject> *>(data)->push_back(resource);
  return true;
}

// Run 0 has a graphics state and the fixture's font, run 1 another font and no graphics state, so
// the resource list and the copies show what belongs to which run.
TEST_F(PDETextTest, CopiesAndResources) {
  PDEGraphicState gs;
  PDEDefaultGState(&gs, sizeof gs);
  held.push_back(gs.fillColor.space);  // the reference the default state hands over
  PDEText t = Make({});
  AddRun(t, kPDETextRun, 0, "ab", At(0), nullptr, &gs);
  PDEFont other = MakeFont(900, 400);
  AddRun(t, kPDETextRun, 1, "cd", At(kOne), nullptr, nullptr, other);
  PDEClip clip = PDEClipCreate();
  PDEElementSetClip(t, clip);
  // Gives up the creator's reference; the element keeps the clip alive for the comparisons below.
  PDERelease(clip);

  std::vector<PDEObject> found;
  EXPECT_TRUE(PDEElementEnumResources(t, Collect, &found));
  // The order matters: run by run, the fill space, the stroke space, then the font. Run 1 has no
  // graphics state and adds just its font.
  EXPECT_EQ(found, (std::vector<PDEObject>{gs.fillColor.space, gs.strokeColor.space, font, other}));

  struct {
    // Bit 0 leaves the graphics state out of the copy; bit 1 carries the clip over. Codes, origins
    // and fonts are copied whatever the flags.
    QSUns32 flags;
    bool gstate, clip;
  } cases[] = {{0, true, false}, {1, false, false}, {2, true, true}, {3, false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    PDEText copy = PDEElementCopy(t, c.flags);
    held.push_back(copy);
    EXPECT_EQ(Runs(copy), Runs(t));
    // Asking a run without a graphics state raises, which is how its absence shows in the copy.
    EXPECT_EQ(Raised([&] { PDETextGetGState(copy, kPDETextRun, 0, &gs, sizeof gs); }), c.gstate ? 0u : QSErrBadParm);
    EXPECT_EQ(PDEElementGetClip(copy) == clip, c.clip);
    EXPECT_EQ(PDETextGetFont(copy, kPDETextRun, 1), other);
  }
  // A copy edited leaves the original as it was.
  PDETextRemove(held.back(), kPDETextChar, 0, 3);
  // The removal took run 0 and the "c" of run 1 from the copy. Shared run data would show the loss
  // here as well.
  EXPECT_EQ(Runs(t), (V{"ab@0", "cd@1000"}));
}

}  // namespace
