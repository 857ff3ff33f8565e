// Type 2 glyphs converted to Type 1 charstrings, read back from programs
// written in clear (no eexec, lenIV -1).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cff_builder.h"
#include "cff_priv.h"
#include "cff_test_util.h"

namespace cfftest {
namespace {

// Type 1 charstring pieces.
std::string T(int v) {
  // T1EncodeInt reports how many bytes it wrote, and the string is built from that count because
  // an encoded number may contain a zero byte.
  uint8_t out[8];
  int n = T1EncodeInt(v, out);
  return std::string(reinterpret_cast<char*>(out), n);
}
// Takes a 16.16 value, so 0x18000 stands for 1.5.
std::string TF(int32_t v) {
  uint8_t out[16];
  int n = T1EncodeFixed(v, out);
  return std::string(reinterpret_cast<char*>(out), n);
}
// These are Type 1 operator codes for the expected output. Many share their number with a Type 2
// operator, but 9 (closepath) and 13 (hsbw) exist only in Type 1, so the converter has to produce
// them itself.
const std::string kHsbw = O(13), kEndchar = O(14), kClosepath = O(9), kRmoveto = O(21), kHmoveto = O(22),
                  kVmoveto = O(4), kRlineto = O(5), kRrcurveto = O(8), kCallsubr = O(10), kHstem = O(1), kVstem = O(3),
                  kHvcurveto = O(31);

struct Program {
  // The creation error if there was one, otherwise the conversion result; 0 means both succeeded.
  int result;
  std::string text;
  std::map<std::string, std::string> glyphs;  // name -> charstring
  // Stored in the order read; the printed index is not checked, so position equals subroutine
  // number only while the array is written in sequence from 0.
  std::vector<std::string> subrs;
};

// Reads "/name LEN -| bytes |-" and "dup i LEN -| bytes |" entries.
Program Clear(const CffFont& font) {
  // With eexec off and lenIV -1 the charstring bytes stand unencrypted in the text, so they can be
  // cut out by length and compared directly.
  Options o;
  o.eexec = 0;
  o.lenIV = -1;
  Conversion conv = Convert(font.Build(), o);
  Program p{conv.create ? conv.create : conv.result, conv.Text(), {}, {}};
  const std::string& t = p.text;
  size_t cs = t.find("/CharStrings");
  // The search stops at /CharStrings so that nothing after it counts as a subroutine. A program
  // without /Subrs yields npos at once and leaves the list empty.
  for (size_t at = t.find("dup ", t.find("/Subrs")); at != std::string::npos && at < cs; at = t.find("dup ", at + 1)) {
    size_t bar = t.find(" -| ", at);
    // The length is the number just before the " -| " mark: in "dup 5 12 -| " the backward search
    // from the mark stops at the space before 12 and skips the index 5.
    size_t from = t.rfind(' ', bar - 1) + 1;
    size_t len = std::stoul(t.substr(from, bar - from));
    p.subrs.push_back(t.substr(bar + 4, len));
    // Jumps over the binary bytes, which could themselves contain "dup " and be mistaken for an
    // entry.
    at = bar + 4 + len;
  }
  // Starting at /CharStrings keeps earlier dictionary keys out. The offset 3 used below skips CR,
  // LF and the slash.
  for (size_t at = t.find("\r\n/", cs); at != std::string::npos; at = t.find("\r\n/", at + 1)) {
    size_t sp = t.find(' ', at + 3);
    std::string name = t.substr(at + 3, sp - at - 3);
    size_t bar = t.find(" -| ", sp);
    // A name with no binary mark after it lies past the last glyph, so the walk ends there.
    if (bar == std::string::npos) break;
    size_t len = std::stoul(t.substr(sp + 1, bar - sp - 1));
    p.glyphs[name] = t.substr(bar + 4, len);
    at = bar + 4 + len;
  }
  return p;
}

// The code the conversion of glyph 1 reported, or the font's own failure.
int GlyphFault(const CffFont& font) {
  // A failure of the whole font takes precedence. Otherwise the warnings, pairs of code and glyph
  // index, are searched for the first one on glyph 1; 0 means that it converted without a warning.
  Options o;
  o.eexec = 0;
  Conversion conv = Convert(font.Build(), o);
  if (conv.result != 0) return conv.result;
  for (const auto& w : conv.warnings)
    if (w.second == 1) return w.first;
  return 0;
}

// Glyph 0 is a minimal .notdef, so the charstring under test is always glyph 1, the index
// GlyphFault looks for. The second argument holds encoded Private DICT entries.
CffFont OneGlyph(const std::string& charstring, const std::string& priv = "") {
  CffFont f;
  f.glyphs = {N(0) + O(14), charstring};
  f.privateEntries = priv;
  return f;
}

// One conversion: the Type 2 input, the exact Type 1 bytes expected, and optional Private DICT
// entries.
struct GlyphCase {
  const char* what;
  std::string type2;
  std::string type1;
  std::string privateDict = "";
};

TEST(CharstringConversion, RewritesPathOperators) {
  const std::string w = N(10) + O(21);  // nominalWidthX 10
  // Each expected string opens with side bearing 0 and the width: 490 alone, 490 + 10 = 500 with
  // nominalWidthX, or the default 333. A closepath appears only after something was drawn, so a
  // lone moveto gets none. In the nine-operand hvcurveto the second curve starts vertically, hence
  // 0 5 6 7 8 9. The seac case gains a leading 0 for the accent's side bearing and has no endchar,
  // as seac ends the glyph.
  GlyphCase cases[] = {
      {"width operand", N(490) + O(14), T(0) + T(490) + kHsbw + kEndchar},
      {"width from nominalWidthX", N(490) + O(14), T(0) + T(500) + kHsbw + kEndchar, w},
      {"default width", O(14), T(0) + T(333) + kHsbw + kEndchar, N(333) + O(20)},
      {"moveto after a drawn subpath closes it", N(10) + N(20) + O(21) + N(5) + N(5) + O(5) + N(1) + O(22) + O(14),
       T(0) + T(0) + kHsbw + T(10) + T(20) + kRmoveto + T(5) + T(5) + kRlineto + kClosepath + T(1) + kHmoveto +
           kEndchar},
      {"line without moveto gets 0 hmoveto", N(5) + N(6) + O(5) + O(14),
       T(0) + T(0) + kHsbw + T(0) + kHmoveto + T(5) + T(6) + kRlineto + kClosepath + kEndchar},
      {"hvcurveto with 9 operands ends in rrcurveto",
       N(1) + O(4) + N(1) + N(2) + N(3) + N(4) + N(5) + N(6) + N(7) + N(8) + N(9) + O(31) + O(14),
       T(0) + T(0) + kHsbw + T(1) + kVmoveto + T(1) + T(2) + T(3) + T(4) + kHvcurveto + T(0) + T(5) + T(6) + T(7) +
           T(8) + T(9) + kRrcurveto + kClosepath + kEndchar},
      {"hhcurveto with dy1", N(1) + O(22) + N(7) + N(1) + N(2) + N(3) + N(4) + O(27) + O(14),
       T(0) + T(0) + kHsbw + T(1) + kHmoveto + T(1) + T(7) + T(2) + T(3) + T(4) + T(0) + kRrcurveto + kClosepath +
           kEndchar},
      {"vvcurveto with dx1", N(1) + O(4) + N(7) + N(1) + N(2) + N(3) + N(4) + O(26) + O(14),
       T(0) + T(0) + kHsbw + T(1) + kVmoveto + T(7) + T(1) + T(2) + T(3) + T(0) + T(4) + kRrcurveto + kClosepath +
           kEndchar},
      {"rcurveline", N(1) + O(22) + N(1) + N(2) + N(3) + N(4) + N(5) + N(6) + N(7) + N(8) + O(24) + O(14),
       T(0) + T(0) + kHsbw + T(1) + kHmoveto + T(1) + T(2) + T(3) + T(4) + T(5) + T(6) + kRrcurveto + T(7) + T(8) +
           kRlineto + kClosepath + kEndchar},
      {"fractional coordinates become quotients", Fixed(0x18000) + O(22) + O(14),
       T(0) + T(0) + kHsbw + TF(0x18000) + kHmoveto + kEndchar},
      {"endchar with four operands is seac", N(0) + N(100) + N(65) + N(194) + O(14),
       T(0) + T(0) + kHsbw + T(0) + T(0) + T(100) + T(65) + T(194) + E(6)},
  };
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(c.what);
    Program p = Clear(OneGlyph(c.type2, c.privateDict));
    ASSERT_EQ(p.result, 0) << p.text;
    // T(0) is a single byte, so this checks only that .notdef exists and starts with side bearing
    // 0.
    EXPECT_EQ(p.glyphs[".notdef"].substr(0, 1), T(0));
    // Glyph 1 of predefined charset 0 is "space".
    EXPECT_EQ(p.glyphs["space"], c.type1);
  }
}

TEST(CharstringConversion, SubroutinesContinueTheCallersPath) {
  // Operand -107 plus the bias selects subroutine 0. It draws 1 2 and returns with 5 6 still on
  // the stack, so the caller's rlineto sees 5 6 3 4 and draws two lines. The path stays open
  // across the call: no second moveto and a single closepath.
  CffFont f = OneGlyph(N(10) + O(22) + N(-107) + O(10) + N(3) + N(4) + O(5) + O(14));
  // Local subroutine 0 (bias 107) takes the caller's operands and draws.
  f.subrs = {N(1) + N(2) + O(5) + N(5) + N(6) + O(11)};
  Program p = Clear(f);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.glyphs["space"], T(0) + T(0) + kHsbw + T(10) + kHmoveto + T(1) + T(2) + kRlineto + T(5) + T(6) +
                                   kRlineto + T(3) + T(4) + kRlineto + kClosepath + kEndchar);
}

