// The colour operators: spaces and colours of the state, indexed lookups,
// tint transforms, patterns, and the colour sent to the port at painting.
#include "content_test_util.h"
#include "logging_port.h"
#include "resource_cache_priv.h"

namespace contenttest {
namespace {

// Holds one page whose resource dictionaries start empty. A test fills them, Run makes its string
// the page's contents and executes it, and the test then reads the graphics state, the warnings or
// the port log. SetUp ties the dictionaries to the page first; entries added later are still found
// through it.
class Colour : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    // Rows count from 1, so the last is PDOpRowCount itself. Setting default actions keeps results
    // independent of what was set before.
    for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
    page_ = Page({});
    LymObj res = LymDictNew(doc_, 1, 2);
    spaces_ = LymDictNew(doc_, 1, 4);
    patterns_ = LymDictNew(doc_, 1, 2);
    LymDictPutValue(page_, QSAtom_Resources, res);
    LymDictPutValue(res, QSAtom_ColorSpace, spaces_);
    LymDictPutValue(res, QSAtom_Pattern, patterns_);
  }
  // Builds a tiling pattern. Paint type 1 brings its own colours; type 2 takes its colour from the
  // operands of scn.
  LymObj Pattern(int paintType) {
    LymObj p = Stream("0 0 1 1 re f");
    for (auto [k, v] : {std::pair<const char *, int>{"PatternType", 1},
                        {"PaintType", paintType},
                        {"TilingType", 1},
                        {"XStep", 1},
                        {"YStep", 1}})
      LymDictPutValue(p, A(k), Int(v));
    return p;
  }
  PDContentMachine Run(const std::string &content) {
    LymDictPutValue(page_, QSAtom_Contents, Stream(content));
    PDContentMachine m = Machine(page_);
    // Cleared after the machine is made, so the warnings are those of the content alone.
    TheLog().Clear();
    PDContentMachineRun(m, nullptr);
    return m;
  }
  LymObj page_, spaces_, patterns_;
};

// All four components are compared, so those a model doesn't use must be zero, and an empty
// warning list means the run must be silent.
struct Want {
  const char *content;
  bool fill;
  QSInt32 model;
  std::vector<QSFixed> c;
  std::vector<std::string> warnings;
};

