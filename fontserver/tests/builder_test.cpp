// The glyph builder on small charstrings assembled here: the status
// protocol, the interpreter's limits and operators, accented characters,
// orientation, outline memory, curve flattening and instance set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builder/fs_builder_priv.h"
#include "fs_builder_util.h"
#include "fs_charstring_util.h"

namespace {

using namespace cstest;

TEST(GlyphBuilder, StatusProtocolCollectsEachResultOnce) {
  Font f;
  ASSERT_EQ(f.Make(), 0);
  // The charstring sets a side bearing of 0 and a width of 500, then draws one line. It is valid,
  // so a refusal below can only come from the state of the instance.
  FSCharstringSource src = f.Source(Asm("0 500 hsbw 10 0 rlineto endchar"));
  FSGlyphRequest req{f.buffers, &f.metrics, f.bbox, {0, 0}};
  Trace t;
  FSBuildPathProcs pp = t.Procs();
  EXPECT_EQ(FSBuilderOutline(f.inst, &f.procs, &src, &req, &pp, 0, &f), FSBuildPending);
  // Not collected: the next build and disposal are refused, the state kept.
  EXPECT_EQ(FSBuilderOutline(f.inst, &f.procs, &src, &req, &pp, 0, &f), FSBuildWrongState);
  EXPECT_EQ(FSBuilderMetrics(f.inst, &f.procs, &src, &req, &f), FSBuildWrongState);
  EXPECT_EQ(FSBuilderDisposeInstance(f.inst, &f.procs, &f), FSBuildPending);
  // While a result waits to be collected, the state field holds that result, here the 0 of a good
  // build. The refused calls must not have overwritten it.
  EXPECT_EQ(f.inst->state, 0);
  // The first call hands out the result and makes the instance ready. The second finds nothing to
  // collect and answers FSBuildReady.
  EXPECT_EQ(FSBuilderResult(f.inst), 0);
  EXPECT_EQ(FSBuilderResult(f.inst), FSBuildReady);
  EXPECT_EQ(FSBuilderStatus(f.inst), FSBuildReady);
  EXPECT_EQ(FSBuilderResetState(f.inst), FSBuildReady);
  // An error leaves the instance ready at once.
  FSCharstringSource bad = f.Source(Asm("0 500 hsbw #0"));
  EXPECT_EQ(FSBuilderOutline(f.inst, &f.procs, &bad, &req, &pp, 0, &f), FSBuildBad);
  // There is no result to collect after a failed build: the error was the answer itself, so a
  // caller must not wait for a pending state.
  EXPECT_EQ(f.inst->state, FSBuildReady);
  EXPECT_EQ(FSBuilderOutline(nullptr, &f.procs, &src, &req, &pp, 0, &f), FSBuildBad);
  EXPECT_EQ(FSBuilderDisposeInstance(nullptr, &f.procs, &f), FSBuildBad);
  FSBuilderProcs procs;
  EXPECT_EQ(FSBuilderProcsInit(&procs), 0);
  EXPECT_EQ(procs.number, 103);
  EXPECT_EQ(procs.SupportsMode(1), 1);
  EXPECT_EQ(procs.SupportsMode(0), 0);
}

TEST(GlyphBuilder, DrawsType1Operators) {
  Font f;
  f.SetSubrs({Asm("5 0 rlineto return")});
  ASSERT_EQ(f.Make(), 0);
  // The text shows begin, moves, lines, curves, close and end as B, M, L, C, Z and E, with
  // absolute points. The curve 1 2 3 4 5 6 becomes 1,2 then 4,6 then 9,12. Paths without closepath
  // still end in Z, and those without a move start at the side bearing. Operators take the topmost
  // operands: 1 2 3 3 1 roll leaves 3 1 2, so the line goes to 1,2.
  struct Case {
    const char *cs, *want;
  } cases[] = {
      {"20 500 hsbw 0 10 rmoveto 30 hlineto 5 vlineto closepath endchar", "B M20,10 L50,10 L50,15 Z E"},
      {"0 500 hsbw 0 callsubr endchar", "B M0,0 L5,0 Z E"},
      {"0 500 hsbw 1 2 3 4 5 6 rrcurveto endchar", "B M0,0 C1,2 4,6 9,12 Z E"},
      {"0 500 hsbw 10 20 30 40 vhcurveto endchar", "B M0,0 C0,10 20,40 60,40 Z E"},
      // A 255-number beyond 32000 divided as an integer.
      {"0 500 hsbw 40000 100 div 0 rlineto endchar", "B M0,0 L400,0 Z E"},
      // An unknown OtherSubr hands its operands back in order.
      {"0 500 hsbw 10 20 2 99 callothersubr pop pop rlineto endchar", "B M0,0 L10,20 Z E"},
      {"0 500 hsbw 7 0 put 0 get 0 rlineto endchar", "B M0,0 L7,0 Z E"},
      {"0 500 hsbw 1 2 3 3 1 roll rlineto endchar", "B M0,0 L1,2 Z E"},
      {"0 500 hsbw 9 4 sqrt rlineto endchar", "B M0,0 L9,2 Z E"},
      {"0 500 hsbw 5 6 1 index rlineto endchar", "B M0,0 L6,5 Z E"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cs);
    EXPECT_EQ(f.Draw(Asm(c.cs)), c.want);
  }
}

TEST(GlyphBuilder, RefusesMalformedCharstrings) {
  Font f;
  std::vector<std::string> subrs;
  // Routine i calls routine i + 1, so the number a charstring starts with sets the depth: from 2
  // the chain runs through routine 12, which is 11 nested calls, and from 1 it is 12.
  for (int i = 0; i < 12; ++i) subrs.push_back(Asm(std::to_string(i + 1) + " callsubr return"));
  // This is routine 12, which ends the chain. The indices run from 0 to 12, so a call of 13 or of
  // -1 lies outside the table.
  subrs.push_back(Asm("return"));
  f.SetSubrs(subrs);
  ASSERT_EQ(f.Make(), 0);
  std::string push43, push44;
  // hsbw has taken its own operands off the stack, so these 43 values fill it exactly and the one
  // added to push44 overflows it.
  for (int i = 0; i < 43; ++i) push43 += "1 ";
  push44 = push43 + "1 ";
  struct Case {
    std::string cs;
    QSInt32 want;
  } cases[] = {
      {"0 500 hsbw " + push43 + "endchar", 0},
      {"0 500 hsbw " + push44 + "endchar", FSBuildBad},
      {"0 500 hsbw 2 callsubr endchar", 0},           // 11 calls deep
      {"0 500 hsbw 1 callsubr endchar", FSBuildBad},  // the 12th call
      {"0 500 hsbw 13 callsubr endchar", FSBuildBad},
      {"0 500 hsbw -1 callsubr endchar", FSBuildBad},
      {"0 500 hsbw #0", FSBuildBad},
      {"0 500 hsbw #2", FSBuildBad},
      {"0 500 hsbw #12 #99", FSBuildBad},
      {"0 500 hsbw pop endchar", FSBuildBad},
      {"0 500 hsbw 1 2 3 3 0 callothersubr endchar", FSBuildBad},  // flex end without points
      {"0 500 hsbw 1 2 2 3 callothersubr endchar", FSBuildBad},
      {"0 500 hsbw 1 2 3 4 5 6 7 8 9 10 11 11 99 callothersubr endchar", FSBuildBad},
      {"0 500 hsbw 1 40 put endchar", FSBuildBad},
      {"0 500 hsbw 5 -1 index endchar", 0},
      {"0 500 hsbw 9 index endchar", FSBuildBad},
      {"0 500 hsbw rlineto endchar", FSBuildBad},
      {"0 500 hsbw 10 0 rlineto", FSBuildBad},  // runs off its end
      {"0 500 hsbw #255 #1", FSBuildBad},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cs);
    // Starts at 0 because Draw reports the build's result through this pointer, while the text it
    // returns is not needed here.
    QSInt32 r = 0;
    f.Draw(Asm(c.cs), &r);
    EXPECT_EQ(r, c.want);
  }
}