TEST(CharstringConversion, EndcharInASubroutineEndsTheGlyph) {
  // Nothing follows the call and the subroutine has no return, so the endchar inside it must
  // finish the caller too; otherwise the glyph would fail for want of an endchar.
  CffFont f = OneGlyph(N(10) + O(22) + N(-107) + O(29));
  f.gsubrs = {O(14)};
  Program p = Clear(f);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.glyphs["space"], T(0) + T(0) + kHsbw + T(10) + kHmoveto + kEndchar);
}

TEST(CharstringConversion, BadCharstringsCostTheirGlyphNotTheFont) {
  struct Case {
    const char* what;
    std::string glyph;
    std::vector<std::string> subrs;
    int result;
    // Only "endchar with two operands" differs: its first operand is taken as the width, 1, before
    // the remaining one is found to be wrong.
    int width = 40;  // defaultWidthX unless the glyph gave its own before the fault
  } cases[] = {
      {"no endchar", N(1) + O(22), {}, 14},
      {"return at depth 0", O(11), {}, 14},
      {"unknown operator", O(2) + O(14), {}, 14},
      {"arithmetic operator", N(1) + N(2) + E(10) + O(14), {}, 14},
      {"callsubr without operand", O(10), {}, 3},
      {"callgsubr without global subroutines", N(0) + O(29), {}, 11},
      {"missing subroutine", N(5) + O(10), {N(0) + O(11)}, 11},
      {"subroutines nested 101 deep", N(-107) + O(10), {N(-107) + O(10)}, 15},
      {"endchar with two operands", N(1) + N(2) + O(14), {}, 14, 1},
      {"dotsection with an operand", N(1) + E(0) + O(14), {}, 14},
      {"flex with 12 operands", std::string(12, '\x8b') + E(35) + O(14), {}, 14},
      {"hintmask whose mask is cut off", N(0) + N(10) + O(1) + O(19), {}, 14},
  };
  // The self-calling subroutine 0 produces the nesting case, and the byte 0x8b in the flex case
  // encodes the number 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad glyph between two good ones.
    CffFont f;
    // The third glyph's hmoveto has one operand too many, so 30 is its width and 5 the move. It
    // shows that no state of the failed glyph leaks into the next one.
    f.glyphs = {N(0) + O(14), c.glyph, N(30) + N(5) + O(22) + N(5) + O(6) + O(14)};
    f.subrs = c.subrs;
    f.privateEntries = N(40) + O(20);  // defaultWidthX
    Options o;
    o.eexec = 0;
    o.lenIV = -1;
    Conversion conv = Convert(f.Build(), o);
    ASSERT_EQ(conv.result, 0);
    // Exactly one warning, for glyph 1: a fault is reported once and its neighbours raise none.
    ASSERT_EQ(conv.warnings.size(), 1u);
    EXPECT_EQ(conv.warnings[0], std::make_pair(c.result, 1u));
    // Converts a second time because Clear returns the parsed program without the warnings.
    Program p = Clear(f);
    // A failed glyph stays in the font as an empty one that keeps its width, so text set with it
    // still advances correctly.
    EXPECT_EQ(p.glyphs["space"], T(0) + T(c.width) + kHsbw + kEndchar);
    EXPECT_EQ(p.glyphs["exclam"], T(0) + T(30) + kHsbw + T(5) + kHmoveto + T(5) + O(6) + kClosepath + kEndchar);
  }
}

