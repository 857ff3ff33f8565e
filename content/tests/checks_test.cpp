// Content text recorded and replayed to the spy actions: what each
// operator records, the warnings it reports and the errors it raises.
#include "content_test_util.h"

namespace contenttest {
namespace {

// One content text and what running it must give. The ops are the spy's log lines in order; error
// 0 means the parse ends normally.
struct Case {
  const char *content;
  std::vector<std::string> ops;
  std::vector<std::string> warnings;
  QSErrorCode error;
};

class Checks : public ContentTest {
 protected:
  // Runs each text against a freshly cleared log, so cases cannot see each other's entries. The
  // ops are compared only when no error is expected, which means an empty ops list in a failing
  // case asserts nothing. Warnings are compared either way, as a text may warn first and then
  // raise.
  void Expect(const Case *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const Case &c = cases[i];
      SCOPED_TRACE(c.content);
      TheLog().Clear();
      EXPECT_EQ(Hex(RunText(c.content)), Hex(c.error));
      if (!c.error) {
        EXPECT_EQ(TheLog().ops, c.ops);
      }
      EXPECT_EQ(TheLog().warnings, c.warnings);
    }
  }
};

// Operators take their operands from the end of what is waiting. In the first case m takes 2 3 and
// l takes 4 5, so the 1 is still there when w asks for a width. In the scaled path 80000 is too
// large for 16.16, so every coordinate is divided by four: 1 2 becomes 0.25 0.5, 80000 -4 becomes
// 20000 -1, and the flags are 0x200 for the scale plus 0x10 for S.
TEST_F(Checks, RecordOperandsAndReplayThem) {
  // Several rows work as pairs that mark a boundary. A lone ] is ignored, but one after an operand
  // raises; 9 Tr is recorded, but 10 Tr raises; a huge width is clamped, but a negative one
  // raises. Of three unknown operators the first is named in its own warning and the other two
  // share a general one, while between BX and EX none is reported.
  const Case cases[] = {
      // Operands left by an operator stay for the next one that counts.
      {"1 2 3 m 4 5 l S w", {"path m 2 3 l 4 5 S 0x10", "w 1"}, {}, 0},
      {"0 0 m 1 1 l W n", {"path m 0 0 l 1 1 W n 0x81"}, {}, 0},
      {"0 0 10 5 re W* f*", {"path re 0 0 10 5 W* f* 0xA"}, {}, 0},
      {"f 1 g", {"g 1"}, {}, 0},  // painting without a path records nothing
      {"1 0 0 1 0 0 4 5 6 rg", {"rg 1 0 0 1"}, {"PDErrContentTooManyColours"}, 0},
      {"0.5 g 1 0 0 RG 0 0 0 1 k", {"g 0.5", "RG 1 0 0", "k 0 0 0 1"}, {}, 0},
      {"0 0 m 1 2 3 4 5 6 c 1 1 2 2 v 3 3 4 4 y h b", {"path m 0 0 c 1 2 3 4 5 6 v 1 1 2 2 y 3 3 4 4 h b 0x54"}, {}, 0},
      {"q 1 0 0 1 5 5 cm Q", {"q", "cm 1 0 0 1 5 5", "Q"}, {}, 0},
      // Line widths are clamped; cm numbers and path coordinates keep
      // their size: a cm past 16.16 becomes a scaling and the rest (their
      // product is the matrix), a path is recorded divided by a power of
      // two that its flags keep (0x200: four).
      {"2147483647 w -40000 0 0 1 0 0 cm", {"w 32767", "cm 2 0 0 2 0 0", "cm -20000 0 0 0.5 0 0"}, {}, 0},
      {"1 2 m 80000 -4 l S", {"path m 0.25 0.5 l 20000 -1 S 0x210"}, {}, 0},
      {"2 j 9 Tr 0 Tr", {"j 2", "Tr 9", "Tr 0"}, {}, 0},
      {"/F1 12 Tf (Hi) Tj 1 2 (x) \"", {"Tf /F1 12", "Tj (Hi)", "\" 1 2 (x)"}, {}, 0},
      {"[(a) -5 (b) 0.5] TJ", {"TJ [(a) -5 (b) 0.5]"}, {}, 0},
      {"[] 0 d [3 1.5] 2 d", {"d [] 0", "d [3 1.5] 2"}, {}, 0},
      {"/Im1 Do /CS0 cs /GS1 gs", {"Do /Im1", "cs /CS0", "gs /GS1"}, {}, 0},
      {"0.25 scn 1 0 0 SC", {"scn 0.25", "SC 1 0 0"}, {}, 0},
      {"/P1 scn", {}, {"PDErrContentNoPattern P1"}, 0},
      {"scn", {}, {"PDErrContentTooFewOperands"}, 0},
      // Marked content and its property lists leave no trace.
      {"/Span << /MCID 0 /On true >> BDC 1 g EMC /Tag MP", {"g 1"}, {}, 0},
      {"EX EX", {}, {"PDErrContentStrayEX", "PDErrContentStrayEX"}, 0},
      {"foo 1 g bar baz", {"g 1"}, {"PDErrContentUnknownOperator foo", "PDErrContentUnknownOperators"}, 0},
      {"BX foo 1 2 bar EX 1 g", {"g 1"}, {}, 0},
      // An unknown operator ends an open path without painting it.
      {"0 0 m 1 1 l sh 0 g", {"path m 0 0 l 1 1 0x0", "g 0"}, {"PDErrContentUnknownOperator sh"}, 0},
      {"] 1 g", {"g 1"}, {}, 0},
      {"(a) 0.5 w", {"w 0.5"}, {}, 0},
      // Errors end the parse.
      {"[1 /a] TJ", {}, {}, PDErrContentTooFewOperands},
      {"1 ]", {}, {}, PDErrContentBadOperand},
      {"3 j", {}, {}, PDErrContentOperandRange},
      {"10 Tr", {}, {}, PDErrContentOperandRange},
      {"-1 Tr", {}, {}, PDErrContentOperandRange},
      {"-1 J", {}, {}, PDErrContentOperandRange},
      {"1.5 j", {}, {}, PDErrContentBadOperand},
      {"(F1) 12 Tf", {}, {}, PDErrContentBadOperand},
      {"5 cs", {}, {}, PDErrContentBadOperand},
      {"12 Do", {}, {}, PDErrContentBadOperand},
      {"[1 2 3 4 5 6 7 8 9 10 11 12] 0 d", {}, {}, PDErrContentDashTooLong},
      {"[0 0] 0 d", {}, {}, PDErrContentBadDashElement},
      {"[-1 2] 0 d", {}, {}, PDErrContentBadDashElement},
      {"[(a)] 0 d", {}, {}, PDErrContentBadOperand},
      {"1 0 d", {}, {}, PDErrContentBadOperand},
      {"[1] -40000 d", {}, {}, PDErrContentValueRange},
      {"-1 w", {}, {}, PDErrContentValueRange},
      {"-0.5 i", {}, {}, PDErrContentValueRange},
      {"0.5 M", {}, {}, PDErrContentValueRange},
      {"w", {}, {}, PDErrContentTooFewOperands},
      {"2 l", {}, {}, PDErrContentTooFewOperands},
      {"1 (a) m", {}, {}, PDErrContentBadOperand},
      {"Tj", {}, {}, PDErrContentTooFewOperands},
      {"5 Tj", {}, {}, PDErrContentBadOperand},
      {"1 2 (a) \"", {"\" 1 2 (a)"}, {}, 0},
      {"1 (a) (b) \"", {}, {}, PDErrContentBadOperand},
  };
  Expect(cases, std::size(cases));
}

TEST_F(Checks, WarningsRaiseWithoutAnErrorProcedure) {
  // Five operands are too many for rg, which is a warning in the table above.
  PDContentMachine m = Machine(Page({"1 2 3 4 5 rg"}));
  // With no procedure to report to, the same warning is raised as an error and ends the run.
  PDContentMachineSetErrorProc(m, nullptr, nullptr);
  EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(PDErrContentTooManyColours));
  EXPECT_EQ(PDContentMachineGetContentState(m), 0);  // the recording was discarded
}