TEST(GlyphBuilder, Type2WidthsStacksAndMasks) {
  Font f(2);
  // A width given in the charstring is added to the nominal 600: 7 gives 607 and -100 gives 500. A
  // charstring that gives none takes the default width of 500.
  f.hints->m[0].nominalWidthX = 600 << 16;
  f.hints->m[0].defaultWidthX = 500 << 16;
  ASSERT_EQ(f.Make(), 0);
  // Forty-eight operands are the most the stack takes here. One more zero makes the charstring
  // bad.
  std::string push48;
  std::string lines24 = "B M0,0";
  for (int i = 0; i < 48; ++i) push48 += "0 ";
  // One rlineto draws a line for each pair of operands, so 48 zeros give 24 lines that stay at the
  // origin.
  for (int i = 0; i < 24; ++i) lines24 += " L0,0";
  lines24 += " Z E";
  struct Case {
    std::string cs;
    QSInt32 result;
    // In whole units, while the metrics hold 16.16 fixed point, hence the division by 65536 below.
    // In the mask case hstemhm declares two stems and the operands before hintmask a third, and
    // three stems need one mask byte.
    double width;
    const char *draw;
  } cases[] = {
      {"10 20 rmoveto 5 0 rlineto endchar", 0, 500, "B M10,20 L15,20 Z E"},
      {"-100 10 20 rmoveto 5 0 rlineto endchar", 0, 500, "B M10,20 L15,20 Z E"},
      {"7 0 10 hstem 0 10 rmoveto 5 hlineto endchar", 0, 607, "B M0,10 L5,10 Z E"},
      // Stems without a mask, then a mask of one byte.
      {"0 10 20 10 hstemhm 0 5 hintmask #255 0 0 rmoveto 5 hlineto endchar", 0, 500, "B M0,0 L5,0 Z E"},
      {push48 + "rlineto endchar", 0, 500, lines24.c_str()},
      {push48 + "0 rlineto endchar", FSBuildBad, 0, ""},
      {"0 0 10 10 hstemhm 0 hintmask", FSBuildBad, 0, ""},  // the mask runs off the end
      {"0 0 rmoveto 10 0 0 10 -10 0 0 -10 0 1 2 3 0 flex endchar", 0, 500, "B M0,0 C10,0 10,10 0,10 C0,0 0,1 2,4 Z E"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cs);
    Trace t;
    FSGlyphMetrics m{};
    QSInt32 r = f.Outline(Asm(c.cs), &t, &m);
    EXPECT_EQ(r, c.result);
    // Width and drawing are compared for good builds alone. The refused cases carry placeholders
    // in those columns.
    if (r == 0) {
      EXPECT_EQ(m.widthX / 65536.0, c.width);
      EXPECT_EQ(t.Text(), c.draw);
    }
  }
}