// The operator list drives this walk: every Type 2 operator either
// converts or costs its glyph, never the font.
TEST(CharstringConversion, EveryType2OperatorConvertsOrCostsItsGlyph) {
  struct ListedOp {
    std::string name;
    int escape, byte, operands;
  };
  // Expands the shared operator list into rows, keeping the name, the code and the Type 2 operand
  // count. An operator added to that list is therefore tried here without further work.
  const ListedOp ops[] = {
#define LISTED(Name, text, escape, byte, type1, type2) {#Name, escape, byte, type2},
      FS_CHARSTRING_OPS(LISTED)
#undef LISTED
  };
  // Operand counts for operators whose count varies; the calls, return,
  // endchar and the masks need more than operands and are tried above.
  const std::map<std::string, int> sample = {{"Hstem", 2},      {"Vstem", 2},     {"Vmoveto", 1},   {"Rlineto", 2},
                                             {"Hlineto", 1},    {"Vlineto", 1},   {"Rrcurveto", 6}, {"Hstemhm", 2},
                                             {"Rmoveto", 2},    {"Hmoveto", 1},   {"Vstemhm", 2},   {"Rcurveline", 8},
                                             {"Rlinecurve", 8}, {"Vvcurveto", 4}, {"Hhcurveto", 4}, {"Vhcurveto", 4},
                                             {"Hvcurveto", 4},  {"Blend", 1},     {"Index", 1},     {"Roll", 2}};
  // Names must match the list's spelling, since they are compared with the stringized macro
  // argument. An operator that is tried but not named here is expected to fail with 14.
  const std::set<std::string> converted = {
      "Hstem",     "Vstem",      "Vmoveto", "Rlineto",    "Hlineto",    "Vlineto",   "Rrcurveto", "Hstemhm",
      "Rmoveto",   "Hmoveto",    "Vstemhm", "Rcurveline", "Rlinecurve", "Vvcurveto", "Hhcurveto", "Vhcurveto",
      "Hvcurveto", "Dotsection", "Hflex",   "Flex",       "Hflex1",     "Flex1",     "Restart"};
  int tried = 0;
  for (const ListedOp& op : ops) {
    if (op.operands == FSCharAbsent) continue;
    int n = op.operands;
    if (n == FSCharVaries) {
      auto it = sample.find(op.name);
      // An operator with a varying count and no sample is skipped silently, so a new one of that
      // kind needs an entry above to be tested.
      if (it == sample.end()) continue;
      n = it->second;
    }
    SCOPED_TRACE(op.name);
    // The opening hmoveto settles the width and starts a subpath, so the operands that follow
    // cannot be taken for a width.
    std::string glyph = N(0) + O(22);
    for (int i = 0; i < n; ++i) glyph += N(i + 1);
    glyph += op.escape ? E(op.byte) : O(op.byte);
    EXPECT_EQ(GlyphFault(OneGlyph(glyph + O(14))), converted.count(op.name) ? 0 : 14);
    ++tried;
  }
  // Guards against a walk that passes because nearly everything was skipped.
  EXPECT_GT(tried, 40);
}

