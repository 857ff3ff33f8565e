// Runs of the content machine: Contents forms, chunked recording, time
// slices, suspension on data that has not arrived, cancelling, re-entry
// and nesting limits.
#include <functional>

#include "content_test_util.h"
#include "pd_doc_fonts.h"
#include "qs_stream_kinds.h"
#include "qs_time.h"

namespace contenttest {
namespace {

// The fixture's own name hides the helper ContentTest::Machine, so the tests must call that helper
// with its class name in front.
class Machine : public ContentTest {
 protected:
  void TearDown() override {
    // Done here and not at the end of a test, so that a failed assertion that leaves the test
    // early cannot carry SteppingClock into the next one.
    QSSetMillisecondProc(nullptr);
    ContentTest::TearDown();
  }
  // The operators a content gives when run whole in one go.
  std::vector<std::string> Reference(const std::vector<std::string> &streams) {
    TheLog().Clear();
    PDContentMachine m = ContentTest::Machine(Page(streams));
    PDContentMachineRun(m, nullptr);
    EXPECT_EQ(PDContentMachineGetRunState(m), 3);
    auto ops = TheLog().ops;
    // Leaves the log empty, so that the caller's own run is compared without the reference
    // operators in front.
    TheLog().Clear();
    return ops;
  }
};

QSUns32 gMillis = 0;
// Every reading moves the time on by 16 ms, so a time slice runs out after a number of readings
// and not by the speed of the computer.
QSUns32 QSCALL SteppingClock() { return gMillis += 16; }

// Each repeat logs ten operators, since the path from m to S is logged as one. Offsets, string
// lengths and letters change with i, so that a stretch lost or played twice shows up in a
// comparison.
std::string LongContent(int repeats) {
  std::string s;
  for (int i = 0; i < repeats; ++i) {
    s += "q 1 0 0 1 " + std::to_string(i % 50) + " 2 cm 0 0 m 10 10 l 20 0 l h S\n";
    s += "BT /F1 12 Tf (" + std::string(40 + i % 30, 'a' + i % 26) + ") Tj [(x) -3 (y)] TJ ET 0.5 g Q\n";
  }
  return s;
}

TEST_F(Machine, ContentsFormsAndTheirErrors) {
  struct Case {
    const char *label;
    std::function<LymObj()> page;
    QSErrorCode error;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {"no Contents", [&] { return Page({}); }, 0, {}},
      {"one stream", [&] { return Page({"1 g"}); }, 0, {"g 1"}},
      {"operands across streams",
       [&] {
         // Both breaks fall between operands and their operator: rg takes two numbers from the
         // first stream and one from the second, and the 5 waits for the w of the third.
         return Page({"1 0", "0 rg 5", " w 0 0 m", " 1 1 l S"});
       },
       0,
       {"rg 1 0 0", "w 5", "path m 0 0 l 1 1 S 0x10"}},
      {"an array of one", [&] { return Page({"0 g"}, true); }, 0, {"g 0"}},
      {"empty array",
       [&] {
         LymObj p = Page({});
         // An empty array is an error, although a page with no Contents at all runs to its end and
         // draws nothing.
         LymDictPutValue(p, QSAtom_Contents, LymArrayNew(doc_, 0, 0));
         return p;
       },
       PDErrContentBadContents,
       {}},
      {"a number",
       [&] {
         LymObj p = Page({});
         LymDictPutValue(p, QSAtom_Contents, LymIntegerNew(nullptr, 0, 4));
         return p;
       },
       PDErrContentBadContents,
       {}},
      {"null entries are passed over",
       [&] {
         LymObj p = Page({"1 g", "0 g"});
         // The null goes between the two streams, so both must still run, in order.
         LymArrayInsertElem(LymDictGetValue(p, QSAtom_Contents), 1, LymObjGetNull());
         return p;
       },
       0,
       {"g 1", "g 0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TheLog().Clear();
    PDContentMachine m = ContentTest::Machine(c.page());
    EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(c.error));
    // Checked for the failing cases too: their list is empty, so the error has to come before any
    // operator is played.
    EXPECT_EQ(TheLog().ops, c.ops);
    if (!c.error) {
      EXPECT_EQ(PDContentMachineGetRunState(m), 3);
    }
  }
}

TEST_F(Machine, LongContentSwitchesChunksOnlyBetweenOperators) {
  // A path of many segments and strings on the stack must not be split.
  std::string content = LongContent(600) + "0 0 m";
  // 800 segments make one path, which must come out as a single operator however long its
  // recording is.
  for (int i = 0; i < 800; ++i) content += " " + std::to_string(i) + " 1 l";
  content += " S (" + std::string(30000, 'z') + ") (b) (c) Tj Tj Tj 1 g\n";
  PDContentMachine m = ContentTest::Machine(Page({content}));
  PDContentMachineRun(m, nullptr);
  ASSERT_EQ(PDContentMachineGetRunState(m), 3);
  std::vector<std::string> first = TheLog().ops;
  // The five after the repeats are the path, three Tj and g.
  ASSERT_EQ(first.size(), 600u * 10 + 5);
  EXPECT_EQ(first[0], "q");
  EXPECT_EQ(first[600 * 10 - 1], "Q");
  // The three strings are pushed before the first Tj, so they come off in reverse: (c), (b), then
  // the long one.
  EXPECT_EQ(first[600 * 10 + 1], "Tj (c)");
  EXPECT_EQ(first[600 * 10 + 3], "Tj (" + std::string(30000, 'z') + ")");
  EXPECT_EQ(first.back(), "g 1");
  // Makes sure the content really was spread over many chunks; otherwise the test would pass
  // without a switch ever happening.
  EXPECT_GT(m->chunkTable->count, 8);
  // Every code chunk ends where an operator ends: a replay from the start
  // gives the same operators again.
  TheLog().Clear();
  PDContentMachineReset(m);
  PDContentMachineRun(m, nullptr);
  EXPECT_EQ(TheLog().ops, first);
  EXPECT_EQ(PDContentMachineGetContentState(m), 2);
}

TEST_F(Machine, SlicedRunsFinishOverSeveralCallsAndDoneRunsWaitForReset) {
  std::string content = LongContent(200);
  auto reference = Reference({content});
  gMillis = 0;
  QSSetMillisecondProc(SteppingClock);
  PDContentMachine m = ContentTest::Machine(Page({content}), 0, 1);
  int runs = 0;
  // The bound on runs keeps a machine that makes no progress from hanging the test.
  while (PDContentMachineGetRunState(m) != 3 && runs < 10000) {
    PDContentMachineRun(m, nullptr);
    ++runs;
  }
  EXPECT_GT(runs, 5);
  EXPECT_EQ(TheLog().ops, reference);
  // A finished machine ignores runs until it is reset; the reset keeps the
  // recording, so the next runs only replay it.
  PDContentMachineRun(m, nullptr);
  // The log was not cleared, so an unchanged size shows that the extra run played nothing.
  EXPECT_EQ(TheLog().ops.size(), reference.size());
  PDContentMachineReset(m);
  TheLog().Clear();
  runs = 0;
  while (PDContentMachineGetRunState(m) != 3 && runs < 10000) {
    PDContentMachineRun(m, nullptr);
    ++runs;
    // Holds after each slice, not just at the end: a pause in the replay must not give up the
    // recording.
    EXPECT_EQ(PDContentMachineGetContentState(m), 2);
  }
  EXPECT_GT(runs, 5);
  EXPECT_EQ(TheLog().ops, reference);
}

// A content stream whose bytes arrive piecemeal: reading past what has
// arrived fails as a byte-range file does.
struct Arrival {
  std::string bytes;
  // Length of the prefix of bytes that may be read so far; a test raises it to let the rest
  // arrive.
  size_t available = 0;
  int opens = 0;
};
Arrival *gArrival = nullptr;

struct Reader {
  size_t pos = 0;
};

// Gives what has arrived, even if less than asked for, and raises only when nothing new is left.
// With 9 bytes available, a first read of 100 returns 9 and the next one raises.
QSInt32 QSCALL ReadArrived(void *buffer, QSInt32 size, void *clientData) {
  auto *r = static_cast<Reader *>(clientData);
  // The true end must be tested first: once everything has arrived, pos also equals available, and
  // the end would be raised as missing data.
  if (r->pos >= gArrival->bytes.size()) return 0;
  if (r->pos >= gArrival->available) QSRaiseNoReturn(QSErrFileNotYet);
  size_t n = std::min((size_t)size, gArrival->available - r->pos);
  std::memcpy(buffer, gArrival->bytes.data() + r->pos, n);
  r->pos += n;
  return (QSInt32)n;
}

// The streams hold bare pointers to their readers, so the readers live here, outside any one open.
// A slot is used again after 64 opens.
std::vector<Reader> gReaders(64);

QSStream OpenArrived(LymObj) {
  Reader *r = &gReaders[(size_t)gArrival->opens++ % gReaders.size()];
  *r = Reader{};
  return QSProcStreamOpen(ReadArrived, r);
}

TEST_F(Machine, DataNotHereSuspendsAnInterruptibleRunThatResumesAfterTheLastToken) {
  const std::string content =
      "1 0 0 rg 0.5 g 0 0 m 10 10 l S BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI (a string) Tj 4 w [1 2] 0 d Q";
  // Taken before the opener is replaced, so the reference run does not depend on gArrival.
  auto reference = Reference({content});
  Arrival arrival{content};
  gArrival = &arrival;
  PDContentSetStreamOpener(OpenArrived);
  // The cuts fall at different kinds of places: 0 before anything, 5 after the operands of rg, 12
  // right behind 0.5, where more digits could follow, 45 inside the inline image's dictionary, 70
  // inside the string and 90 behind the dash array.
  for (size_t cut : {0, 5, 9, 12, 30, 45, 70, 80, 90}) {
    SCOPED_TRACE(cut);
    TheLog().Clear();
    arrival.available = cut;
    arrival.opens = 0;
    PDContentMachine m = ContentTest::Machine(Page({content}), PDRunInterruptible);
    // Suspension is no error to the caller: the run returns normally, and only the run state and
    // restart tell that it is unfinished.
    EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(0));
    EXPECT_EQ(PDContentMachineGetRunState(m), 1);
    EXPECT_EQ(m->restart, 1);
    arrival.available = content.size();
    PDContentMachineRun(m, nullptr);
    EXPECT_EQ(PDContentMachineGetRunState(m), 3);
    EXPECT_EQ(TheLog().ops, reference);
    // One open for each run: the second run reads the stream from its start again, yet the log
    // equals the reference, so what was already taken in is not played twice.
    EXPECT_EQ(arrival.opens, 2);
  }
  // Without the option the missing data are an error.
  arrival.available = 20;
  PDContentMachine m = ContentTest::Machine(Page({content}), 0);
  // The stream's QSErrFileNotYet reaches the caller as the content machine's own error, and the
  // recording is dropped.
  EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(PDErrContentDataNotHere));
  EXPECT_EQ(PDContentMachineGetContentState(m), 0);
}

PDContentMachine gInner = nullptr;
// With gInner null, as in the test below, the action runs the very machine that is playing it.
void RunAgain(PDContentMachine m) { PDContentMachineRun(gInner ? gInner : m, nullptr); }

TEST_F(Machine, RunFromInsideItsOwnReplayIsRefused) {
  PDContentSetAction(PDOp_q, RunAgain);
  gInner = nullptr;
  PDContentMachine m = ContentTest::Machine(Page({"1 g q 0 g Q"}));
  EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(PDErrContentReentered));
  // The guard must be let go when the error passes through, or every later run would be refused as
  // well.
  EXPECT_EQ(m->replayGuard, 0);
  // The machine can be reset and run again once the action is gone.
  InstallSpies();
  TheLog().Clear();
  PDContentMachineReset(m);
  PDContentMachineRun(m, nullptr);
  EXPECT_EQ(TheLog().ops, (std::vector<std::string>{"g 1", "q", "g 0", "Q"}));
}

