// Hinting of real glyphs and of the parts that place stems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/fs_hint_priv.h"
#include "fs_charstring_util.h"
#include "fs_raster_util.h"
#include "fs_t1_client.h"
#include "fs_t1server_util.h"

namespace {

using namespace rastertest;

// One URW font at one size, its glyphs built as run images.
struct Sized {
  std::unique_ptr<URWFont> urw;
  std::unique_ptr<T1Sized> sized;
  Sized(const char *name, int size) : urw(LoadURW(name)) {
    if (!urw) return;
    sized = std::make_unique<T1Sized>(urw->font, &urw->client, size);
    EXPECT_EQ(sized->result, 0);
    sized->procs.GrowRunImage = GrowImage;
  }
  bool ok() const { return sized && sized->result == 0; }
  // The glyph's pixels, hinted or not.
  Pixels Glyph(const char *glyph, bool hinted = true) {
    QSInt32 g = FSGlyphNameFind(&urw->font.font->names, glyph, -1);
    EXPECT_GE(g, 0) << glyph;
    urw->src.requestedIndex = g;
    FSGlyphMetrics m{};
    QSFixed bbox[4] = {};
    FSGlyphRequest req{sized->buffers, &m, bbox, {0, 0}};
    Image img;
    const QSUns32 saved = sized->inst->flags;
    if (!hinted) sized->inst->flags &= ~(FSInstHintX | FSInstHintY);
    QSInt32 r = FSBuilderBitmap(sized->inst, &sized->procs, &urw->src, &req, nullptr, &img.im, &urw->client);
    if (r == FSBuildPending) r = FSBuilderResult(sized->inst);
    sized->inst->flags = saved;
    EXPECT_EQ(r, 0) << glyph;
    return PixelsOf(img);
  }
};

std::string Picture(const Pixels &px) {
  if (px.empty()) return "(empty)\n";
  int x0 = 1 << 30, x1 = -(1 << 30), y0 = 1 << 30, y1 = -(1 << 30);
  for (auto [x, y] : px) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  std::string s;
  for (int y = y1; y >= y0; --y) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4d ", y);
    s += buf;
    for (int x = x0; x <= x1; ++x) s += px.count({x, y}) ? '#' : '.';
    s += '\n';
  }
  return s;
}

// --- stems of small charstrings -------------------------------------------

// The moves and lines of a hinted outline, to 1/100 pixel.
struct Points {
  std::string text;
  void Add(char kind, const QSFixed *p) {
    char buf[48];
    // Hundredths; a value that rounds to 0 prints as 0, from either side.
    auto at = [](QSFixed v) { return std::round(v / 655.36) / 100 + 0.0; };
    std::snprintf(buf, sizeof buf, "%s%c%g,%g", text.empty() ? "" : " ", kind, at(p[0]), at(p[1]));
    text += buf;
  }
  static void Move(const QSFixed *p, void *d) { static_cast<Points *>(d)->Add('M', p); }
  static void Line(const QSFixed *p, void *d) { static_cast<Points *>(d)->Add('L', p); }
  static void Curve(const QSFixed *, const QSFixed *, const QSFixed *, const QSFixed *p, void *d) {
    static_cast<Points *>(d)->Add('C', p);
  }
};

// Builds a hinted outline of a Type 1 or Type 2 charstring.
QSInt32 HintedOutline(cstest::Font *f, const std::string &cs, std::string *drawn = nullptr, QSUns32 hint = FSReqHint) {
  FSCharstringSource src = f->Source(cs);
  FSGlyphRequest req{f->buffers, &f->metrics, f->bbox, {0, 0}};
  Points pts;
  FSBuildPathProcs pp{nullptr, Points::Move, Points::Line, Points::Curve, nullptr, nullptr, &pts};
  QSInt32 r = FSBuilderOutline(f->inst, &f->procs, &src, &req, &pp, hint, f);
  if (r == FSBuildPending) r = FSBuilderResult(f->inst);
  if (drawn) *drawn = pts.text;
  return r;
}

// A font of one bottom zone [-15, 0] and one top zone [500, 515] with the
// usual BlueScale and BlueShift; its instance at pixelsPer100 pixels per
// 100 units.
void ZonedFont(cstest::Font *f, int blueFuzz) {
  FSType1Master &m = f->hints->m[0];
  f->hints->h.zoneCount = 2;
  f->hints->h.bottomMask = 1;
  m.blueZones[0][0] = 0, m.blueZones[0][1] = -15 * 65536;
  m.blueZones[1][0] = 515 * 65536, m.blueZones[1][1] = 500 * 65536;
  m.blueFuzz = blueFuzz * 65536;
  m.blueScale = 2597;  // 0.039625
  m.blueShift = 7 * 65536;
}