TEST(GlyphBuilder, AccentedCharacterAnswersOneThenBuildsBothParts) {
  Font f;
  ASSERT_EQ(f.Make(), 0);
  f.components[65] = Asm("10 650 hsbw 0 0 rmoveto 100 0 rlineto endchar");  // base "A"
  f.components[194] = Asm("20 300 hsbw 0 0 rmoveto 0 50 rlineto endchar");  // acute
  // The operands are the accent's side bearing 20, its origin 150,700 and the codes of base and
  // accent. The composite's own side bearing is 10.
  std::string seac = Asm("10 600 hsbw 20 150 700 65 194 seac");
  // The interpreter alone answers 1 with the offset and both codes.
  FSCharstringSource src = f.Source(seac);
  FSGlyphRequest req{f.buffers, &f.metrics, f.bbox, {0, 0}};
  QSUns32 opts = FSReqOutline;
  // The interpreter is called directly here, without FSBuilderOutline around it, so the transform
  // has to be set up from the instance's matrix first.
  FSTransformSetup(f.inst->matrix);
  EXPECT_EQ(FSInterpretCharstring(f.inst, &f.procs, &f, &src, &req, nullptr, &opts), 1);
  EXPECT_TRUE(opts & FSReqUsedSeac);
  // For this answer the box serves as a record: offset x, offset y, base code, accent code. The x
  // offset is 150 - 20 + 10 = 140, and the accent's own side bearing of 20 then puts its first
  // point at 160.
  EXPECT_EQ(f.bbox[0], (150 - 20 + 10) << 16);
  EXPECT_EQ(f.bbox[1], 700 << 16);
  EXPECT_EQ(f.bbox[2], 65);
  EXPECT_EQ(f.bbox[3], 194);
  // The outline request: accent first, shifted, then the base.
  EXPECT_EQ(f.Draw(seac), "B M160,700 L160,750 Z E M10,0 L110,0 Z E");
  EXPECT_EQ(f.bbox[0], 10 << 16);
  // The upper edges of the box lie one 65536th of a unit beyond the largest coordinate, so the top
  // point at 750 is inside it.
  EXPECT_EQ(f.bbox[3], (750 << 16) + 1);
  EXPECT_EQ(f.metrics.widthX, 600 << 16);  // the composite's width, not the base's
  // Components are not accented again; a missing one has no data.
  f.components[194] = seac;
  EXPECT_EQ(f.Draw(seac), "error -1");
  f.components.erase(194);
  EXPECT_EQ(f.Draw(seac), "error -11");
}