TEST(CharstringConversion, TooManyStemsAreAFault) {
  // 24 stems are 48 operands, as many as the Type 2 stack holds, so the fault comes from the total
  // of stems and not from a stack overflow.
  std::string stems;
  for (int i = 0; i < 24; ++i) stems += N(1) + N(1);
  // 24 stems per operator; six operators make 144.
  std::string glyph;
  for (int i = 0; i < 6; ++i) glyph += stems + O(18);
  EXPECT_EQ(GlyphFault(OneGlyph(glyph + O(14))), 18);
}

TEST(HintConversion, StemsAreWrittenBeforeTheFirstPathOperator) {
  // hstem 10 20 40 5: stems (10, 20) and (70, 5).
  Program p = Clear(OneGlyph(N(10) + N(20) + N(40) + N(5) + O(1) + N(1) + O(22) + O(14)));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.glyphs["space"],
            T(0) + T(0) + kHsbw + T(10) + T(20) + kHstem + T(70) + T(5) + kHstem + T(1) + kHmoveto + kEndchar);
}

// Mask bits count stems from the high bit: 0xe0 selects stems 0 to 2, 0x40 stem 1, 0xa0 stems 0
// and 2. The first mask precedes the path and is written in place. Each later one becomes a
// subroutine that declares its stems, called as "5 4 callsubr" and "6 4 callsubr".
TEST(HintConversion, LaterHintMasksBecomeReplacementSubroutines) {
  // Stems: h (0,10), h (20,10); v (30,5) through hintmask operands.
  std::string g = N(0) + N(10) + N(10) + N(10) + O(18) + N(30) + N(5) + O(19) + "\xe0" + N(1) + O(22) + N(5) + N(5) +
                  O(5) +                                        // first mask: all three, inline
                  O(19) + "\x40" + N(5) + N(5) + O(5) +         // second: stem 1 only
                  O(19) + "\xa0" + N(5) + N(5) + O(5) + O(14);  // third: stems 0 and 2
  Program p = Clear(OneGlyph(g));
  ASSERT_EQ(p.result, 0) << p.text;
  EXPECT_EQ(p.glyphs["space"], T(0) + T(0) + kHsbw + T(0) + T(10) + kHstem + T(20) + T(10) + kHstem + T(30) + T(5) +
                                   kVstem + T(1) + kHmoveto + T(5) + T(5) + kRlineto + T(5) + T(4) + kCallsubr + T(5) +
                                   T(5) + kRlineto + T(6) + T(4) + kCallsubr + T(5) + T(5) + kRlineto + kClosepath +
                                   kEndchar);
  // Entries 0 to 4 are the fixed ones, so the two replacements land at 5 and 6.
  ASSERT_EQ(p.subrs.size(), 7u);
  EXPECT_EQ(p.subrs[5], T(20) + T(10) + kHstem + O(11));
  EXPECT_EQ(p.subrs[6], T(0) + T(10) + kHstem + T(30) + T(5) + kVstem + O(11));
  // No glyph here uses flex, so the first three OtherSubrs entries are empty and the hint
  // replacement procedure follows as the fourth.
  EXPECT_NE(p.text.find("[ {} {} {}\r\n{\r\nsystemdict /internaldict known not"), std::string::npos);
  EXPECT_NE(p.text.find("{} {} {}]|-\r\n"), std::string::npos);
}