TEST_F(Colour, OperatorsSetTheColoursOfTheState) {
  // Four RGB entries of three bytes. Index 2 is 40 80 FF, each byte repeated to fill 16 bits (0x40
  // gives 0x4040); index 9 is held to the last entry, which is white.
  std::string lookup("\x00\x00\x00\x10\x20\x30\x40\x80\xFF\xFF\xFF\xFF", 12);
  LymDictPutValue(spaces_, A("Idx"),
                  Arr({Name("Indexed"), Name("DeviceRGB"), Int(3), LymStringNew(doc_, 0, lookup.data(), 12)}));
  LymDictPutValue(spaces_, A("Sep"), Arr({Name("Separation"), Name("Spot"), Name("DeviceGray"), Name("Identity")}));
  // Two 8-bit samples, 0 and 255: a tint of 0.5 falls halfway and gives 0x8000.
  LymObj fn = Stream(std::string("\x00\xFF", 2));
  for (auto [k, v] : {std::pair<const char *, LymObj>{"FunctionType", Int(0)},
                      {"Domain", Arr({Int(0), Int(1)})},
                      {"Range", Arr({Int(0), Int(1)})},
                      {"BitsPerSample", Int(8)},
                      {"Size", Arr({Int(2)})}})
    LymDictPutValue(fn, A(k), v);
  LymDictPutValue(spaces_, A("SepFn"), Arr({Name("Separation"), Name("Spot"), Name("DeviceGray"), fn}));
  // Exponential: C0 + x^2 (C1 - C0), the last output above its Range.
  LymObj exp = LymDictNew(doc_, 1, 5);
  const LymObj half = LymFixedNew(nullptr, 0, 0x8000);
  // For a tint of 0.5, x^2 is 0.25: 1 - 0.25 = 0.75 (0xC000), 1 - 0.125 = 0.875 (0xE000), and 1 +
  // 0.5 = 1.5, which the Range cuts to 1.
  for (auto [k, v] : {std::pair<const char *, LymObj>{"FunctionType", Int(2)},
                      {"Domain", Arr({Int(0), Int(1)})},
                      {"C0", Arr({Int(1), Int(1), Int(1)})},
                      {"C1", Arr({Int(0), half, Int(3)})},
                      {"Range", Arr({Int(0), Int(1), Int(0), Int(1), Int(0), Int(1)})},
                      {"N", Int(2)}})
    LymDictPutValue(exp, A(k), v);
  LymDictPutValue(spaces_, A("SepExp"), Arr({Name("Separation"), Name("Spot"), Name("DeviceRGB"), exp}));
  // Tint transforms that cannot be evaluated: every output is the tint.
  LymObj calc = Stream("{ dup dup }");
  LymDictPutValue(calc, A("FunctionType"), Int(4));
  LymDictPutValue(spaces_, A("SepCalc"), Arr({Name("Separation"), Name("Spot"), Name("DeviceRGB"), calc}));
  LymDictPutValue(spaces_, A("SepOther"), Arr({Name("Separation"), Name("Spot"), Name("DeviceCMYK"), Name("Other")}));
  LymObj lab = LymDictNew(doc_, 1, 1);
  LymDictPutValue(lab, QSAtom_WhitePoint, Arr({Int(1), Int(1), Int(1)}));
  LymDictPutValue(spaces_, QSAtom_Lab, Arr({Name("Lab"), lab}));
  LymDictPutValue(spaces_, A("PatRGB"), Arr({Name("Pattern"), Name("DeviceRGB")}));
  LymDictPutValue(patterns_, A("Coloured"), Pattern(1));
  LymDictPutValue(patterns_, A("Uncoloured"), Pattern(2));
  // Components are 16.16 fixed point, with full intensity stored as 0xFFFF. Lab keeps its own
  // units, so an L of 150 is cut to 100 << 16. Too few operands for DeviceRGB bring a warning and
  // leave the colour at gray zero. After an unknown space name gray is in force, so 0.5 still sets
  // 0x8000.
  const Want wants[] = {
      {"1 g", true, 0, {0xFFFF, 0, 0, 0}, {}},
      {"0.5 G", false, 0, {0x8000, 0, 0, 0}, {}},
      {"1 0.5 2 rg", true, 1, {0xFFFF, 0x8000, 0xFFFF, 0}, {}},
      {"0 0 0 1 K", false, 2, {0, 0, 0, 0xFFFF}, {}},
      {"/DeviceRGB cs 0.5 sc", true, 0, {0, 0, 0, 0}, {"PDErrContentColourCount"}},
      {"/Idx cs 2 sc", true, 1, {0x4040, 0x8080, 0xFFFF, 0}, {}},
      {"/Idx cs 9 sc", true, 1, {0xFFFF, 0xFFFF, 0xFFFF, 0}, {}},
      {"/Sep cs 0.25 sc", true, 0, {0x4000, 0, 0, 0}, {}},
      {"/SepFn cs 0.5 sc", true, 0, {0x8000, 0, 0, 0}, {}},
      {"/SepExp cs 0.5 sc", true, 1, {0xC000, 0xE000, 0xFFFF, 0}, {}},
      {"/SepCalc cs 0.25 sc 1 0 0 rg", true, 1, {0xFFFF, 0, 0, 0}, {"PDErrContentBadFunction"}},
      {"/SepCalc CS 0.25 SC", false, 1, {0x4000, 0x4000, 0x4000, 0}, {"PDErrContentBadFunction"}},
      {"/SepOther cs 0.25 sc", true, 2, {0x4000, 0x4000, 0x4000, 0x4000}, {"PDErrContentBadFunction"}},
      {"/Lab CS 150 0 0 SC", false, 3, {100 << 16, 0, 0, 0}, {}},
      {"/Pattern cs /Coloured scn", true, 0, {0x8000, 0, 0, 0}, {}},
      {"/PatRGB cs 0.25 0.5 1 /Uncoloured scn", true, 1, {0x4000, 0x8000, 0xFFFF, 0}, {}},
      {"/Nope cs 0.5 sc", true, 0, {0x8000, 0, 0, 0}, {"PDErrContentBadSpaceName Nope"}},
  };
  for (const Want &w : wants) {
    SCOPED_TRACE(w.content);
    PDContentMachine m = Run(w.content);
    const PDStateColor &c = w.fill ? m->gstate->fillColor : m->gstate->strokeColor;
    EXPECT_EQ(c.model, w.model);
    EXPECT_EQ(std::vector<QSFixed>(c.c, c.c + 4), w.c);
    EXPECT_EQ(TheLog().warnings, w.warnings);
  }
}

// Four paint calls give three lines: the fill, the stroke, plain black once blackOnly is set, and
// nothing for the fill after glyphBoxDeclared is set.
TEST_F(Colour, PaintingSendsTheStateColourToThePort) {
  GPort *port = LoggingPortCreate();
  PDContentMachine m = Run("0.25 0.5 1 rg 0 0 0 1 K");
  m->port = port;
  PDContentSetFillPaint(m);
  PDContentSetStrokePaint(m);
  m->blackOnly = 1;
  PDContentSetFillPaint(m);
  m->gstate->glyphBoxDeclared = 1;
  PDContentSetFillPaint(m);
  EXPECT_EQ(LoggingPortLines(port),
            (std::vector<std::string>{"SetColor rgb 0.25 0.5 1", "SetCalCMYK 0 0 0 1", "SetColor gray 0"}));
  // Detached first, so the machine isn't left pointing at a destroyed port.
  m->port = nullptr;
  GPortDestroy(port);
}