int gDepth = 0;
LymObj gPage;
std::vector<PDContentMachine> *gMade = nullptr;
void RunNewMachine(PDContentMachine) {
  ++gDepth;
  PDContentMachine inner = PDContentMachineNew(nullptr, 0, nullptr, gPage, LymObjGetNull(), 1);
  // Kept before it runs, because the run at the innermost level raises and nothing after that call
  // is reached on the way out.
  gMade->push_back(inner);
  static int port, renderer;
  PDContentMachineSetup(inner, nullptr, nullptr, nullptr, nullptr, nullptr, &port, &renderer, 0, nullptr, nullptr,
                        nullptr, 0x10000, 0, 0);
  PDContentMachineRun(inner, nullptr);
}

TEST_F(Machine, RunsNestedWithoutEndStopAtTheDepthGuard) {
  // A content whose action runs the same content again, as a form that
  // draws itself would.
  gPage = Page({"q Q"});
  gMade = &machines_;
  gDepth = 0;
  PDContentSetAction(PDOp_q, RunNewMachine);
  PDContentMachine m = ContentTest::Machine(gPage);
  // Each q starts another machine on the same page, so only the depth limit can end this.
  EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(QSErrArrayTooBig));
  EXPECT_LT(gDepth, 40);
  // Every level left through the error must have given back its count; a remainder would lower the
  // limit for later runs.
  EXPECT_EQ(gPDContentRunDepth, 0);
}