// P1 is a usable tiling pattern, P2 an integer, P3 is absent and P4 has PatternType 2. Only the
// two uses of P1 reach the log. P4 gives two warnings, one for its type and one for the pattern as
// a whole, so three bad names make four warnings.
TEST_F(Checks, PatternResourcesAreLookedUp) {
  LymObj page = Page({"/P1 scn /P2 scn /P3 scn /P4 scn 0.5 /P1 SCN"});
  LymObj res = LymDictNew(doc_, 0, 1), pats = LymDictNew(doc_, 0, 3);
  LymDictPutValue(page, QSAtom_Resources, res);
  LymDictPutValue(res, QSAtom_Pattern, pats);
  LymObj tiling = Stream("0 0 1 1 re f");
  for (auto [key, value] : {std::pair<const char *, int>{"PatternType", 1},
                            {"PaintType", 1},
                            {"TilingType", 1},
                            {"XStep", 10},
                            {"YStep", 10}})
    LymDictPutValue(tiling, QSAtomFromString(key), LymIntegerNew(nullptr, 0, value));
  LymObj shading = LymDictNew(doc_, 1, 1);
  LymDictPutValue(shading, QSAtom_PatternType, LymIntegerNew(nullptr, 0, 2));
  LymDictPutValue(pats, QSAtomFromString("P1"), tiling);
  LymDictPutValue(pats, QSAtomFromString("P2"), LymIntegerNew(nullptr, 0, 7));
  LymDictPutValue(pats, QSAtomFromString("P4"), shading);
  PDContentMachine m = Machine(page);
  PDContentMachineRun(m, nullptr);
  EXPECT_EQ(TheLog().ops, (std::vector<std::string>{"scn /P1", "SCN 0.5 /P1"}));
  // Shading patterns are not decoded into the cache.
  EXPECT_EQ(TheLog().warnings, (std::vector<std::string>{"PDErrContentBadPattern", "PDErrContentNoPattern P3",
                                                         "PDErrContentPatternType 2", "PDErrContentBadPattern"}));
}

TEST_F(Checks, InlineImagesAreReadWholeAtParseTime) {
  // The data length comes from the dictionary: two gray pixels of 8 bits are two bytes, eight mask
  // pixels are one byte. With /W 4 at least four bytes are wanted, so the space and the E of EI
  // are read as samples and no EI is left to find. One stray word before EI is stepped over, two
  // raise. The last case both warns and raises.
  const Case cases[] = {
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI 1 g", {"BI", "g 1"}, {}, 0},
      {"BI /W 8 /H 1 /IM true ID \xFF EI", {"BI"}, {}, 0},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 x EI 0 g", {"BI", "g 0"}, {}, 0},
      {"BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID 0a0b0c> EI", {"BI"}, {}, 0},
      {"BI /W 4 /H 1 /BPC 8 ID \x01\x02 EI", {}, {}, PDErrContentEndInImage},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 x y EI", {}, {}, PDErrContentNoEI},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01", {}, {"PDErrContentShortImageData"}, PDErrContentEndInImage},
  };
  Expect(cases, std::size(cases));
}

}  // namespace
}  // namespace contenttest