TEST_F(Colour, CalibratedSpacesReachThePortWithTheirParameters) {
  LymObj gray = LymDictNew(doc_, 1, 2);
  LymDictPutValue(gray, QSAtom_WhitePoint, Arr({Int(1), Int(1), Int(1)}));
  LymDictPutValue(gray, QSAtom_Gamma, Int(2));
  LymObj rgb = LymDictNew(doc_, 1, 2);
  LymDictPutValue(rgb, QSAtom_WhitePoint, Arr({Int(1), Int(1), Int(1)}));
  LymDictPutValue(rgb, QSAtom_Gamma, Arr({Int(1), Int(2), Int(3)}));
  LymObj lab = LymDictNew(doc_, 1, 2);
  LymDictPutValue(lab, QSAtom_WhitePoint, Arr({Int(1), Int(1), Int(1)}));
  LymDictPutValue(lab, QSAtom_Range, Arr({Int(-50), Int(50), Int(-20), Int(20)}));
  LymObj calRGB = Arr({Name("CalRGB"), rgb});
  LymDictPutValue(spaces_, QSAtom_CG, Arr({Name("CalGray"), gray}));
  LymDictPutValue(spaces_, QSAtom_CR, calRGB);
  LymDictPutValue(spaces_, QSAtom_Lab, Arr({Name("Lab"), lab}));
  // The single entry 33 66 99 is 51, 102 and 153 out of 255, or 0.2, 0.4 and 0.6.
  LymDictPutValue(spaces_, A("Idx"), Arr({Name("Indexed"), calRGB, Int(0), LymStringNew(doc_, 0, "\x33\x66\x99", 3)}));
  struct Case {
    const char *content;
    std::vector<std::string> port;
  };
  // Space parameters come before the colour that depends on them. Lab a and b are cut to the
  // Range: 80 becomes 50 and -80 becomes -20.
  const Case cases[] = {
      {"/CG cs 0.5 sc", {"SetCalGraySpace gamma 2", "SetColor gray 0.5 cal"}},
      {"/CR cs 1 0.5 0 sc", {"SetCalRGBSpace gamma 1 2 3", "SetColor rgb 1 0.5 0 cal"}},
      {"/Lab cs 50 80 -80 sc", {"SetLabSpace a -50 50 b -20 20", "SetColor lab 50 50 -20 cal"}},
      // The base of an Indexed space is the space the colour is in.
      {"/Idx cs 0 sc", {"SetCalRGBSpace gamma 1 2 3", "SetColor rgb 0.2 0.4 0.6 cal"}},
      {"0.5 0 1 rg", {"SetColor rgb 0.5 0 1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    LoggingPortClear(logPort_);
    Run(std::string(c.content) + " 0 0 1 1 re f");
    std::vector<std::string> lines = LoggingPortLines(logPort_);
    // Lines beyond the expected ones, such as those of the added fill, are dropped; a log that is
    // too short stays short and fails the comparison.
    lines.resize(lines.size() > c.port.size() ? c.port.size() : lines.size());
    EXPECT_EQ(lines, c.port);
  }
  // What image drawing sends before a calibrated image.
  PDContentMachine m = Run("");
  LoggingPortClear(logPort_);
  // This call adds the one expected line, for the base of the Indexed space. The device space
  // sends nothing, nor does calRGB once calibratedColour is 0.
  PDContentSendSpaceParameters(m, LymDictGetValue(spaces_, A("Idx")));
  PDContentSendSpaceParameters(m, Name("DeviceRGB"));
  m->calibratedColour = 0;
  PDContentSendSpaceParameters(m, calRGB);
  EXPECT_EQ(LoggingPortLines(logPort_), std::vector<std::string>{"SetCalRGBSpace gamma 1 2 3"});
}

TEST_F(Colour, ColourRecordsKnowBlackAndWhite) {
  PDStateColor c;
  PDColorSetGray(&c, 0);
  EXPECT_TRUE(PDColorIsBlack(&c));
  PDColorSetGray(&c, 0xFFFF);
  EXPECT_TRUE(PDColorIsWhite(&c));
  // Full gray no longer counts as white once the record is marked calibrated.
  c.calibrated = 1;
  EXPECT_FALSE(PDColorIsWhite(&c));
  // In CMYK, black is full K with the other three at zero.
  c = PDStateColor{nullptr, 0x10000, 2, 0, {0, 0, 0, 0xFFFF}};
  EXPECT_TRUE(PDColorIsBlack(&c));
  EXPECT_FALSE(PDColorIsWhite(&c));
}

}  // namespace
}  // namespace contenttest