// Returning 1 keeps the enumeration going, so the counter ends as the number of fonts in the
// table.
QSBool QSCALL CountFont(PDFont, const char *, void *count) {
  ++*static_cast<int *>(count);
  return 1;
}

// Collecting font usage looks up every Font resource before the run, text
// or none; a resource that is no font is reported and stands as Helvetica.
TEST_F(Machine, FontUsageMarksEveryFontResourceBeforeTheRun) {
  for (bool usage : {false, true}) {
    SCOPED_TRACE(usage ? "font usage" : "plain run");
    PDDocFontTable table = PDDocFontTableCreate(nullptr);
    LymObj pages = LymDictNew(doc_, 1, 2), res = LymDictNew(doc_, 1, 1), fonts = LymDictNew(doc_, 0, 3);
    auto font = [&](const char *subtype) {
      LymObj f = LymDictNew(doc_, 1, 3);
      LymDictPutValue(f, QSAtom_Type, Name("Font"));
      LymDictPutValue(f, QSAtom_Subtype, Name(subtype));
      LymDictPutValue(f, QSAtom_BaseFont, Name("Helvetica"));
      return f;
    };
    LymDictPutValue(fonts, A("F1"), font("Type1"));
    LymDictPutValue(fonts, A("F2"), font("TrueType"));
    // An integer where a font dictionary belongs; the run must warn about it and go on.
    LymDictPutValue(fonts, A("Bad"), Int(5));
    LymDictPutValue(res, QSAtom_Font, fonts);
    LymDictPutValue(pages, QSAtom_Resources, res);
    // The page has no Resources of its own: its parent's hold the fonts.
    LymObj page = Page({"0 0 10 10 re f"});
    LymDictPutValue(page, QSAtom_Parent, pages);
    PDContentMachine m = PDContentMachineNew(doc_, 0, table, page, LymObjGetNull(), 1);
    machines_.push_back(m);
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                          nullptr, 0x10000, 0, usage ? PDRunFontUsage : 0);
    PDContentMachineSetErrorProc(m, LogWarning, nullptr);
    TheLog().Clear();
    EXPECT_EQ(Raised([&] { PDContentMachineRun(m, nullptr); }), 0u);
    int count = 0;
    PDDocFontTableEnumFonts(table, CountFont, &count);
    // The three are F1, F2 and the font standing for Bad. The page shows no text, so a plain run
    // enters none.
    EXPECT_EQ(count, usage ? 3 : 0);
    EXPECT_EQ(TheLog().warnings,
              usage ? std::vector<std::string>{"PDErrContentNoFont Bad"} : std::vector<std::string>{});
    // The machine was given the table, so it goes first; taking it off machines_ leaves no pointer
    // there to a freed machine.
    PDContentMachineFree(m);
    machines_.pop_back();
    PDDocFontTableDestroy(table);
  }
}