TEST(HintConversion, NineStemsReadTwoMaskBytes) {
  std::string stems;
  // Stem i starts at 10 + 15 * i, which puts stem 8 at 130.
  for (int i = 0; i < 9; ++i) stems += N(10) + N(5);
  // The second mask byte selects stem 8; the hmoveto after it must parse.
  Program p = Clear(OneGlyph(stems + O(18) + O(19) + std::string("\x00\x80", 2) + N(1) + O(22) + O(14)));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.glyphs["space"], T(0) + T(0) + kHsbw + T(130) + T(5) + kHstem + T(1) + kHmoveto + kEndchar);
}

TEST(HintConversion, CounterStemsBecomeStemTriples) {
  // Gives stems at 0, 20 and 40, each 10 wide, which one hstem3 can hold.
  std::string three = N(0) + N(10) + N(10) + N(10) + N(10) + N(10);
  Program p = Clear(OneGlyph(three + O(1) + O(20) + "\xe0" + N(1) + O(22) + O(14)));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.glyphs["space"],
            T(0) + T(0) + kHsbw + T(0) + T(10) + T(20) + T(10) + T(40) + T(10) + E(2) + T(1) + kHmoveto + kEndchar);
  // A fourth stem at 60 leaves the counter group one over a triple, and the glyph fails.
  std::string four = three + N(10) + N(10);
  EXPECT_EQ(GlyphFault(OneGlyph(four + O(1) + O(20) + "\xf0" + N(1) + O(22) + O(14))), 14);
}