TEST(GlyphBuilder, MetricsStopAtTheSideBearingAndOverridesAreBounded) {
  Font f;
  ASSERT_EQ(f.Make(), 0);
  // The byte after hsbw would make an outline build fail. The metrics call succeeds on it because
  // it stops once side bearing and width are known.
  FSCharstringSource src = f.Source(Asm("30 500 hsbw #0"));
  FSGlyphMetrics m{};
  m.overrideMode = 1;
  // A width of 7000 is refused as an override by the outline call further down. It does no harm
  // here, as the override is dropped.
  m.widthX = 7000 << 16;
  FSGlyphRequest req{f.buffers, &m, f.bbox, {0, 0}};
  EXPECT_EQ(FSBuilderMetrics(f.inst, &f.procs, &src, &req, &f), FSBuildPending);
  EXPECT_EQ(FSBuilderResult(f.inst), 0);
  EXPECT_EQ(m.sbX, 30 << 16);
  EXPECT_EQ(m.widthX, 500 << 16);  // the metrics call clears the override
  EXPECT_EQ(m.devWidth[0], 500 << 16);
  EXPECT_EQ(f.buffers[4].size, 0);  // edge lists untouched
  struct Case {
    // Modes 1 and 2 use the width given and are refused beyond their bounds, 7000 in width or 2001
    // in side bearing. Mode 3 ignores the given 7000 and keeps the charstring's 500, and mode 4
    // takes -6000 as it is.
    QSInt32 mode;
    double sb, width;
    QSInt32 result;
    double wantWidth;
  } cases[] = {{1, 0, 7000, FSBuildOutOfRange, 0},
               {1, 0, 700, 0, 700},
               {2, 2001, 700, FSBuildOutOfRange, 0},
               {2, 40, 700, 0, 700},
               {3, 0, 7000, 0, 500},
               {4, -10, -6000, 0, -6000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    Trace t;
    FSGlyphMetrics o{};
    o.overrideMode = c.mode;
    o.sbX = (QSFixed)(c.sb * 65536);
    o.widthX = (QSFixed)(c.width * 65536);
    EXPECT_EQ(f.Outline(Asm("30 500 hsbw 10 0 rlineto endchar"), &t, &o), c.result);
    if (c.result == 0) {
      EXPECT_EQ(o.widthX / 65536.0, c.wantWidth);
    }
  }
}

TEST(GlyphBuilder, OrientationMapsPointsBack) {
  Font f;
  // The line ends at 10,20 in character space. Under the matrix 0 1 -1 0, x becomes -20 and y
  // becomes 10, which the builder reaches by swapping the axes and mirroring one of them.
  struct Case {
    QSFixed m[6];
    QSUns32 flags;
    const char *draw;
  } cases[] = {
      {{0x10000, 0, 0, 0x10000, 0, 0}, 0, "B M0,0 L10,20 Z E"},
      {{-0x10000, 0, 0, 0x10000, 0, 0}, FSInstMirrorX, "B M0,0 L-10,20 Z E"},
      {{0x10000, 0, 0, -0x10000, 0, 0}, FSInstMirrorY, "B M0,0 L10,-20 Z E"},
      {{0, 0x10000, -0x10000, 0, 0, 0}, FSInstSwapped | FSInstMirrorY, "B M0,0 L-20,10 Z E"},
      {{0, 0x10000, 0x10000, 0, 0, 0}, FSInstSwapped, "B M0,0 L20,10 Z E"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(f.Make(c.m), 0);
    // The mask leaves out the other flags, since the instance may also have hinting bits set.
    EXPECT_EQ(f.inst->flags & (FSInstSwapped | FSInstMirrorX | FSInstMirrorY), c.flags);
    EXPECT_EQ(f.Draw(Asm("0 500 hsbw 10 20 rlineto endchar")), c.draw);
  }
}

TEST(GlyphBuilder, MatrixCheckRefusesAndNormalises) {
  Font f;
  struct Case {
    QSFixed m[6];
    // The supersample decides how much translation passes: 0.6 pixel is refused at 1 and accepted
    // at 2, and -0x20001, just over two pixels, is refused at 4. In the last case the determinant
    // is 1 - 1 = 0, so the matrix cannot be inverted.
    QSInt32 supersample, result;
  } cases[] = {
      {{0x10000, 0, 0, 0x10000, 0x9999, 0}, 1, FSBuildTranslation},  // 0.6 pixel
      {{0x10000, 0, 0, 0x10000, 0x9999, 0}, 2, 0},
      {{0x10000, 0, 0, 0x10000, 0, -0x20001}, 4, FSBuildTranslation},
      {{6 << 16, 0, 0, 0x10000, 0, 0}, 1, FSBuildOutOfRange},
      {{0x10000, 0x10000, 0x10000, 0x10000, 0, 0}, 1, FSBuildDegenerate},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(f.Make(c.m, c.supersample), c.result);
    if (c.result == 0) {
      // An accepted translation is not kept: the instance's matrix has it set to zero.
      EXPECT_EQ(f.inst->matrix[4], 0);
    } else {
      // A refused matrix must leave no instance behind, not even the one an earlier case made.
      EXPECT_EQ(f.inst, nullptr);
    }
  }
}

TEST(GlyphBuilder, InstanceSizesHintingAndFontBox) {
  Font f;
  struct Case {
    double pixels;
    bool hinted;
    // The values at 20 and 49.99 pixels fit 1.5625 + (pixels - 8) / 42, which gives about 1.848
    // and 2.5623. At 50 the factor falls back to 1.5625.
    double sizeFactor;
  } cases[] = {{3.99, false, 0.5625},
               {4.01, true, 0.5625},
               {20, true, 1.5625 + 12.0 / 42},
               {49.99, true, 2.5623},
               {50, true, 1.5625}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pixels);
    // Pixels per em over 1000 units, as 16.16. For 20 pixels this is 1310.72 rounded to 1311, or
    // 20.004 pixels, which is why the size factor is compared with a tolerance.
    QSFixed s = (QSFixed)std::lround(c.pixels / 1000 * 65536);
    QSFixed m[6] = {s, 0, 0, s, 0, 0};
    ASSERT_EQ(f.Make(m), 0);
    EXPECT_EQ((f.inst->flags & (FSInstHintX | FSInstHintY)) != 0, c.hinted);
    EXPECT_NEAR(f.inst->sizeFactor / 65536.0, c.sizeFactor, 0.001);
  }
  // An empty font box: 2.5 em each way, widened by 31 units.
  QSFixed unit[6] = {0x10000, 0, 0, 0x10000, 0, 0};
  ASSERT_EQ(f.Make(unit), 0);
  EXPECT_NEAR(f.inst->deviceBox[0] / 65536.0, -2531, 0.01);
  EXPECT_NEAR(f.inst->deviceBox[3] / 65536.0, 2531, 0.01);
}

TEST(GlyphBuilder, SnapTablesAndZonesAtThreeSizes) {
  Font f;
  FSType1Master &m = f.hints->m[0];
  m.stdHW = 50 << 16;
  m.stdVW = 85 << 16;
  m.stemSnapV[0] = 70 << 16, m.stemSnapV[1] = 85 << 16, m.stemSnapV[2] = 100 << 16;
  // The widths carry no end mark, so the count has to be set along with them. The middle width,
  // 85, equals the standard width and becomes the anchor.
  f.hints->h.stemSnapVCount = 3;
  m.stemSnapH[0] = 50 << 16;
  f.hints->h.stemSnapHCount = 1;
  // Baseline, one top zone, one lower zone.
  m.blueZones[0][0] = 0, m.blueZones[0][1] = -15 << 16;
  m.blueZones[1][0] = 780 << 16, m.blueZones[1][1] = 765 << 16;
  m.blueZones[2][0] = -120 << 16, m.blueZones[2][1] = -130 << 16;
  f.hints->h.zoneCount = 3;
  // Bits 0 and 2 mark the baseline zone and the lower zone as bottom zones. Zone 1 stays a top
  // zone.
  f.hints->h.bottomMask = 0x5;
  struct Case {
    double pixels;
    QSInt32 xCount;
    bool ranged;     // the outer widths snap to the anchor
    // The top of 780 units scales to 7.8, 15.6 and 78 pixels, and the zone is expected at 8, 16
    // and 78, a whole pixel each time.
    double topZone;  // device top of the top zone
    // At 20 and 100 pixels this is the plain scaled value of -120 units. At 10 pixels that would
    // be -1.2, but the zone is pushed out to just beyond -1.5.
    double lowZone;  // device top of the lower zone
  } cases[] = {{10, 1, false, 8.0, -98305 / 65536.0}, {20, 3, true, 16.0, -2.4}, {100, 3, false, 78.0, -12.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pixels);
    QSFixed s = (QSFixed)std::lround(c.pixels / 1000 * 65536);
    QSFixed mat[6] = {s, 0, 0, s, 0, 0};
    ASSERT_EQ(f.Make(mat), 0);
    const FSSnapTable &x = f.inst->snapX;
    EXPECT_EQ(x.count, c.xCount);
    EXPECT_EQ(f.inst->snapY.count, 1);  // one StemSnapH width: the standard width alone
    // At 10 pixels the three widths collapse into the standard width alone, so there is no
    // neighbour to compare.
    if (c.xCount == 1) {
      EXPECT_EQ(x.charWidth[0], 85 << 16);
      EXPECT_EQ(x.target[0], 0);
    } else {
      EXPECT_EQ(x.target[1], 0);  // the anchor
      // At 20 pixels the widths are 1.4, 1.7 and 2 pixels, close enough for the outer two to snap
      // to the anchor. At 100 they are 7, 8.5 and 10, and each stands for itself.
      EXPECT_EQ(x.target[0] > 0, c.ranged);
      EXPECT_EQ(x.target[2] > 0, c.ranged);
      EXPECT_EQ(x.devWidth[0] < 0, c.ranged);
    }
    ASSERT_EQ(f.inst->zoneCount, 3);
    EXPECT_NEAR(f.inst->zones[1].devTop / 65536.0, c.topZone, 0.01);
    EXPECT_NEAR(f.inst->zones[2].devTop / 65536.0, c.lowZone, 0.01);
  }
}

TEST(GlyphBuilder, OutlineMemoryRecordsAndReplays) {
  FSBuilderClientProcs procs{};
  procs.Alloc = TestAlloc;
  procs.Free = TestFree;
  FSOutlineMemory om{};
  om.procs = &procs;
  // The recorder's procedures find their memory through the last argument, so the same om has to
  // be passed to each call below.
  FSBuildPathProcs rec = FSOutlineRecorder(&om);
  QSFixed a[2] = {1 << 16, 2 << 16}, b[2] = {3 << 16, 4 << 16};
  rec.begin(&om);
  rec.moveTo(a, &om);
  rec.moveTo(b, &om);              // only the second move is kept
  for (int i = 0; i < 100; ++i) {  // crosses block boundaries
    QSFixed p[2] = {(5 + i) << 16, -i << 16};
    rec.lineTo(p, &om);
  }
  rec.close(&om);
  rec.end(&om);
  // Closes the list itself, which the end of the path does not do. It has to come after the
  // recording and before the replay.
  FSOutlineAddEnd(&om);
  EXPECT_NE(om.first->next, nullptr);
  Trace t;
  FSBuildPathProcs pp = t.Procs();
  QSFixed box[4];
  EXPECT_EQ(FSOutlineReplay(om.first, &procs, &pp, box, 0, 0, nullptr), 0);
  // Begin, one move, 100 lines, close and end make 104 items.
  ASSERT_EQ(t.items.size(), 104u);
  EXPECT_EQ(t.items[1], "M3,4");
  EXPECT_EQ(t.items[101], "L104,-99");
  EXPECT_EQ(t.items[102], "Z");
  // The dropped move to 1,2 must not widen the box, so its left edge is 3. The last line, at i =
  // 99, ends at 104,-99 and sets the right and lower edges.
  EXPECT_EQ(box[0], 3 << 16);
  EXPECT_EQ(box[1], -99 << 16);
  EXPECT_EQ(box[2], (104 << 16) + 1);
  EXPECT_EQ(box[3], (4 << 16) + 1);
  FSOutlineFree(&om);
  // Only moves: nothing recorded, a zero box.
  Font f;
  ASSERT_EQ(f.Make(), 0);
  // A value no empty glyph would give, so the 0 below shows that the build wrote the box and did
  // not just leave it alone.
  f.bbox[0] = 7;
  EXPECT_EQ(f.Draw(Asm("0 500 hsbw 10 10 rmoveto 20 20 rmoveto endchar")), "B E");
  EXPECT_EQ(f.bbox[0], 0);
  EXPECT_EQ(f.bbox[2], 0);
}

// Keeps the end point of each line the flattener sends, so the count of points is the count of
// segments and the last point is the end of the curve.
struct Segments {
  std::vector<std::pair<QSFixed, QSFixed>> points;
  static void Line(const QSFixed *p, void *d) { static_cast<Segments *>(d)->points.push_back({p[0], p[1]}); }
};

TEST(GlyphBuilder, FlattenerSegmentsAndEndPoints) {
  struct Case {
    QSFixed p[4][2];
    // Bounds and not exact counts: how finely a curve is cut may change, but it must stay within
    // these limits.
    size_t minSegments, maxSegments;
  } cases[] = {
      // Straight, control points at one and two thirds: one segment.
      {{{0, 0}, {30 << 16, 0}, {60 << 16, 0}, {90 << 16, 0}}, 1, 1},
      // A wild loop within 127 pixels: at most 32 segments.
      {{{0, 0}, {100 << 16, 100 << 16}, {-20 << 16, 100 << 16}, {0x12345, 0x6789}}, 2, 32},
      // Wider than 127 pixels: halved first; more pieces, same exact end.
      {{{0, 0}, {0, 400 << 16}, {400 << 16, 400 << 16}, {(400 << 16) + 7, 3}}, 2, 256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maxSegments);
    Segments s;
    FSLineSink sink{0x4000, Segments::Line, &s};
    FSCurveFlatten(c.p[0], c.p[1], c.p[2], c.p[3], &sink);
    EXPECT_GE(s.points.size(), c.minSegments);
    EXPECT_LE(s.points.size(), c.maxSegments);
    // Has to stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(s.points.empty());
    // Compared without tolerance. The end points have odd low bits such as 0x12345 or an added 7,
    // so a flattener that rounded its last point would be caught.
    EXPECT_EQ(s.points.back().first, c.p[3][0]);
    EXPECT_EQ(s.points.back().second, c.p[3][1]);
  }
}

TEST(GlyphBuilder, RandomLiesInZeroToOne) {
  Font f;
  struct Case {
    QSInt32 seed;
    const char *draw;
  } cases[] = {{0, "B M0,0 L1.52588e-05,0 Z E"},  // the smallest draw
               {286434947, "B M0,0 L1,0 Z E"}};   // the largest: exactly 1.0
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    // The seed goes into the hints before Make, so that the instance made next starts from it. The
    // two seeds reach the ends of the range: 1/65536, printed as 1.52588e-05, and 1.0, but not 0.
    f.hints->h.initialRandomSeed = c.seed;
    ASSERT_EQ(f.Make(), 0);
    EXPECT_EQ(f.Draw(Asm("0 500 hsbw 0 28 callothersubr pop 0 rlineto endchar")), c.draw);
  }
}

}  // namespace