TEST_F(Machine, NestedMachinesShareTheStateStackWithinLimits) {
  PDContentMachine parent = ContentTest::Machine(Page({}));
  std::vector<PDContentMachine> chain{parent};
  QSErrorCode err = 0;
  // 40 is only a stop for the loop; the refusal has to come sooner for the checks below to hold.
  for (int i = 0; i < 40 && !err; ++i) {
    PDContentMachine nested = PDContentMachineCopy(chain.back(), 1);
    machines_.push_back(nested);
    err = Raised([&] { PDContentMachineBeginNested(nested, chain.back()); });
    // A refused machine stays out of the chain, so chain.back() is always the innermost one that
    // really began.
    if (!err) chain.push_back(nested);
  }
  EXPECT_EQ(Hex(err), Hex(QSErrArrayTooBig));
  // One more than the limit, since the chain also counts the outermost machine, which is not
  // nested.
  EXPECT_EQ(chain.size(), (size_t)PDContentMaxNesting + 1);
  // Read from the parent although the copies did the nesting: all push onto its one stack, one
  // state each above its own.
  EXPECT_EQ(parent->gstack->count, PDContentMaxNesting + 1);
  // Ending with a state left pushed is refused.
  QSArrayDupLast(parent->gstack);
  // The extra state makes the stack one deeper than the innermost machine left it, as a q without
  // its Q would.
  EXPECT_EQ(Hex(Raised([&] { PDContentMachineEndNested(chain[chain.size() - 1], chain[chain.size() - 2]); })),
            Hex(PDErrContentNestedDepth));
}