TEST(Hinting, StemsLandOnWholePixels) {
  // At 0.1 pixel per unit; the outline's points go through the edge maps.
  const QSFixed tenth[6] = {6554, 0, 0, 6554, 0, 0}, hundredth[6] = {655, 0, 0, 655, 0, 0};
  struct Case {
    const char *what;
    int fuzz;
    const QSFixed *matrix;
    std::string cs;
    const char *draw;
  } cases[] = {
      // 1.4 pixels round to one: the centre goes to a pixel middle, the
      // edges to the pixel's sides.
      {"odd width", 0, tenth, "0 1000 hsbw 100 14 vstem 100 333 rmoveto 14 0 rlineto endchar", "M10,33.3 L11,33.3"},
      // 2.2 pixels round to two, centred on a pixel boundary.
      {"even width", 0, tenth, "0 1000 hsbw 100 22 vstem 100 333 rmoveto 22 0 rlineto endchar", "M10,33.3 L12,33.3"},
      // The side bearing moves the stem with the outline.
      {"side bearing", 0, tenth, "7 1000 hsbw 93 22 vstem 93 333 rmoveto 22 0 rlineto endchar", "M10,33.3 L12,33.3"},
      // Narrower than 4 units: ignored.
      {"narrow", 0, tenth, "0 1000 hsbw 100 3 vstem 100 333 rmoveto 3 0 rlineto endchar", "M10,33.3 L10.3,33.3"},
      // A bottom edge 1 unit above the bottom zone is held with BlueFuzz 1
      // and sits on the zone's flat edge; without fuzz it is placed freely.
      {"fuzz holds", 5, tenth, "0 1000 hsbw 5 40 hstem 0 5 rmoveto 0 40 rlineto endchar", "M0,0 L0,4"},
      {"no fuzz", 0, tenth, "0 1000 hsbw 5 40 hstem 0 5 rmoveto 0 40 rlineto endchar", "M0,1 L0,5"},
      // A round top in the top zone: suppressed at 10 pixels per em, where
      // it lands where the flat top does (the zone top, moved up to a
      // pixel boundary at this size); kept at 100, at least a pixel.
      {"flat top at 10", 0, hundredth, "0 1000 hsbw 400 100 hstem 0 400 rmoveto 0 100 rlineto endchar", "M0,5 L0,6"},
      {"round top at 10", 0, hundredth, "0 1000 hsbw 415 100 hstem 0 415 rmoveto 0 100 rlineto endchar", "M0,5 L0,6"},
      {"flat top at 100", 0, tenth, "0 1000 hsbw 400 100 hstem 0 400 rmoveto 0 100 rlineto endchar", "M0,40 L0,50"},
      {"round top at 100", 0, tenth, "0 1000 hsbw 415 100 hstem 0 415 rmoveto 0 100 rlineto endchar", "M0,42 L0,52"},
      // Ghost stems: one edge each, on a whole pixel.
      {"top ghost in zone", 0, tenth, "0 1000 hsbw 503 -20 hstem 0 503 rmoveto 10 0 rlineto endchar", "M0,50 L1,50"},
      {"bottom ghost free", 0, tenth, "0 1000 hsbw 354 -21 hstem 0 333 rmoveto 10 0 rlineto endchar", "M0,33 L1,33"},
      {"top ghost free", 0, tenth, "0 1000 hsbw 333 -20 hstem 0 333 rmoveto 10 0 rlineto endchar", "M0,33 L1,33"},
      // Hint replacement (OtherSubr 3 and subroutine 0): the stems that
      // follow replace the first one.
      {"replacement", 0, tenth,
       "0 1000 hsbw 105 14 vstem 105 333 rmoveto 14 0 rlineto 0 1 3 callothersubr pop callsubr -14 0 rlineto "
       "endchar",
       "M11,33.3 L12,33.3 L10.5,33.3"},
      // A stem triple keeps equal gaps.
      {"triple", 0, tenth, "0 1000 hsbw 100 14 133 14 166 14 #12 #1 100 333 rmoveto 33 0 rlineto 33 0 rlineto endchar",
       "M10,33.3 L14,33.3 L18,33.3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cstest::Font f;
    ZonedFont(&f, c.fuzz);
    f.SetSubrs({cstest::Asm("200 14 vstem return")});
    ASSERT_EQ(f.Make(c.matrix), 0);
    ASSERT_TRUE(f.inst->flags & FSInstHintY);
    std::string drawn;
    ASSERT_EQ(HintedOutline(&f, cstest::Asm(c.cs), &drawn), 0);
    EXPECT_EQ(drawn, c.draw);
  }
}

TEST(Hinting, StrokedFontsPlaceStemsByTheParityOfTheirStroke) {
  // At 0.1 pixel per unit. A stroked font's stems keep their character
  // width; their centres go to a pixel's middle or its boundary as the
  // stem's rounded width says, the other way round when the stroke rounds
  // to an odd number of pixels or to one pixel or less.
  const QSFixed tenth[6] = {6554, 0, 0, 6554, 0, 0};
  const std::string vstem = "0 1000 hsbw 100 14 vstem 100 333 rmoveto 14 0 rlineto endchar";
  // Held by the bottom zone: half a pixel higher where the stroke flips.
  const std::string hstem = "0 1000 hsbw 5 40 hstem 0 5 rmoveto 0 40 rlineto endchar";
  struct Case {
    const char *what;
    int paintType, stroke;
    const std::string &cs;
    const char *draw;
  } cases[] = {
      {"filled", 0, 0, vstem, "M10,33.3 L11,33.3"},
      {"stroke of 2 pixels", 2, 20, vstem, "M9.8,33.3 L11.2,33.3"},
      {"stroke of 4 pixels", 2, 40, vstem, "M9.8,33.3 L11.2,33.3"},
      {"stroke of 3 pixels", 2, 30, vstem, "M10.3,33.3 L11.7,33.3"},
      {"stroke of 1 pixel", 2, 10, vstem, "M10.3,33.3 L11.7,33.3"},
      {"stroke below a pixel", 2, 4, vstem, "M10.3,33.3 L11.7,33.3"},
      {"zone, filled", 0, 0, hstem, "M0,0 L0,4"},
      {"zone, stroke of 2 pixels", 2, 20, hstem, "M0,0 L0,4"},
      {"zone, stroke of 1 pixel", 2, 10, hstem, "M0,0.5 L0,4.5"},
      {"zone, stroke of 3 pixels", 2, 30, hstem, "M0,0.5 L0,4.5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cstest::Font f;
    ZonedFont(&f, 5);
    f.hints->h.paintType = (QSInt16)c.paintType;
    f.hints->h.strokeWidth = c.stroke * 65536;
    ASSERT_EQ(f.Make(tenth), 0);
    std::string drawn;
    ASSERT_EQ(HintedOutline(&f, cstest::Asm(c.cs), &drawn), 0);
    EXPECT_EQ(drawn, c.draw);
  }
}

TEST(Hinting, StemTablesAreBounded) {
  // Type 1: the 63rd stem of one axis overflows the edge list.
  auto stems = [](int n) {
    std::string cs = "0 1000 hsbw ";
    for (int i = 0; i < n; ++i) cs += std::to_string(i * 20) + " 10 hstem ";
    return cs + "0 0 rmoveto endchar";
  };
  {
    cstest::Font f;
    ASSERT_EQ(f.Make(), 0);
    cstest::Trace t;
    EXPECT_EQ(HintedOutline(&f, cstest::Asm(stems(62))), 0);
    EXPECT_EQ(HintedOutline(&f, cstest::Asm(stems(63))), FSBuildBad);
    // Unhinted, the same charstring draws.
    EXPECT_EQ(f.Outline(cstest::Asm(stems(63)), &t), 0);
  }
  // Type 2: more stems than the table keeps, and a mask as long as all of
  // them; the ones past the table are counted for the mask only.
  cstest::Font f(2);
  ASSERT_EQ(f.Make(), 0);
  std::string cs;
  // Each operator starts its running sum afresh.
  for (int op = 0; op < 5; ++op) {
    for (int i = 0; i < 20; ++i) cs += std::to_string(i ? 10 : 10 + 300 * op) + " 5 ";
    cs += "hstemhm ";
  }
  cs += "hintmask";
  for (int i = 0; i < 13; ++i) cs += " #255";
  cs += " 0 0 rmoveto 5 5 rlineto endchar";
  EXPECT_EQ(HintedOutline(&f, cstest::Asm(cs)), FSBuildBad);  // 100 stems of one axis overflow the list
  cs.replace(cs.find("#255"), 4, "#0");
  for (size_t at; (at = cs.find("#255")) != std::string::npos;) cs.replace(at, 4, "#0");
  EXPECT_EQ(HintedOutline(&f, cstest::Asm(cs)), 0);
}

TEST(Hinting, Type2MasksSelectAndReplaceStems) {
  const QSFixed tenth[6] = {6554, 0, 0, 6554, 0, 0};
  struct Case {
    const char *what, *cs, *draw;
  } cases[] = {
      // Without a mask every stem is locked before the first move.
      {"all", "105 14 vstem 105 333 rmoveto 14 0 rlineto endchar", "M11,33.3 L12,33.3"},
      {"masked off", "105 14 #23 hintmask #0 105 333 rmoveto 14 0 rlineto endchar", "M10.5,33.3 L11.9,33.3"},
      // A second mask replaces the first one's stems.
      {"replaced", "105 14 -100 14 #23 hintmask #128 105 333 rmoveto 14 hlineto hintmask #64 -14 hlineto endchar",
       "M11,33.3 L12,33.3 L10.2,33.3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cstest::Font f(2);
    ASSERT_EQ(f.Make(tenth), 0);
    std::string drawn;
    ASSERT_EQ(HintedOutline(&f, cstest::Asm(c.cs), &drawn), 0);
    EXPECT_EQ(drawn, c.draw);
  }
}

// A horizontal Type 1 flex from (0, 100) to (100, 100) whose bump dips by
// the given depth at x 50; the reference point (50, 100) is level with the
// end, and the flex height is 50 (half a pixel).
std::string Flex(int depth) {
  const int d = depth;
  return "0 1000 hsbw 0 100 rmoveto 0 1 callothersubr "
         "50 0 rmoveto 0 2 callothersubr -40 0 rmoveto 0 2 callothersubr 20 " +
         std::to_string(-d) +
         " rmoveto 0 2 callothersubr 20 0 rmoveto 0 2 callothersubr 20 0 rmoveto 0 2 callothersubr 20 " +
         std::to_string(d) +
         " rmoveto 0 2 callothersubr 10 0 rmoveto 0 2 callothersubr "
         "50 100 100 3 0 callothersubr pop pop setcurrentpoint 0 -20 rlineto endchar";
}

TEST(Hinting, FlexIsFlatBelowItsHeightAndOnThePixelGridAbove) {
  const QSFixed tenth[6] = {6554, 0, 0, 6554, 0, 0};
  // A slant: neither no turn nor a quarter turn.
  const QSFixed slanted[6] = {6554, 0, 2000, 6554, 0, 0};
  struct Case {
    const char *what;
    const QSFixed *matrix;
    int depth;
    QSUns32 hint;
    const char *draw;
  } cases[] = {
      // 0.3 pixel deep: a straight line to the end.
      {"shallow", tenth, 3, FSReqHint, "M0,10 L10,10 L10,8"},
      // Without hinting the two curves stand as written.
      {"shallow unhinted", tenth, 3, 0, "M0,10 C5,9.7 C10,10 L10,8"},
      // 1.4 pixels deep from a reference point on a pixel boundary: curved,
      // the join one whole pixel below it.
      {"deep", tenth, 14, FSReqHint, "M0,10 C5,9 C10,10 L10,8"},
      {"deep unhinted", tenth, 14, 0, "M0,10 C5,8.6 C10,10 L10,8"},
      // 2.6 pixels round to three.
      {"deeper", tenth, 26, FSReqHint, "M0,10 C5,7 C10,10 L10,8"},
      // Under a slant the hinted curves are drawn as they are.
      {"slanted", slanted, 3, FSReqHint, "M3.05,10 C7.96,9.7 C13.05,10 L12.44,8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cstest::Font f;
    ASSERT_EQ(f.Make(c.matrix), 0);
    std::string drawn;
    ASSERT_EQ(HintedOutline(&f, cstest::Asm(Flex(c.depth)), &drawn, c.hint), 0);
    EXPECT_EQ(drawn, c.draw);
  }
}

TEST(Hinting, Type2FlexIsHintedAsType1Flex) {
  // The flex of the Type 1 test above through each Type 2 escape: hflex
  // and flex1 take half a pixel as their height, flex its last operand.
  const QSFixed tenth[6] = {6554, 0, 0, 6554, 0, 0};
  auto hflex = [](int d) {
    return "0 100 rmoveto 10 20 " + std::to_string(-d) + " 20 20 20 10 #12 #34 0 -20 rlineto endchar";
  };
  auto flex = [](int d, int height) {
    return "0 100 rmoveto 10 0 20 " + std::to_string(-d) + " 20 0 20 0 20 " + std::to_string(d) + " 10 0 " +
           std::to_string(height) + " #12 #35 0 -20 rlineto endchar";
  };
  auto flex1 = [](int d) {
    return "0 100 rmoveto 10 0 20 " + std::to_string(-d) + " 20 0 20 0 20 " + std::to_string(d) +
           " 10 #12 #37 0 -20 rlineto endchar";
  };
  struct Case {
    std::string cs;
    QSUns32 hint;
    const char *draw;
  } cases[] = {
      {hflex(3), FSReqHint, "M0,10 L10,10 L10,8"},
      {hflex(3), 0, "M0,10 C5,9.7 C10,10 L10,8"},
      {hflex(14), FSReqHint, "M0,10 C5,9 C10,10 L10,8"},
      {hflex(26), FSReqHint, "M0,10 C5,7 C10,10 L10,8"},
      {flex(3, 50), FSReqHint, "M0,10 L10,10 L10,8"},
      {flex(14, 50), FSReqHint, "M0,10 C5,9 C10,10 L10,8"},
      // Below a height of two pixels a 1.4 pixel dip is drawn flat.
      {flex(14, 200), FSReqHint, "M0,10 L10,10 L10,8"},
      {flex1(14), FSReqHint, "M0,10 C5,9 C10,10 L10,8"},
      {flex1(3), FSReqHint, "M0,10 L10,10 L10,8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cs);
    cstest::Font f(2);
    ASSERT_EQ(f.Make(tenth), 0);
    std::string drawn;
    ASSERT_EQ(HintedOutline(&f, cstest::Asm(c.cs), &drawn, c.hint), 0);
    EXPECT_EQ(drawn, c.draw);
  }
}

// The rows a run-image build of a charstring lights.
std::set<int> LitRows(cstest::Font *f, const std::string &cs, QSUns32 keepFlags = ~0u) {
  f->procs.GrowRunImage = GrowImage;
  FSCharstringSource src = f->Source(cstest::Asm(cs));
  FSGlyphRequest req{f->buffers, &f->metrics, f->bbox, {0, 0}};
  Image img;
  const QSUns32 saved = f->inst->flags;
  f->inst->flags &= keepFlags;
  QSInt32 r = FSBuilderBitmap(f->inst, &f->procs, &src, &req, nullptr, &img.im, f);
  if (r == FSBuildPending) r = FSBuilderResult(f->inst);
  f->inst->flags = saved;
  EXPECT_EQ(r, 0);
  std::set<int> rows;
  for (auto [x, y] : PixelsOf(img)) rows.insert(y);
  return rows;
}

TEST(Hinting, StemsTooCloseMoveApartAtMediumSizes) {
  // Two bars a pixel tall, 0.2 pixel apart at 10 pixels per em: hinted
  // onto rows 3 and 4 they would merge; the upper one moves up a row.
  const QSFixed hundredth[6] = {655, 0, 0, 655, 0, 0};
  const std::string bars =
      "0 300 rmoveto 500 0 rlineto 0 100 rlineto -500 0 rlineto closepath "
      "0 20 rmoveto 500 0 rlineto 0 100 rlineto -500 0 rlineto closepath ";
  const std::string stems = "300 100 hstem 420 100 hstem ";
  cstest::Font f;
  f.SetSubrs({cstest::Asm(stems + "return")});
  ASSERT_EQ(f.Make(hundredth), 0);
  ASSERT_TRUE(f.inst->flags & FSInstMidSize);
  EXPECT_EQ(LitRows(&f, "0 1000 hsbw " + stems + bars + "endchar"), (std::set<int>{3, 5}));
  // Not at other sizes.
  EXPECT_EQ(LitRows(&f, "0 1000 hsbw " + stems + bars + "endchar", ~(QSUns32)FSInstMidSize), (std::set<int>{3, 4}));
  // A hint replacement after the move: the glyph is drawn again with no
  // stem moved, so both bars agree with the hints in force.
  const size_t second = bars.find("0 20 rmoveto");
  EXPECT_EQ(LitRows(&f, "0 1000 hsbw " + stems + bars.substr(0, second) + "0 1 3 callothersubr pop callsubr " +
                            bars.substr(second) + "endchar"),
            (std::set<int>{3, 4}));
  // An outline is never moved apart.
  std::string drawn;
  ASSERT_EQ(HintedOutline(&f, cstest::Asm("0 1000 hsbw " + stems + bars + "endchar"), &drawn), 0);
  EXPECT_EQ(drawn, "M0,3 L5,3 L5,4 L0,4 M0,4 L5,4 L5,5 L0,5");
}

// The pixels of a run-image build, with instance flags set and cleared.
Pixels RunPixels(cstest::Font *f, const std::string &cs, QSUns32 set = 0, QSUns32 clear = 0) {
  f->procs.GrowRunImage = GrowImage;
  FSCharstringSource src = f->Source(cstest::Asm(cs));
  FSGlyphRequest req{f->buffers, &f->metrics, f->bbox, {0, 0}};
  Image img;
  const QSUns32 saved = f->inst->flags;
  f->inst->flags = (f->inst->flags | set) & ~clear;
  QSInt32 r = FSBuilderBitmap(f->inst, &f->procs, &src, &req, nullptr, &img.im, f);
  if (r == FSBuildPending) r = FSBuilderResult(f->inst);
  f->inst->flags = saved;
  EXPECT_EQ(r, 0);
  return PixelsOf(img);
}

TEST(Hinting, RestartRunsAGlyphAgainWithGlobalAnalysis) {
  // The bars of the test above: hinted directly the upper one moves up a
  // row; placed together with the analysis they keep their rows.
  const QSFixed hundredth[6] = {655, 0, 0, 655, 0, 0};
  const std::string first = "0 300 rmoveto 500 0 rlineto 0 100 rlineto -500 0 rlineto closepath ";
  const std::string second = "0 20 rmoveto 500 0 rlineto 0 100 rlineto -500 0 rlineto closepath ";
  const std::string stems = "300 100 hstem 420 100 hstem ";
  const std::string plain = "0 1000 hsbw " + stems + first + second + "endchar";
  cstest::Font f;
  ASSERT_EQ(f.Make(hundredth), 0);
  const Pixels direct = RunPixels(&f, plain), global = RunPixels(&f, plain, FSInstGlobalHints);
  ASSERT_FALSE(global.empty());
  ASSERT_NE(direct, global);
  // OtherSubr 6 before or after drawing started: what was drawn is dropped
  // and the glyph drawn once, as the analysis places it.
  EXPECT_EQ(RunPixels(&f, "0 1000 hsbw " + stems + "0 6 callothersubr " + first + second + "endchar"), global);
  EXPECT_EQ(RunPixels(&f, "0 1000 hsbw " + stems + first + "0 6 callothersubr " + second + "endchar"), global);
  // The Type 2 escape.
  cstest::Font f2(2);
  ASSERT_EQ(f2.Make(hundredth), 0);
  const std::string t2 =
      "300 100 20 100 hstem 0 300 rmoveto 500 0 rlineto 0 100 rlineto -500 0 rlineto "
      "0 20 rmoveto #12 #38 500 0 rlineto 0 100 rlineto -500 0 rlineto endchar";
  EXPECT_EQ(RunPixels(&f2, t2), RunPixels(&f2, t2, FSInstGlobalHints));
  EXPECT_EQ(RunPixels(&f2, t2), global);
  // Unhinted, or when the glyph already runs the analysis, nothing restarts.
  EXPECT_EQ(RunPixels(&f, "0 1000 hsbw " + stems + first + "0 6 callothersubr " + second + "endchar", 0,
                      FSInstHintX | FSInstHintY),
            RunPixels(&f, plain, 0, FSInstHintX | FSInstHintY));
  // An outline cannot take back what it recorded: there the restart only
  // comes before the first segment.
  std::string before, after, directDrawn;
  ASSERT_EQ(HintedOutline(&f, cstest::Asm("0 1000 hsbw " + stems + "0 6 callothersubr " + first + second + "endchar"),
                          &before),
            0);
  ASSERT_EQ(HintedOutline(&f, cstest::Asm("0 1000 hsbw " + stems + first + "0 6 callothersubr " + second + "endchar"),
                          &after),
            0);
  ASSERT_EQ(HintedOutline(&f, cstest::Asm(plain), &directDrawn), 0);
  EXPECT_EQ(before, directDrawn);
  EXPECT_EQ(after, directDrawn);
}

// The gaps between the runs of row y.
std::vector<int> Gaps(const Pixels &px, int y) {
  std::vector<int> out;
  int last = -1000;
  for (int x = -50; x < 200; ++x) {
    if (!px.count({x, y})) continue;
    if (last > -1000 && x > last + 1) out.push_back(x - last - 1);
    last = x;
  }
  return out;
}

TEST(Hinting, CountersOfAnMAreAllEqual) {
  // Four stems 1.4 pixels wide with three counters of 2.4 pixels each,
  // starting 0.3 pixel into a pixel: placed one by one the counters come
  // out 2, 3, 3; counter control makes them all 2 or all 3.
  const QSFixed tenth[6] = {6554, 0, 0, 6554, 0, 0};
  // Stems 14 units wide at the given x and the bars that draw them.
  auto glyph = [](std::vector<int> xs, std::string *stems) {
    std::string bars;
    int at[2] = {0, 0};
    for (int x : xs) {
      *stems += std::to_string(x) + " 14 vstem ";
      bars += std::to_string(x - at[0]) + " " + std::to_string(-at[1]) +
              " rmoveto 14 0 rlineto 0 300 rlineto -14 0 rlineto closepath ";
      at[0] = x, at[1] = 300;
    }
    return bars;
  };
  std::string stems, wideStems;
  const std::string bars = glyph({103, 141, 179, 217}, &stems);
  // The last counter a pixel wider: more than 0.6 pixel apart, never
  // forced equal.
  const std::string wideBars = glyph({103, 141, 179, 227}, &wideStems);
  const std::string declared = "0 1 103 14 24 14 24 14 38 -14 10 13 callothersubr ";
  struct Case {
    const char *what;
    int languageGroup;
    std::string cs;
    std::vector<int> gaps;
  } cases[] = {
      {"one by one", 0, "0 1000 hsbw " + stems + bars + "endchar", {2, 3, 3}},
      {"global analysis", 1, "0 1000 hsbw " + stems + bars + "endchar", {3, 3, 3}},
      {"declared group", 1, "0 1000 hsbw " + declared + stems + bars + "endchar", {3, 3, 3}},
      // Counter hints without global analysis are not used.
      {"declared, direct", 0, "0 1000 hsbw " + declared + stems + bars + "endchar", {2, 3, 3}},
      {"one wider, one by one", 0, "0 1000 hsbw " + wideStems + wideBars + "endchar", {2, 3, 4}},
      {"one wider", 1, "0 1000 hsbw " + wideStems + wideBars + "endchar", {3, 3, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cstest::Font f;
    f.hints->h.languageGroup = (QSInt16)c.languageGroup;
    ASSERT_EQ(f.Make(tenth), 0);
    f.procs.GrowRunImage = GrowImage;
    FSCharstringSource src = f.Source(cstest::Asm(c.cs));
    FSGlyphRequest req{f.buffers, &f.metrics, f.bbox, {0, 0}};
    Image img;
    QSInt32 r = FSBuilderBitmap(f.inst, &f.procs, &src, &req, nullptr, &img.im, &f);
    if (r == FSBuildPending) r = FSBuilderResult(f.inst);
    ASSERT_EQ(r, 0);
    Pixels px = PixelsOf(img);
    EXPECT_EQ(Gaps(px, 10), c.gaps) << Picture(px);
  }
}

TEST(Hinting, CentreRoundAndHalfWidth) {
  cstest::Font f;
  ASSERT_EQ(f.Make(), 0);
  const FSBuilderInstance &inst = *f.inst;
  struct Case {
    double width, centre, rounded;
  } cases[] = {{1.4, 10.7, 10.5}, {2.2, 11.1, 11.0}, {0.3, 4.9, 4.5},
               {3.0, 7.2, 7.5},   {2.6, 7.4, 7.5},   {0.6, -3.2, -3.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(FSStemCentreRound(&inst, 0, FSNoGhost, Fx(c.width), Fx(c.centre), 0, 0, 0x10000), Fx(c.rounded));
  }
}

// --- URW glyphs ----------------------------------------------------------------

// The x extent of a glyph's outline as the Type 1 server draws it.
struct Extent {
  QSFixed minX = INT32_MAX, maxX = INT32_MIN;
  static void QSCALL See(void *c, const QSFixed *p) {
    auto *e = static_cast<Extent *>(c);
    e->minX = std::min(e->minX, p[0]);
    e->maxX = std::max(e->maxX, p[0]);
  }
  static void QSCALL Curve(void *c, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
    See(c, p1), See(c, p2), See(c, p3);
  }
  static void QSCALL Nothing(void *) {}
};

class HintedByTheServer : public fontdirtest::FontsFolderTest {};

// The server builds its instances with the transform information whose
// axis values thin every hinted stem by an eighth of a pixel. The stem of
// l is its whole outline across: 84 units, snapped to the font's 83.
TEST_F(HintedByTheServer, StemsComeAnEighthOfAPixelUnderWholePixels) {
  fontdirtest::T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  const FSPathProcs procs{Extent::Nothing, Extent::See, Extent::See, Extent::Curve, Extent::Nothing};
  struct Case {
    int ppem;
    double width;  // pixels
  } cases[] = {{25, 1.875}, {100, 7.875}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ppem);
    const QSFixed matrix[6] = {c.ppem << 16, 0, 0, -(c.ppem << 16), 0, 0};
    QSFixed dx = 0, dy = 0;
    FSShowRec rec = fontdirtest::ShowRec(id, matrix, &dx, &dy);
    Extent e;
    const unsigned char l = 'l';
    ASSERT_EQ(FScharpathforall(&l, &procs, &e, &rec), 1);
    EXPECT_NEAR(e.maxX - e.minX, c.width * 65536, 2);  // edges mapped back and forth: a unit or two apart
  }
}

const char *const kUprightFonts[] = {"NimbusSans-Regular.t1",
                                     "NimbusSans-Bold.t1",
                                     "NimbusSansNarrow-Regular.t1",
                                     "NimbusSansNarrow-Bold.t1",
                                     "NimbusRoman-Regular.t1",
                                     "NimbusRoman-Bold.t1",
                                     "C059-Roman.t1",
                                     "C059-Bold.t1",
                                     "P052-Roman.t1",
                                     "P052-Bold.t1",
                                     "URWBookman-Light.t1",
                                     "URWBookman-Demi.t1",
                                     "URWGothic-Book.t1",
                                     "URWGothic-Demi.t1"};

// The widths of the runs of one row.
std::vector<int> RowRuns(const Pixels &px, int y) {
  std::vector<int> out;
  int run = 0;
  for (int x = -50; x < 200; ++x) {
    if (px.count({x, y})) {
      ++run;
    } else if (run) {
      out.push_back(run);
      run = 0;
    }
  }
  return out;
}

int Lowest(const Pixels &px) {
  int y = 1 << 30;
  for (auto p : px) y = std::min(y, p.second);
  return y;
}
int Highest(const Pixels &px) {
  int y = -(1 << 30);
  for (auto p : px) y = std::max(y, p.second);
  return y;
}

// The vertical stems of n, m, h and l share one pixel width: rows 2 and 3
// cross only those stems.
void ExpectOneStemWidth(Sized &f) {
  std::map<int, std::string> widths;
  std::string pictures;
  for (const char *g : {"n", "m", "h", "l"}) {
    Pixels px = f.Glyph(g);
    pictures += std::string(g) + "\n" + Picture(px);
    for (int y : {2, 3})
      for (int w : RowRuns(px, y)) widths[w] += g;
  }
  EXPECT_EQ(widths.size(), 1u) << pictures;
}

TEST(HintedURW, StemsOfNMHLShareOneWidthAt12) {
  for (const char *name : kUprightFonts) {
    SCOPED_TRACE(name);
    Sized f(name, 12);
    ASSERT_TRUE(f.ok());
    ExpectOneStemWidth(f);
  }
}

TEST(HintedURW, GlobalAnalysisBuildsEveryGlyph) {
  // The stems of every glyph collected and placed together first, as for
  // fonts of LanguageGroup 1: every glyph builds, and the vertical stems
  // of n, m, h and l still share one width.
  for (const char *name : {"NimbusSans-Regular.t1", "NimbusRoman-Bold.t1", "URWBookman-LightItalic.t1"}) {
    for (int size : {10, 12, 17, 40}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
      Sized f(name, size);
      ASSERT_TRUE(f.ok());
      f.sized->inst->flags |= FSInstGlobalHints;
      for (QSInt32 g = 0; g < f.urw->font.font->glyphCount; ++g) {
        f.urw->src.requestedIndex = g;
        FSGlyphMetrics m{};
        QSFixed bbox[4] = {};
        FSGlyphRequest req{f.sized->buffers, &m, bbox, {0, 0}};
        Image img;
        QSInt32 r =
            FSBuilderBitmap(f.sized->inst, &f.sized->procs, &f.urw->src, &req, nullptr, &img.im, &f.urw->client);
        if (r == FSBuildPending) r = FSBuilderResult(f.sized->inst);
        ASSERT_EQ(r, 0) << "glyph " << g;
      }
      if (size != 12 || std::string(name).find("Italic") != std::string::npos) continue;
      ExpectOneStemWidth(f);
    }
  }
}

TEST(HintedURW, ZonesHoldBaselineAndXHeightAndOvershootFollowsTheSize) {
  for (const char *name : kUprightFonts) {
    SCOPED_TRACE(name);
    for (int size : {10, 11, 12, 13, 14, 100}) {
      SCOPED_TRACE(size);
      Sized f(name, size);
      ASSERT_TRUE(f.ok());
      // z has a flat top at the x-height (some faces raise the serifs of x).
      Pixels x = f.Glyph("x"), z = f.Glyph("z"), o = f.Glyph("o"), H = f.Glyph("H");
      // Flat bottoms on the baseline.
      EXPECT_EQ(Lowest(x), 0) << Picture(x);
      EXPECT_EQ(Lowest(z), 0) << Picture(z);
      EXPECT_EQ(Lowest(H), 0) << Picture(H);
      // Some faces have no x-height zone (their round and flat tops are
      // hinted apart).
      const FSBuilderInstance &inst = *f.sized->inst;
      bool xZone = false;
      for (QSInt32 i = 0; i < inst.zoneCount; ++i)
        xZone |=
            !((inst.bottomMask >> i) & 1) && inst.zones[i].bottom > 400 * 65536 && inst.zones[i].bottom < 600 * 65536;
      if (size < 20) {
        // Overshoot suppressed: the round letter lines up with the flat ones.
        EXPECT_EQ(Lowest(o), 0) << Picture(o);
        if (xZone) {
          EXPECT_EQ(Highest(o), Highest(z)) << Picture(o) << Picture(z);
        }
      } else {
        EXPECT_LT(Lowest(o), 0);
        if (xZone) {
          EXPECT_GT(Highest(o), Highest(z));
        }
      }
    }
  }
}

// Stem placements are kept by instance: an instance set up again (at
// another size, possibly in the same memory) never gets the placements of
// the one before, and a kept placement equals a fresh one.
TEST(HintedURW, KeptStemPlacementsBelongToTheirInstance) {
  const FSStem stems[] = {
      {0, 80 << 16, FSNoGhost},           {-12 << 16, 0, FSNoGhost}, {520 << 16, 540 << 16, FSNoGhost},
      {700 << 16, 700 << 16, FSTopGhost}, {0, 0, FSBottomGhost},     {100 << 16, 188 << 16, FSNoGhost}};
  std::map<int, std::vector<QSFixed>> bySize;
  for (int size : {12, 20, 12, 9}) {
    SCOPED_TRACE(size);
    Sized f("NimbusSans-Regular.t1", size);
    ASSERT_TRUE(f.ok());
    FSHints h;
    h.Start(f.sized->inst, true);
    std::vector<QSFixed> got;
    for (int ax : {0, 1})
      for (const FSStem &s : stems)
        for (int twice = 0; twice < 2; ++twice) {
          const FSStemPlace kept = h.Place(ax, s), fresh = h.PlaceNew(ax, s, true);
          EXPECT_EQ(kept.low, fresh.low);
          EXPECT_EQ(kept.high, fresh.high);
          EXPECT_EQ(kept.locked, fresh.locked);
          EXPECT_EQ(kept.devCentre, fresh.devCentre);
          EXPECT_EQ(kept.devWidth, fresh.devWidth);
          if (twice) {
            got.insert(got.end(), {kept.low, kept.high, kept.devCentre, kept.devWidth});
          }
        }
    if (bySize.count(size)) {
      EXPECT_EQ(got, bySize[size]);
    }
    bySize[size] = got;
  }
  EXPECT_NE(bySize[12], bySize[20]);
}

// The map answers from the interval it last looked up as it does afresh,
// up to the ends of the 32-bit range, where images that would not fit are
// held at the ends.
TEST(HintMap, KeptIntervalAnswersAsAFreshLookup) {
  Sized f("NimbusSans-Regular.t1", 12);
  ASSERT_TRUE(f.ok());
  // Two stems moved far apart: one a quarter of the range down, one up.
  auto make = [&](FSHints &h) {
    h.Start(f.sized->inst, true);
    h.Insert(1, 0, 100 << 16, -0x40000000, -0x40000000 + (100 << 16), false, false);
    h.Insert(1, 1000 << 16, 1100 << 16, 0x40000000, 0x40000000 + (100 << 16), false, false);
  };
  const QSFixed values[] = {INT32_MIN, INT32_MIN + 1, -0x40000001, -(5 << 16), 0,          50 << 16,  100 << 16,
                            500 << 16, 1000 << 16,    1100 << 16,  0x3FFFFFFF, 0x7FFFFFFE, 0x7FFFFFFF};
  for (QSFixed warm : values)
    for (QSFixed v : values) {
      FSHints kept, fresh;
      make(kept);
      make(fresh);
      kept.MapAxis(1, warm);
      EXPECT_EQ(kept.MapAxis(1, v), fresh.MapAxis(1, v)) << warm << " then " << v;
    }
  FSHints h;
  make(h);
  EXPECT_EQ(h.MapAxis(1, -(10 << 16)), -0x40000000 - (10 << 16));
  EXPECT_EQ(h.MapAxis(1, INT32_MIN), INT32_MIN);
  EXPECT_EQ(h.MapAxis(1, 1200 << 16), 0x40000000 + (200 << 16));
  EXPECT_EQ(h.MapAxis(1, 0x7FFFFFFE), INT32_MAX);
}

}  // namespace