namespace {

struct HookTrace {
  std::vector<std::string> items;
};
void QSCALL HookMove(void *c, const QSFixed *p) { static_cast<HookTrace *>(c)->items.push_back("M" + Fmt(p)); }
void QSCALL HookLine(void *c, const QSFixed *p) { static_cast<HookTrace *>(c)->items.push_back("L" + Fmt(p)); }
// The control points are left out of the trace. The end point is enough to show that the curve
// arrived in the right place.
void QSCALL HookCurve(void *c, const QSFixed *, const QSFixed *, const QSFixed *p3) {
  static_cast<HookTrace *>(c)->items.push_back("C" + Fmt(p3));
}
void QSCALL HookClose(void *c) { static_cast<HookTrace *>(c)->items.push_back("Z"); }

TEST(GlyphBuilder, ServerGlueReachesTheCallersPathAndMetrics) {
  Font f;
  ASSERT_EQ(f.Make(), 0);
  FSBuilderClientProcs record;
  ASSERT_EQ(FSInitBuildRecord(&record, nullptr), 0);
  FSBuilderProcs procs;
  FSBuilderProcsInit(&procs);
  // The side bearing of 5 starts the path at 5,0 and the line ends at 15,0. The curve's steps add
  // up to 9,12, so it ends at 24,12.
  FSCharstringSource src = f.Source(Asm("5 600 hsbw 0 0 rmoveto 10 0 rlineto 1 2 3 4 5 6 rrcurveto endchar"));
  FSGlyphRequest req{f.buffers, &f.metrics, f.bbox, {0, 0}};
  HookTrace t;
  // These hooks have no begin or end, so the expected text lacks the B and E of the other tests.
  FSPathProcs path{nullptr, HookMove, HookLine, HookCurve, HookClose};
  EXPECT_EQ(FSFontBuildCharPath(&procs, f.inst, &record, &src, &req, &path, &t, 0, nullptr), 0);
  std::string text;
  for (const std::string &i : t.items) text += i + " ";
  EXPECT_EQ(text, "M5,0 L15,0 C24,12 Z ");
  // The glue collects the result itself, so the instance can take the next request without a call
  // of FSBuilderResult.
  EXPECT_EQ(f.inst->state, FSBuildReady);
  // Cleared so that the 600 below must come from the metrics call and not from the outline built
  // before it.
  f.metrics.widthX = 0;
  EXPECT_EQ(FSFontBuildMetrics(&procs, f.inst, &record, &src, &req, nullptr), 0);
  EXPECT_EQ(f.metrics.widthX, 600 << 16);
  EXPECT_EQ(f.metrics.sbX, 5 << 16);
}

TEST(GlyphBuilder, DesignVectorRunStoresIntoTheRegistryAndEndsAtEndchar) {
  FSBuilderClientProcs procs{};
  procs.Alloc = TestAlloc;
  procs.Free = TestFree;
  QSFixed weights[2] = {0x8000, 0x8000};
  // Item 0 is the weight vector with room for two values. The other two items are empty, so
  // nothing can be stored in them.
  FSRegistryItem registry[3] = {{2, weights}, {0, nullptr}, {0, nullptr}};
  // put 0.25 at 1 and 3.0 at 0, copy both into the weights, then stop
  // before the junk that follows endchar.
  std::string cs = Asm("1 4 div 1 put 3 0 put 0 0 0 2 #12 #8 endchar #0");
  FSCharstringSource src{};
  src.direct = reinterpret_cast<const unsigned char *>(cs.data());
  src.directLength = (QSInt32)cs.size();
  EXPECT_EQ(FSBuildMetricsPrivate(&procs, &src, nullptr, registry, 4, nullptr), 0);
  // The charstring puts 3.0 at index 0 and 1/4 at index 1 of the transient array. The store then
  // copies two values from index 0 on into item 0, which gives 3 << 16 and 0x4000.
  EXPECT_EQ(weights[0], 3 << 16);
  EXPECT_EQ(weights[1], 0x4000);
  // Out-of-range stores are ignored; a transient array of no size refuses.
  std::string bad = Asm("0 5 0 1 #12 #8 endchar");
  // Pointer and length are changed together, and the source keeps only the pointer, so the string
  // has to stay alive until the run is over.
  src.direct = reinterpret_cast<const unsigned char *>(bad.data());
  src.directLength = (QSInt32)bad.size();
  EXPECT_EQ(FSBuildMetricsPrivate(&procs, &src, nullptr, registry, 4, nullptr), 0);
  EXPECT_EQ(FSBuildMetricsPrivate(&procs, &src, nullptr, registry, 0, nullptr), 0);
  std::string get = Asm("0 get endchar");
  src.direct = reinterpret_cast<const unsigned char *>(get.data());
  src.directLength = (QSInt32)get.size();
  // Reading differs from storing: with a transient array of size 0 there is no value to hand back,
  // so the run fails.
  EXPECT_EQ(FSBuildMetricsPrivate(&procs, &src, nullptr, registry, 0, nullptr), FSBuildBad);
}

}  // namespace