// Each binding makes the machine a resource context of its own; a copy
// borrows its parent's only while it shares the parent's Resources.
TEST_F(Machine, BindingsMakeResourceContextsAndCopiesBorrowThem) {
  LymObj page = Page({});
  PDContentMachine m = ContentTest::Machine(page);
  PDResourceContext context = m->resourceContext;
  ASSERT_NE(context, nullptr);
  // The mark serves to recognize this context later. A new context could be given the address of a
  // freed one, so after the rebind the test looks for the mark and does not compare pointers.
  PDResourceContextMarkType3(context, 3, reinterpret_cast<const unsigned char *>("a"), 1);

  PDContentMachine copy = PDContentMachineCopy(m, 1);
  machines_.push_back(copy);
  EXPECT_EQ(copy->resourceContext, context);
  // With 0 the copy stops borrowing and gets a context of its own; with 1, below, it goes back to
  // its parent's.
  PDContentMachineCopyState(copy, m, 0);
  EXPECT_NE(copy->resourceContext, nullptr);
  EXPECT_NE(copy->resourceContext, context);
  PDContentMachineCopyState(copy, m, 1);
  EXPECT_EQ(copy->resourceContext, context);  // freeing the copy leaves it alone

  PDContentMachineRebind(m, doc_, 0, nullptr, page, LymObjGetNull());
  ASSERT_NE(m->resourceContext, nullptr);
  EXPECT_EQ(PDResourceContextFindType3(m->resourceContext, 3), nullptr);
}

// Answers yes each time and counts the questions; it serves as the cancel procedure in one setup
// and as the yield procedure in the other.
QSBool QSCALL Yes(void *counter) {
  ++*static_cast<int *>(counter);
  return 1;
}

TEST_F(Machine, CancelDiscardsTheRecordingAndYieldOnlyPauses) {
  std::string content = LongContent(100);
  auto reference = Reference({content});
  gMillis = 1000000;
  QSSetMillisecondProc(SteppingClock);
  int asked = 0;
  PDContentMachine m = ContentTest::Machine(Page({content}));
  PDContentMachineSetup(m, nullptr, Yes, &asked, nullptr, nullptr, logPort_, &asked, 0, nullptr, nullptr, nullptr,
                        0x10000, 0, 0);
  // Moves the clock on by 1600 ms between setup and run, so that time has already passed when the
  // run starts.
  gMillis += 16 * 100;
  PDContentMachineRun(m, nullptr);
  EXPECT_GE(asked, 1);
  EXPECT_TRUE(PDContentMachineWasCancelled(m));
  // Cancelling puts both states back to 0, so nothing is left to resume, unlike a yield, after
  // which the next run goes on.
  EXPECT_EQ(PDContentMachineGetContentState(m), 0);
  EXPECT_EQ(PDContentMachineGetRunState(m), 0);
  EXPECT_LT(TheLog().ops.size(), reference.size());

  TheLog().Clear();
  int yields = 0;
  PDContentMachine y = ContentTest::Machine(Page({content}));
  PDContentMachineSetup(y, nullptr, nullptr, nullptr, Yes, &yields, logPort_, &yields, 0, nullptr, nullptr, nullptr,
                        0x10000, 0, 0);
  PDContentMachineSetErrorProc(y, LogWarning, nullptr);
  int runs = 0;
  while (PDContentMachineGetRunState(y) != 3 && runs++ < 10000) PDContentMachineRun(y, nullptr);
  // Yes grants every yield, so the content takes several runs, and the equal log shows that no
  // operator is lost or repeated at a pause.
  EXPECT_GT(runs, 3);
  EXPECT_EQ(TheLog().ops, reference);
}

}  // namespace
}  // namespace contenttest
