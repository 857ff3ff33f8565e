// The general graphics-state operators: their state changes and what they
// send to the port, compared with a logging port's transcript.
#include "content_test_util.h"
#include "logging_port.h"
#include "resource_cache_priv.h"

namespace contenttest {
namespace {

// Runs content text through a machine that has the default actions, then compares the lines at a
// logging port, the logged warnings and the run's error with what each case expects. Draw() makes
// a fresh machine each time, sets it up on the shared port, empties the port's log and runs. It
// leaves TheLog() alone, so a test that checks warnings clears that first. Some tests read the
// machine's state entries after the run instead of the transcript.
class GState : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    // Has to follow the base SetUp, which fills the slots with spies; with those left in,
    // operators would be logged rather than carried out. Rows count from 1.
    for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
    port_ = LoggingPortCreate();
  }
  void TearDown() override {
    GPortDestroy(port_);
    ContentTest::TearDown();
  }
  // Runs the page drawing into the logging port; answers the error.
  QSErrorCode Draw(LymObj page, PDContentMachine *out = nullptr) {
    PDContentMachine m = PDContentMachineNew(doc_, 0, nullptr, page, LymObjGetNull(), 1);
    // Kept in the fixture's list, so the machine handed out through `out` can still be read after
    // the run.
    machines_.push_back(m);
    // Only its address matters, as a non-null renderer; no content in these tests shows text.
    static int renderer;
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, port_, &renderer, 0, nullptr, nullptr,
                          nullptr, 0x10000, 0, 0);
    PDContentMachineSetErrorProc(m, LogWarning, nullptr);
    if (out) *out = m;
    // Drops earlier lines, so the transcript holds this run alone even when a test draws twice.
    LoggingPortClear(port_);
    return Raised([&] { PDContentMachineRun(m, nullptr); });
  }
  GPort *port_ = nullptr;
};