namespace {

TEST(GlyphBuilder, RunawayAndIncompleteRequestsEndTheGlyph) {
  Font f;
  // Each routine calls the next fifty times: far more work than any glyph.
  std::vector<std::string> subrs;
  // Ten levels of fifty calls would run the last routine 50 to the power of 10 times, close to 10
  // to the power of 17. The nesting stays at 11 calls, a depth that is allowed, so a limit on the
  // work done has to end the glyph.
  for (int i = 0; i < 10; ++i) {
    std::string body;
    for (int k = 0; k < 50; ++k) body += std::to_string(i + 1) + " callsubr ";
    subrs.push_back(Asm(body + "return"));
  }
  subrs.push_back(Asm("1 0 rlineto return"));
  f.SetSubrs(subrs);
  ASSERT_EQ(f.Make(), 0);
  QSInt32 r = 0;
  f.Draw(Asm("0 500 hsbw 0 callsubr endchar"), &r);
  EXPECT_EQ(r, FSBuildBad);
  // An accented character without the record for its codes.
  FSCharstringSource src = f.Source(Asm("0 500 hsbw 0 0 0 65 194 seac"));
  // The box is null here. An accented character hands its offset and codes over through it, so the
  // build has to refuse instead of writing there.
  FSGlyphRequest req{f.buffers, &f.metrics, nullptr, {0, 0}};
  Trace t;
  FSBuildPathProcs pp = t.Procs();
  EXPECT_EQ(FSBuilderOutline(f.inst, &f.procs, &src, &req, &pp, 0, &f), FSBuildBad);
  // A master count beyond the weights is never read past them.
  QSFixed w[1] = {0x10000};
  EXPECT_EQ(FSBuilderSetWeights(w, 40, f.inst), FSBuildBad);
  // Only the first letter is compared, the e of an error text, so the test does not depend on
  // which error code is given.
  EXPECT_EQ(f.Draw(Asm("0 500 hsbw 1 2 1 16 callothersubr pop 0 rlineto endchar")).substr(0, 1), "e");
}

}  // namespace
