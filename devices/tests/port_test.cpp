/*
 * Checks that calls on a port reach the matching operation of its procedure table, and that ports
 * are created, queried and destroyed as expected. The first test sends a long series of calls to a
 * logging port and compares its transcript as a whole. Later tests build small ports over copies
 * of the base table, with a struct whose first member is the port, so a replaced procedure can
 * cast back to its own state. The registered rendering constructor and the default colour spaces
 * outlive a test, so the tests that change them reset them before ending.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gport.h"
#include "logging_port.h"

namespace {

using Lines = std::vector<std::string>;

// Converts to 16.16 fixed point, so 4.5 becomes 294912. The values used here are exact in binary,
// so the cast drops nothing and the log prints them back unchanged.
GPortPoint P(double x, double y) { return {static_cast<QSFixed>(x * 65536), static_cast<QSFixed>(y * 65536)}; }

// Drives every operation that has an entry point, and the three that have
// none through the table, and compares the transcript.
TEST(GPortEntryPoints, EveryOperationReachesThePortInOrder) {
  GPort *port = LoggingPortCreate();
  ASSERT_NE(port, nullptr);
  const GPortPoint a = P(1, 2), b = P(3, 4.5), c = P(-5, 6), d = P(0.25, 0);
  GPortNewPath(port);
  GPortMoveTo(port, &a);
  GPortMoveToRelative(port, &d);
  GPortLineTo(port, &b);
  GPortCurveTo(port, &a, &b, &c);
  GPortCurveToV(port, &b, &c);
  GPortClosePath(port);
  GPortClip(port);
  GPortEOClip(port);
  GPortClipStroke(port);
  GPortGSave(port);
  GPortGRestore(port);
  const GPortMatrix m = {0x20000, 0, 0, 0x20000, 0x10000, 0};
  GPortConcatMatrix(port, &m, 0);
  // The last argument of the call below selects float entries. 40000 would not fit in 16.16, whose
  // integer part ends at 32767, so this value shows that no conversion to fixed happens on the
  // way.
  const GPortFloatMatrix fm = {40000, 0, 0, 1, 0, 0};
  GPortConcatMatrix(port, &fm, 1);
  GPortTranslate(port, 0x10000, -0x8000);
  GPortScale(port, 0x20000, 0x30000);
  GPortSetLineWidth(port, 0x18000);
  const QSFixed dash[2] = {0x30000, 0x20000};
  GPortSetDash(port, 0x10000, 2, dash);
  GPortSetLineCap(port, 1);
  GPortSetLineJoin(port, 2);
  GPortSetMiterLimit(port, 0xA0000);
  GPortSetStrokeAdjust(port, 1);
  const GPortColor rgb = {nullptr, 0x10000, GPortRGB, 0, {0x10000, 0, 0x8000, 0}};
  GPortSetColor(port, &rgb);
  const GPortColorFull spot = {{"Gold", 0x8000, GPortCMYK, 1, {0, 0x4000, 0x10000, 0}}, 7};
  GPortSetColorFull(port, &spot);
  const QSInt32 extra = 9;
  GPortSetColorExtra(port, &extra);
  GPortSetGray(port, 0x8000);
  GPortSetRGBColor(port, 0x10000, 0, 0);
  GPortSetCMYKColor(port, 0, 0, 0, 0x10000);
  GPortSetCalGray(port, 0x4000);
  GPortSetCalRGB(port, 0, 0x10000, 0);
  GPortSetCalCMYK(port, 0x10000, 0, 0, 0);
  GPortSetLab(port, 50 * 0x10000, -0x10000, 0x10000);
  // The gamma 0x23333 is 144179 / 65536, a hair under 2.2, which the log prints as 2.2.
  const GPortCalGray cg = {{0xF352, 0x10000, 0x116CC}, {0, 0, 0}, 0x23333};
  GPortSetCalGraySpace(port, &cg);
  GPortCalRGB crgb = {};
  crgb.gamma[0] = crgb.gamma[1] = crgb.gamma[2] = 0x10000;
  GPortSetCalRGBSpace(port, &crgb);
  const GPortCalCMYK ccmyk = {};
  GPortSetCalCMYKSpace(port, &ccmyk);
  const GPortLabSpace lab = {{0xF352, 0x10000, 0x116CC}, {0, 0, 0}, -0x640000, 0x640000, -0x10000, 0x10000};
  GPortSetLabSpace(port, &lab);
  GPortSetOverprint(port, 1);
  GPortPaintProcRec proc = {};
  GPortSetColorProc(port, &proc, nullptr);
  port->procs->SetPattern(port, &proc, &m, 0);
  GPortFill(port);
  GPortEOFill(port);
  GPortStroke(port);
  const uint8_t samples[4] = {0, 0x55, 0xAA, 0xFF};
  const GPortImage image = {0, 0, 2, 2, samples, 2, GPortGray, 0, 8, nullptr, 0, nullptr, nullptr, 0, 0, nullptr};
  GPortDrawImage(port, &image, &m, 0);
  GPortFillMasks(port, nullptr, 0x5);
  port->procs->AddComment(port, 3, "abc", 3);
  // Codes 1, 2, 3 and 0 turn up in the transcript as BeginBatch, SuspendBatch, ResumeBatch and
  // EndBatch. The answer to 3 is checked because a port may refuse to resume.
  GPortControl(port, 1);
  GPortControl(port, 2);
  EXPECT_TRUE(GPortControl(port, 3));
  GPortControl(port, 0);
  port->procs->SetError(port);
  // Reading the error flag also clears it, and both reads are logged, which is why the transcript
  // ends with two CheckError lines.
  EXPECT_TRUE(GPortCheckError(port));
  EXPECT_FALSE(GPortCheckError(port));  // the flag was cleared
  const Lines want = {
      "NewPath",
      "MoveTo 1 2",
      "MoveToRelative 0.25 0",
      "LineTo 3 4.5",
      "CurveTo 1 2 3 4.5 -5 6",
      "CurveToV 3 4.5 -5 6",
      "ClosePath",
      "Clip",
      "EOClip",
      "ClipStroke",
      "GSave",
      "GRestore",
      "ConcatMatrix [2 0 0 2 1 0]",
      "ConcatMatrix f[40000 0 0 1 0 0]",
      "Translate 1 -0.5",
      "Scale 2 3",
      "SetLineWidth 1.5",
      "SetDash 1 [3 2]",
      "SetLineCap 1",
      "SetLineJoin 2",
      "SetMiterLimit 10",
      "SetStrokeAdjust 1",
      "SetColor rgb 1 0 0.5",
      "SetColorFull cmyk 0 0.25 1 0 cal 'Gold' tint 0.5 extra 7",
      "SetColorExtra 9",
      "SetGray 0.5",
      "SetRGBColor 1 0 0",
      "SetCMYKColor 0 0 0 1",
      "SetCalGray 0.25",
      "SetCalRGB 0 1 0",
      "SetCalCMYK 1 0 0 0",
      "SetLab 50 -1 1",
      "SetCalGraySpace gamma 2.2",
      "SetCalRGBSpace gamma 1 1 1",
      "SetCalCMYKSpace",
      "SetLabSpace a -100 100 b -1 1",
      "SetOverprint 1",
      "SetColorProc",
      "SetPattern [2 0 0 2 1 0]",
      "Fill",
      "EOFill",
      "Stroke",
      "DrawImage 2x2 bpp 8 kind 0 flags 0 [2 0 0 2 1 0]",
      "FillMasks 5",
      "AddComment 3 3",
      "BeginBatch",
      "SuspendBatch",
      "ResumeBatch",
      "EndBatch",
      "SetError",
      "CheckError",
      "CheckError",
  };
  EXPECT_EQ(LoggingPortLines(port), want);
  GPortDestroy(port);
}

TEST(GPortEntryPoints, DrawImageHandsOnANullSoftMaskWhateverFollowsTheHead) {
  // The port must stay the first member, since the replaced procedure casts the port pointer to
  // this struct. The starting values 1 and -1 differ from the expected null and 0, so the checks
  // can't pass unless DrawImage really ran.
  struct Seen {
    GPort base;
    const uint8_t *mask = reinterpret_cast<const uint8_t *>(1);
    QSInt32 bits = -1;
  };
  // A copy, so that replacing one entry leaves the shared base table as it was for other ports. It
  // is static because the port is given its address.
  static GPortProcs procs = *GPortBaseProcs();
  procs.DrawImage = [](GPort *p, const GPortImage *im, const void *, QSInt32) {
    reinterpret_cast<Seen *>(p)->mask = im->maskSamples;
    reinterpret_cast<Seen *>(p)->bits = im->maskBits;
  };
  Seen seen;
  GPortConstruct(&seen.base, &procs, LoggingPortHeap(), GPortKindDisplayList, nullptr);
  const uint8_t junk[4] = {};
  // The record carries a non-null mask. GPortDrawImage must hide it from the procedure, while
  // GPortDrawImageFull must pass the same pointer through.
  GPortImage image = {0, 0, 1, 1, junk, 1, 0, 0, 8, nullptr, 0, nullptr, junk, 1, 8, nullptr};
  GPortDrawImage(&seen.base, &image, nullptr, 0);
  EXPECT_EQ(seen.mask, nullptr);
  EXPECT_EQ(seen.bits, 0);
  GPortDrawImageFull(&seen.base, &image, nullptr, 0);
  EXPECT_EQ(seen.mask, junk);
}

// The hook is a plain function pointer with nothing but the client data as argument, so its call
// count lives at namespace scope. A test has to zero it before counting.
int hookCalls = 0;
void *hookData = nullptr;
void countingHook(void *data) {
  ++hookCalls;
  hookData = data;
}

TEST(GPortLifecycle, DestroyCallsTheHookOnceAndNullIsIgnored) {
  GPortDestroy(nullptr);
  hookCalls = 0;
  GPort *port = LoggingPortCreate(nullptr, countingHook);
  int marker;
  // The hook receives whatever client data is set when the port is destroyed, so the address of a
  // local is enough to recognise it.
  GPortSetClientData(port, &marker);
  EXPECT_EQ(GPortGetClientData(port), &marker);
  GPortDestroy(port);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(hookData, &marker);
}

TEST(GPortLifecycle, BaseTableAnswersForKindsWithoutTheirOwn) {
  GPort port;
  GPortConstruct(&port, GPortBaseProcs(), LoggingPortHeap(), GPortKindPatternCell, nullptr);
  EXPECT_FALSE(GPortCheckError(&port));
  port.procs->SetError(&port);
  EXPECT_FALSE(GPortCheckError(&port));  // the base keeps no flag
  // The codes 5 and -1 lie outside the four batch codes; the base table still answers yes to them.
  struct Case {
    QSInt32 code;
    bool want;
  } codes[] = {{0, true}, {1, true}, {2, true}, {3, true}, {5, true}, {-1, true}};
  for (const Case &c : codes) EXPECT_EQ(GPortControl(&port, c.code) != 0, c.want) << c.code;
  EXPECT_EQ(GPortGetKind(&port), GPortKindPatternCell);
  EXPECT_EQ(GPortGetSaveDepth(&port), 0);
  EXPECT_EQ(GPortClassifyRect(&port, nullptr), 255);
  EXPECT_EQ(GPortClipToRegion(&port, nullptr), GPortKindPatternCell);
  EXPECT_EQ(GPortGRestoreAll(&port), GPortKindPatternCell);
  GPortMatrix fm;
  EXPECT_EQ(GPortGetMatrix(&port, &fm, nullptr), 0);
  // Preset to values other than 0 and 1, so that a base procedure writing to either of them would
  // be noticed.
  QSInt32 mode = 2, factor = 3;
  GPortSetMaskMode(&port, &mode, &factor);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(factor, 3);
}

TEST(GPortLifecycle, ResumeFalseStopsTheCallerThroughControl) {
  GPort *port = LoggingPortCreate();
  LoggingPortSetResumeAnswer(port, false);
  EXPECT_FALSE(GPortControl(port, 3));
  GPortDestroy(port);
}

// A stand-in rendering module: its construction fails when asked to.
struct FakeRendering {
  // Must come first: fakeCtor and the CheckError replacement cast between the port and this
  // struct. The size registered with the constructor is that of the whole struct, which leaves
  // room for the flag.
  GPort base;
  bool error;
};
bool failConstruction = false;
// Starts from the base table, whose CheckError answers no, and replaces just that entry with one
// that reports the stored flag.
GPortProcs fakeProcs = [] {
  GPortProcs p = *GPortBaseProcs();
  p.CheckError = [](GPort *port) -> DevBool { return reinterpret_cast<FakeRendering *>(port)->error; };
  return p;
}();
DevBool fakeCtor(GPort *port, const GPortAllocator *alloc, GPortDestroyHook hook, void *) {
  GPortConstruct(port, &fakeProcs, alloc, GPortKindRendering, hook);
  // Set after GPortConstruct has set up the base. The constructor returns 1 even when it is told
  // to fail, so the creator can learn of the failure only by asking CheckError.
  reinterpret_cast<FakeRendering *>(port)->error = failConstruction;
  return 1;
}

TEST(GPortLifecycle, CreateGivesNullRatherThanAHalfBuiltPort) {
  // Registering null with size 0 removes the constructor, and creation then has nothing to build
  // with and gives null.
  GPortRegisterRenderingPort(nullptr, 0);
  EXPECT_EQ(GPortCreateForAllDevices(LoggingPortHeap(), 0, nullptr), nullptr);
  GPortRegisterRenderingPort(fakeCtor, sizeof(FakeRendering));
  failConstruction = false;
  int device;
  GPort *port = GPortCreate(LoggingPortHeap(), 0, countingHook, &device);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(GPortGetKind(port), GPortKindRendering);
  GPortDestroy(port);
  failConstruction = true;
  hookCalls = 0;
  EXPECT_EQ(GPortCreate(LoggingPortHeap(), 0, countingHook, &device), nullptr);
  // The port that failed was already constructed with its hook, so it has to be destroyed before
  // null is returned; the single hook call shows that it was.
  EXPECT_EQ(hookCalls, 1);
  const GPortAllocator none = {[](size_t, void *) -> void * { return nullptr; }, [](void *, void *) {}, nullptr};
  EXPECT_EQ(GPortCreateForAllDevices(&none, 0, nullptr), nullptr);
  GPortRegisterRenderingPort(nullptr, 0);
}

TEST(GPortDefaultSpaces, ANullPortChangesTheDefaultsOnlyWhenTheRecordDiffers) {
  const QSUns32 before = GPortDefaultSpacesGeneration();
  // Taken by value, because the pointer refers to the live defaults and comparing them with
  // themselves would prove nothing.
  GPortCalRGB same = *GPortDefaultCalRGBSpace();
  GPortSetCalRGBSpace(nullptr, &same);
  EXPECT_EQ(GPortDefaultSpacesGeneration(), before);
  GPortCalRGB other = same;
  other.gamma[1] = 0x23333;
  GPortSetCalRGBSpace(nullptr, &other);
  // The generation rises by one for a real change and stays put for an equal record, so it can
  // tell a holder of the old defaults that they are out of date.
  EXPECT_EQ(GPortDefaultSpacesGeneration(), before + 1);
  EXPECT_EQ(GPortDefaultCalRGBSpace()->gamma[1], 0x23333);
  // Puts the original gamma back for tests that run later. This is a change too, so the generation
  // is not restored.
  GPortSetCalRGBSpace(nullptr, &same);
}

}  // namespace