TEST(FlexConversion, HflexWritesAHorizontalFlexThroughSubrs) {
  // From (0, 0): hflex 10 10 5 10 10 10 10 rises by 5 and falls back.
  Program p = Clear(OneGlyph(N(0) + O(22) + N(10) + N(10) + N(5) + N(10) + N(10) + N(10) + N(10) + E(34) + O(14)));
  ASSERT_EQ(p.result, 0);
  std::string two = T(2) + kCallsubr;
  // Reference point (30, 0): x of the joint, y of the end point.
  EXPECT_EQ(p.glyphs["space"], T(0) + T(0) + kHsbw + T(0) + kHmoveto + T(1) + kCallsubr + T(30) + kHmoveto + two +
                                   T(-20) + kHmoveto + two + T(10) + T(5) + kRmoveto + two + T(10) + kHmoveto + two +
                                   T(10) + kHmoveto + two + T(10) + T(-5) + kRmoveto + two + T(10) + kHmoveto + two +
                                   T(50) + T(60) + T(0) + T(0) + kCallsubr + kClosepath + kEndchar);
  EXPECT_NE(p.text.find("/FlxProc"), std::string::npos);
}

TEST(FlexConversion, FlexOperatorsTakeExactOperandCounts) {
  struct Case {
    const char* what;
    // Each operator is tried with its exact count and with a count one off: one short for flex,
    // one over for the others.
    int esc, operands, result;
  } cases[] = {
      {"flex 13", 35, 13, 0}, {"flex 12", 35, 12, 14},   {"hflex 7", 34, 7, 0},   {"hflex 8", 34, 8, 14},
      {"hflex1 9", 36, 9, 0}, {"hflex1 10", 36, 10, 14}, {"flex1 11", 37, 11, 0}, {"flex1 12", 37, 12, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string g = N(0) + O(22);
    for (int i = 0; i < c.operands; ++i) g += N(i + 1);
    EXPECT_EQ(GlyphFault(OneGlyph(g + E(c.esc) + O(14))), c.result);
  }
}

}  // namespace
}  // namespace cfftest

namespace cfftest {
namespace {

TEST(HintConversion, MoreThan65535ReplacementSubrsKeepTheirNumbers) {
  // The first mask is written in place, and the 25000 after it each get a subroutine although they
  // repeat the same mask. Three glyphs give 75000, plus the 5 fixed entries: 75005.
  std::string g = N(0) + N(10) + O(1) + O(19) + "\x80";
  for (int i = 0; i < 25000; ++i) g += O(19) + "\x80";
  CffFont f;
  f.glyphs = {g + O(14), g + O(14), g + O(14)};
  Program p = Clear(f);
  ASSERT_EQ(p.result, 0);
  EXPECT_NE(p.text.find("/Subrs 75005  array"), std::string::npos);
  ASSERT_EQ(p.subrs.size(), 75005u);
  // The final entry must hold a complete stem declaration, which shows that the array was filled
  // to its end.
  EXPECT_EQ(p.subrs[75004], T(0) + T(10) + kHstem + O(11));
  // The last glyph calls entries 50005 to 75004, past 16 bits.
  const std::string& last = p.glyphs["exclam"];
  EXPECT_NE(last.find(T(75004) + T(4) + kCallsubr), std::string::npos);
}

}  // namespace
}  // namespace cfftest