// The same depths on 32- and 64-bit builds: 168 states (the first and 167
// q) and 8,190 operands; one more raises 0x40000004.
TEST_F(GState, StateAndOperandStacksStopAtTheirLimits) {
  auto repeat = [](const char *text, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += text;
    return s;
  };
  struct Case {
    const char *label;
    std::string content;
    bool tooBig;
  } cases[] = {
      {"167 q", repeat("q ", 167), false},
      {"168 q", repeat("q ", 168), true},
      {"8,190 operands", repeat("1 ", 8190) + "n", false},
      {"8,191 operands", repeat("1 ", 8191) + "n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const QSErrorCode err = Draw(Page({c.content}));
    // Within the limit only the too-big error is ruled out; a run ending in another error would
    // still pass.
    if (c.tooBig)
      EXPECT_EQ(Hex(err), Hex(QSErrArrayTooBig));
    else
      EXPECT_NE(Hex(err), Hex(QSErrArrayTooBig));
  }
}

TEST_F(GState, OperatorsChangeTheStateAndTellThePort) {
  LymObj page = Page({});
  // Draw() passes a null resources object, so `gs` names are looked up through the page's own
  // Resources entry.
  LymObj res = LymDictNew(doc_, 1, 1), states = LymDictNew(doc_, 0, 3);
  LymDictPutValue(page, QSAtom_Resources, res);
  LymDictPutValue(res, QSAtom_ExtGState, states);
  LymObj both = LymDictNew(doc_, 1, 2), trOnly = LymDictNew(doc_, 1, 1);
  LymDictPutValue(both, QSAtom_SA, LymBooleanNew(nullptr, 0, 0));
  LymDictPutValue(both, QSAtom_OP, LymBooleanNew(nullptr, 0, 1));
  LymDictPutValue(trOnly, QSAtom_TR, LymNameNew(nullptr, 0, QSAtom_Identity));
  LymDictPutValue(states, QSAtomFromString("Both"), both);
  LymDictPutValue(states, QSAtomFromString("TROnly"), trOnly);
  // An integer where a dictionary belongs: it gives a warning, as the absent name Missing does,
  // and the run still ends without error.
  LymDictPutValue(states, QSAtomFromString("Bad"), LymIntegerNew(nullptr, 0, 1));
  struct Case {
    const char *content;
    std::vector<std::string> port;
    std::vector<std::string> warnings;
    QSErrorCode error;
  };
  const Case cases[] = {
      {"q 2 w 1 J 2 j 4 M [3 1.5] 0.5 d Q",
       {"GSave", "SetLineWidth 2", "SetLineCap 1", "SetLineJoin 2", "SetMiterLimit 4", "SetDash 0.5 [3 1.5]",
        "GRestore"},
       {},
       0},
      {"[] 0 d [1 2 3 4 5 6 7 8 9 10 11] 3 d", {"SetDash 0 []", "SetDash 3 [1 2 3 4 5 6 7 8 9 10 11]"}, {}, 0},
      {"/Perceptual ri 0.5 i", {}, {}, 0},
      {"/Both gs /TROnly gs", {"SetStrokeAdjust 0", "SetOverprint 1"}, {}, 0},
      {"/Missing gs /Bad gs", {}, {"PDErrContentNoExtGState Missing", "PDErrContentBadExtGState"}, 0},
      {"Q", {}, {}, PDErrContentNestedDepth},
      {"q Q Q", {"GSave", "GRestore"}, {}, PDErrContentNestedDepth},
      // States left open are restored on the port when the run ends, also
      // when an error cut the content short.
      {"q q 3 w", {"GSave", "GSave", "SetLineWidth 3", "GRestore", "GRestore"}, {}, 0},
      {"q /Missing gs", {"GSave", "GRestore"}, {"PDErrContentNoExtGState Missing"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    TheLog().Clear();
    // Each case swaps the Contents of the one page, so all share its resources.
    LymDictPutValue(page, QSAtom_Contents, Stream(c.content));
    EXPECT_EQ(Hex(Draw(page)), Hex(c.error));
    EXPECT_EQ(LoggingPortLines(port_), c.port);
    EXPECT_EQ(TheLog().warnings, c.warnings);
  }
}

TEST_F(GState, StateEntriesHoldWhatTheOperatorsSet) {
  PDContentMachine m = nullptr;
  ASSERT_EQ(Draw(Page({"0 1 -1 0 0 0 cm 2 0 0 2 10 20 cm [2 1] 0 d"}), &m), 0u);
  ASSERT_EQ(m->gstack->count, 1);
  const PDGState *g = m->gstate;
  // The second matrix applies first: (x, y) -> (-2y - 20, 2x + 10).
  EXPECT_EQ(g->ctm.a, 0);
  // Entries are 16.16 fixed point, so 2 << 16 is 2.0. Traced: (1, 1) becomes (12, 22) by the
  // second matrix, then (-22, 12) by the first.
  EXPECT_EQ(g->ctm.b, 2 << 16);
  EXPECT_EQ(g->ctm.c, -2 << 16);
  EXPECT_EQ(g->ctm.h, -20 << 16);
  EXPECT_EQ(g->ctm.v, 10 << 16);
  EXPECT_EQ(g->lineWidth, 0);  // no w: the port keeps its own
  EXPECT_EQ(g->miterLimit, 10 << 16);
  EXPECT_EQ(g->dashCount, 2);
  EXPECT_EQ(g->dash[1], 1 << 16);
  EXPECT_EQ(g->font, -1);
  // A singular matrix is applied as it is.
  ASSERT_EQ(Draw(Page({"0 0 0 0 0 0 cm"}), &m), 0u);
  EXPECT_EQ(m->gstate->ctm.a, 0);
  EXPECT_EQ(m->gstate->ctm.d, 0);
  // Counts the second drawing only: its single cm, singular or not, leaves one line.
  EXPECT_EQ(LoggingPortLines(port_).size(), 1u);
}

TEST_F(GState, RunsThatDoNotDrawLeaveThePortAlone) {
  PDContentMachine m = ContentTest::Machine(Page({"q 3 w 1 0 0 1 4 4 cm Q 5 w"}));
  for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
  // Sets the machine up again, now with neither port nor renderer, for a font-usage run.
  PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                        0x10000, 0, PDRunFontUsage);
  PDContentMachineRun(m, nullptr);
  // The 3 and the shift by 4 went with the state Q dropped; the 5 set afterwards stays.
  EXPECT_EQ(m->gstate->lineWidth, 5 << 16);
  EXPECT_EQ(m->gstate->ctm.h, 0);
}

}  // namespace
}  // namespace contenttest
