// Page transitions: the built-in handlers' options, transitions made from
// option names, the effects stepping over memory surfaces to the final
// picture, "Random" and the step schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pd_trans.h"
#include "qs_fixed.h"
#include "qs_time.h"
#include "qv_fullscreen.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_port.h"
#include "qv_trans.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

// The option strings by number: "o370" and so on.
std::string OptionText(int number) { return "o" + std::to_string(number); }

// A memory picture standing for a device context: one value a pixel.
struct Picture {
  int width, height;
  std::vector<unsigned> pixels;
  Picture(int w, int h, bool numbered) : width(w), height(h), pixels((size_t)w * h) {
    // Numbering from 1 keeps each source pixel distinct and different from the blank picture's 0,
    // so a missed pixel and a misplaced one both show when the pictures are compared.
    if (numbered)
      for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (unsigned)i + 1;
  }
};

// What the copying procedures did since the log was last reset: calls of CopyPixels with empty
// ones counted, pixels copied, and calls of SetOrigin. SetUp resets it; a test that measures
// several runs resets it between them.
struct CopyLog {
  int copies = 0;
  long long area = 0;
  int originChanges = 0;
} gLog;

void CopyPixels(void *destination, QSInt32 x, QSInt32 y, QSInt32 w, QSInt32 h, void *source, QSInt32 sx, QSInt32 sy) {
  auto *to = static_cast<Picture *>(destination);
  auto *from = static_cast<Picture *>(source);
  // Counted ahead of the empty check, so an effect that issues an empty piece raises copies but
  // leaves area as it was.
  gLog.copies++;
  if (w <= 0 || h <= 0) return;
  gLog.area += (long long)w * h;
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      // ASSERT_TRUE fails the test and returns from this function only, which keeps the vectors
      // from being read or written outside their bounds; the effect itself runs on.
      ASSERT_TRUE(sx + i >= 0 && sx + i < from->width && sy + j >= 0 && sy + j < from->height);
      ASSERT_TRUE(x + i >= 0 && x + i < to->width && y + j >= 0 && y + j < to->height);
      to->pixels[(size_t)(y + j) * to->width + x + i] = from->pixels[(size_t)(sy + j) * from->width + sx + i];
    }
}

// Drawing origins by context pointer. A context not seen before reads as (0, 0), since operator[]
// inserts a zeroed pair. CopyPixels takes no notice of them.
std::map<void *, std::pair<QSInt32, QSInt32>> gOrigins;
void GetOrigin(void *context, QSInt32 *x, QSInt32 *y) {
  *x = gOrigins[context].first;
  *y = gOrigins[context].second;
}
void SetOrigin(void *context, QSInt32 x, QSInt32 y) {
  // Setting and restoring both count, so a test can tell a restored origin from one never touched.
  gLog.originChanges++;
  gOrigins[context] = {x, y};
}

const QVTransContextProcs kContextProcs = {sizeof(QVTransContextProcs), GetOrigin, SetOrigin, CopyPixels, nullptr};

// Each call one tick (16 ms) on.
QSUns32 gMilliseconds;
// Reading the clock is what moves it, so a loop that polls for a time to come ends without real
// waiting. The count carries on from test to test; only differences mean anything.
QSUns32 QSCALL SteppingClock() { return gMilliseconds += 16; }

// Runs the viewer with copying and time replaced: surfaces given as Pictures are copied by
// CopyPixels, and the clock is SteppingClock. Tests make a transition in scratch with Make,
// perform it with Run, and read the outcome from its answer and gLog.
class Transitions : public ToolsApp {
 protected:
  LymDoc scratch = nullptr;
  void SetUp() override {
    for (int n = 370; n <= 387; n++) fake.uiStrings[n] = OptionText(n);
    ToolsApp::SetUp();
    QVTransSetContextProcs(&kContextProcs);
    QSSetMillisecondProc(SteppingClock);
    gLog = CopyLog{};
    gOrigins.clear();
    std::srand(7);
    scratch = LymDocNew(0);
  }
  void TearDown() override {
    // The document is closed while the viewer is still up, and the hooks are taken out before the
    // base class tears it down.
    LymDocClose(scratch);
    QSSetMillisecondProc(nullptr);
    QVTransSetContextProcs(nullptr);
    ToolsApp::TearDown();
  }

  static std::vector<std::string> Options() {
    std::vector<std::string> names;
    QVTransEnumOptionNames(
        [](QVTransHandler, const char *name, void *data) -> QSBool {
          static_cast<std::vector<std::string> *>(data)->push_back(name);
          return 1;
        },
        &names);
    return names;
  }

  // Duration 0 makes each step due at once, so the effects run without pausing.
  LymObj Make(int option) { return QVTransNewFromOptionName(scratch, OptionText(option).c_str(), 0); }

  // Runs the transition from a numbered picture onto a blank one of the
  // same size and answers whether the blank one ends equal to the source.
  bool Run(LymObj trans, int w, int h) {
    Picture from(w, h, true), to(w, h, false);
    QVTransSurface source{nullptr, {}, &from, {0, 0, w, h}};
    QVTransSurface destination{nullptr, {}, &to, {0, 0, w, h}};
    QVTransHandler handler = QVAppGetTransHandlerByType(PDTransGetSubtype(trans));
    EXPECT_NE(handler, nullptr);
    QVTransHandlerPerform(handler, trans, &source, &destination, PDTransGetDuration(trans));
    return to.pixels == from.pixels;
  }
};

TEST_F(Transitions, BuiltInOptionsAreListedInRegistrationOrder) {
  const std::vector<std::string> expected = {"o387", "o371", "o370", "o373", "o372", "o374", "o375", "o376", "o377",
                                             "o379", "o378", "o380", "o381", "o382", "o383", "o384", "o385", "o386"};
  EXPECT_EQ(Options(), expected);

  // A second "Wipe" replaces the built-in one; its options come last.
  static QVTransHandlerRec wipe{};
  wipe.size = sizeof wipe;
  wipe.GetType = [](QVTransHandler) { return QSAtomFromString("Wipe"); };
  wipe.GetOptionName = [](QVTransHandler, QSInt32 index, char *buffer, QSInt32 size) -> QSInt32 {
    if (index > 0) return 0;
    std::snprintf(buffer, (size_t)size, "my wipe");
    return 7;
  };
  QVAppRegisterTransHandler(&wipe);
  std::vector<std::string> now = Options();
  // The 18 options less the four of the built-in "Wipe" (o370 to o373) plus the new one make 15.
  ASSERT_EQ(now.size(), 15u);
  EXPECT_EQ(now.back(), "my wipe");
  EXPECT_EQ(std::count(now.begin(), now.end(), "o370"), 0);
}

TEST_F(Transitions, OptionNamesMakeTransitionsWithTheirParameters) {
  LymObj wipe = QVTransNewFromOptionName(scratch, "o370", QSFixedOne);
  ASSERT_TRUE(PDTransIsValid(wipe));
  EXPECT_EQ(PDTransGetSubtype(wipe), QSAtomFromString("Wipe"));
  EXPECT_EQ(PDTransGetDuration(wipe), QSFixedOne);
  LymObj di = LymDictGetValue(wipe, QSAtomFromString("Di"));
  ASSERT_EQ(LymObjGetType(di), LymTypeFixed);
  EXPECT_EQ(LymFixedGetValue(di), QSIntToFixed(180));

  LymObj split = Make(377);
  EXPECT_EQ(LymNameGetAtom(LymDictGetValue(split, QSAtomFromString("Dm"))), QSAtomFromString("V"));
  EXPECT_EQ(LymNameGetAtom(LymDictGetValue(split, QSAtomFromString("M"))), QSAtomFromString("O"));
  EXPECT_EQ(PDTransGetSubtype(Make(385)), QSAtomFromString("Dissolve"));
  EXPECT_FALSE(PDTransIsValid(QVTransNewFromOptionName(scratch, "no such option", QSFixedOne)));

  // Every option reads back as itself.
  for (int n = 370; n <= 387; n++) {
    SCOPED_TRACE(n);
    LymObj t = Make(n);
    QVTransHandler h = QVAppGetTransHandlerByType(PDTransGetSubtype(t));
    char text[256] = "";
    ASSERT_GT(h->GetOptionText(h, t, text, sizeof text), 0);
    EXPECT_EQ(text, OptionText(n));
  }
}

TEST_F(Transitions, FullScreenModeMakesTheTransitionOfThePreferencesOption) {
  ASSERT_NE(Open("one.pdf", qvtools_test::PagesFile(2)), nullptr);
  fake.answers["Shell.BeginFullScreen"] = 1;
  // The value passed is a pointer to the text, cast to QVPrefValue; static storage keeps it valid
  // past this block.
  static const char kWipeLeft[] = "o370";
  QVAppSetPreference(qvpFullScreenTransitionType, (QVPrefValue)kWipeLeft);
  ASSERT_TRUE(QVAppBeginFullScreen(nullptr));
  EXPECT_TRUE(QVAppTransitionsOn());
  LymObj trans = QVAppGetFullScreenTransition();
  EXPECT_EQ(PDTransGetSubtype(trans), QSAtomFromString("Wipe"));
  EXPECT_EQ(PDTransGetDuration(trans), QSFixedOne);
  EXPECT_EQ(LymFixedGetValue(LymDictGetValue(trans, QSAtomFromString("Di"))), QSIntToFixed(180));
  QVAppEndFullScreen();
}

TEST_F(Transitions, ParametersOutsideTheOptionsReadAsTheDefaults) {
  // One dictionary entry a row: name makes a name object, else real a fixed number, else value an
  // integer; a null key adds none. 270, 315, "O" and "V" are values the options offer and are read
  // as such. 45, 42.6, 90, "X", "Q" and the missing key are not, and give the style's default,
  // such as o371 for "Wipe".
  struct Case {
    const char *style, *key;
    bool real;
    QSInt32 value;
    const char *name;
    int expected;
  } cases[] = {
      {"Wipe", "Di", false, 45, nullptr, 371},
      {"Wipe", "Di", true, 0, nullptr, 371},
      {"Wipe", "Di", false, 270, nullptr, 373},
      {"Glitter", "Di", false, 90, nullptr, 382},
      {"Glitter", "Di", false, 315, nullptr, 384},
      {"Split", "Dm", false, 0, "X", 374},
      {"Split", "M", false, 0, "O", 375},
      {"Blinds", "Dm", false, 0, "V", 378},
      {"Box", "M", false, 0, "Q", 380},
      {"Wipe", nullptr, false, 0, nullptr, 371},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.style) + (c.key ? c.key : ""));
    LymObj t = PDTransNew(scratch, QSAtomFromString(c.style), QSFixedOne);
    if (c.key) {
      LymObj v = c.name   ? LymNameNew(scratch, 0, QSAtomFromString(c.name))
                 : c.real ? LymFixedNew(scratch, 0, 0x2A9999)  // 42.6: not an option either
                          : LymIntegerNew(scratch, 0, c.value);
      LymDictPutValue(t, QSAtomFromString(c.key), v);
    }
    QVTransHandler h = QVAppGetTransHandlerByType(QSAtomFromString(c.style));
    char text[256] = "";
    h->GetOptionText(h, t, text, sizeof text);
    EXPECT_EQ(text, OptionText(c.expected));
  }
  // A real Di rounds to the nearest degree: 179.6 is 180.
  LymObj t = PDTransNew(scratch, QSAtomFromString("Wipe"), QSFixedOne);
  LymDictPutValue(t, QSAtomFromString("Di"), LymFixedNew(scratch, 0, (QSFixed)(179.6 * 65536)));
  QVTransHandler h = QVAppGetTransHandlerByType(QSAtomFromString("Wipe"));
  char text[256] = "";
  h->GetOptionText(h, t, text, sizeof text);
  EXPECT_STREQ(text, "o370");
}

TEST_F(Transitions, EveryEffectStepsThroughItsPiecesToTheWholePicture) {
  // The last number is the exact count of pieces, empty ones included. "Wipe" moves strips of 8
  // pixels: 100 across gives 12 full strips and one of 4, so 13, while a width of 8 or 4 takes a
  // single strip. For o385 on 20x30 there are as many copies as pixels, 600.
  struct Case {
    int option, width, height, copies;
  } cases[] = {
      {371, 8, 5, 1},      {371, 4, 5, 1},       {370, 100, 30, 13},    {373, 30, 100, 13}, {372, 30, 101, 13},
      {374, 50, 100, 12},  {375, 50, 101, 12},   {377, 100, 40, 12},    {376, 99, 40, 12},  {379, 37, 53, 80},
      {378, 53, 37, 160},  {380, 640, 480, 160}, {381, 641, 479, 160},  {380, 3, 200, 52},  {382, 640, 480, 1200},
      {383, 61, 77, 1240}, {384, 50, 50, 2000},  {385, 640, 480, 2640}, {385, 20, 30, 600}, {387, 17, 9, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("option " + std::to_string(c.option) + " on " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    gLog = CopyLog{};
    EXPECT_TRUE(Run(Make(c.option), c.width, c.height));
    // Equal pictures show that no pixel was missed; an equal area then shows that none was copied
    // twice. On 8x5 the pieces must add up to 40.
    EXPECT_EQ(gLog.area, (long long)c.width * c.height) << "pieces overlap or miss";
    EXPECT_EQ(gLog.copies, c.copies);
  }
}

TEST_F(Transitions, SurfacesCopyAtTheirOwnOffsetsWithTheOriginsRestored) {
  Picture from(20, 10, true), to(40, 30, false);
  QVTransSurface source{nullptr, {}, &from, {0, 0, 20, 10}};
  QVTransSurface destination{nullptr, {}, &to, {15, 12, 35, 22}};
  gOrigins[&to] = {-5, 7};
  // The piece is relative to both surfaces: columns 2 to 5 and rows 3 and 4, 4 x 2 = 8 pixels.
  // With the destination at (15, 12), source (2, 3) lands on (17, 15) and source (5, 4) on (20,
  // 16), the two corners checked below.
  QVLongRect piece{2, 3, 6, 5};
  QVTransCopyRect(&source, &destination, &piece);
  EXPECT_EQ(to.pixels[(size_t)15 * 40 + 17], from.pixels[(size_t)3 * 20 + 2]);
  EXPECT_EQ(to.pixels[(size_t)16 * 40 + 20], from.pixels[(size_t)4 * 20 + 5]);
  EXPECT_EQ(gLog.area, 8);
  EXPECT_EQ(gOrigins[&to], std::make_pair(-5, 7));
  // Two calls: the destination's origin is changed for the copy and put back to (-5, 7).
  EXPECT_EQ(gLog.originChanges, 2);
  EXPECT_EQ(gOrigins[&from], std::make_pair(0, 0));
}

TEST_F(Transitions, SurfacesWithPortsCopyThroughThePorts) {
  QVDoc doc = Open("one.pdf", qvtools_test::PagesFile(1));
  ASSERT_NE(doc, nullptr);
  QVView view = QVPageViewGetView(QVDocGetPageView(doc));
  QVPort screen = QVViewAcquirePort(view), offscreen = QVViewCreateOffscreenPort(view);
  ASSERT_TRUE(screen && offscreen);
  // With a port given, the port rectangle applies and the context stays null. Both rectangles are
  // 40 x 30 and differ only in position.
  QVTransSurface source{offscreen, {0, 0, 40, 30}, nullptr, {}};
  QVTransSurface destination{screen, {10, 20, 50, 50}, nullptr, {}};
  fake.calls.clear();
  EXPECT_TRUE(Run(Make(371), 0, 0));  // an empty rectangle draws nothing
  source.portRect = {0, 0, 40, 30};
  QVTransHandler wipe = QVAppGetTransHandlerByType(QSAtomFromString("Wipe"));
  QVTransHandlerPerform(wipe, Make(371), &source, &destination, 0);
  // Five strips, each moved by (10, 20); no context copies.
  const std::vector<std::string> copies = fake.CallsTo("Port.CopyBits");
  ASSERT_EQ(copies.size(), 5u);
  int previousRight = 0;
  for (size_t i = 0; i < copies.size(); i++) {
    SCOPED_TRACE(copies[i]);
    int s[4], d[4];
    // The %*[^,] parts skip a port's name up to the comma and are not counted, so a full match
    // answers 8. Each rectangle reads left, top, right, bottom.
    ASSERT_EQ(std::sscanf(copies[i].c_str(), "Port.CopyBits(%*[^,],(%d,%d,%d,%d),%*[^,],(%d,%d,%d,%d))", &s[0], &s[1],
                          &s[2], &s[3], &d[0], &d[1], &d[2], &d[3]),
              8);
    EXPECT_EQ(s[2] - s[0], 8);
    EXPECT_EQ(s[3] - s[1], 30);
    EXPECT_EQ(d[0] - s[0], 10);
    EXPECT_EQ(d[1] - s[1], 20);
    EXPECT_EQ(d[2] - s[2], 10);
    if (i) {
      EXPECT_EQ(s[0], previousRight);
    }
    previousRight = s[2];
  }
  EXPECT_EQ(gLog.copies, 0);
  QVPortDestroy(offscreen);
  QVViewReleasePort(view, screen);
}

struct Recorded {
  std::string style, option;
};
std::vector<Recorded> gPerformed;

// Handlers offering one option each and recording what they perform.
template <int N>
QVTransHandlerRec RecordingHandler() {
  QVTransHandlerRec h{};
  h.size = sizeof h;
  h.GetType = [](QVTransHandler) { return QSAtomFromString(std::string("Rec" + std::to_string(N)).c_str()); };
  h.GetOptionName = [](QVTransHandler, QSInt32 index, char *buffer, QSInt32 size) -> QSInt32 {
    if (index > 0) return 0;
    return std::snprintf(buffer, (size_t)size, "rec option %d", N);
  };
  h.SetOption = [](QVTransHandler, const char *option, LymObj t) {
    // The option text travels inside the transition, so what Perform records shows which option
    // was really set on the transition it was given.
    LymDictPutValue(t, QSAtomFromString("Opt"), LymStringNew(LymObjGetDoc(t), 0, option, (QSInt32)strlen(option)));
  };
  h.Perform = [](QVTransHandler, LymObj t, void *, void *, QSFixed) {
    QSInt32 n = 0;
    const unsigned char *b = LymStringGetBytes(LymDictGetValue(t, QSAtomFromString("Opt")), &n);
    gPerformed.push_back({QSAtomGetString(PDTransGetSubtype(t)), std::string((const char *)b, (size_t)n)});
  };
  return h;
}

// A handler with no options at all.
QSAtom QSCALL NoOptionsType(QVTransHandler h) { return (QSAtom)(uintptr_t)h->reserved[0]; }

TEST_F(Transitions, RandomPicksAnotherHandlersOptionAndNeverItself) {
  // Every built-in but "Random" replaced by handlers without options: the
  // only option left is "Random"'s own, so it copies the picture plainly.
  static QVTransHandlerRec bare[7];
  const char *styles[] = {"R", "Wipe", "Split", "Blinds", "Box", "Glitter", "Dissolve"};
  for (int i = 0; i < 7; i++) {
    bare[i] = QVTransHandlerRec{};
    bare[i].size = sizeof bare[i];
    // GetOptionName stays null, which the enumeration takes as a handler with no options.
    bare[i].GetType = NoOptionsType;
    bare[i].reserved[0] = (void *)(uintptr_t)QSAtomFromString(styles[i]);
    QVAppRegisterTransHandler(&bare[i]);
  }
  EXPECT_EQ(Options(), std::vector<std::string>{"o386"});
  EXPECT_TRUE(Run(Make(386), 30, 20));
  EXPECT_EQ(gLog.copies, 1);

  static QVTransHandlerRec a = RecordingHandler<1>(), b = RecordingHandler<2>();
  QVAppRegisterTransHandler(&a);
  QVAppRegisterTransHandler(&b);
  gPerformed.clear();
  // Run's answer is ignored, since the recording handlers copy nothing. Forty runs must leave
  // forty records: each run passes its work on to a recording handler.
  for (int i = 0; i < 40; i++) Run(Make(386), 4, 4);
  ASSERT_EQ(gPerformed.size(), 40u);
  std::set<std::string> picked;
  for (const Recorded &r : gPerformed) {
    // The style recorded is the picked handler's, not "Random", and its number must match that of
    // the option: "Rec1" goes with "rec option 1".
    EXPECT_EQ(r.option, "rec option " + r.style.substr(3));
    picked.insert(r.style);
  }
  EXPECT_EQ(picked, (std::set<std::string>{"Rec1", "Rec2"}));
}

TEST_F(Transitions, StepsWaitUntilTheirShareOfTheDurationHasPassed) {
  struct Case {
    // A duration of 1.0 is 60 ticks. Step 1 of 2 is due after 30, and the wait ends on the first
    // reading past that, 31; step 1 of 3 in half the time is due after 10 and ends at 11. With
    // duration 0 the single reading of the clock is the 1.
    QSInt32 step, steps;
    QSFixed duration;
    QSUns32 waited;  // ticks after the start when the wait ends
  } cases[] = {{1, 2, QSFixedOne, 31}, {2, 2, QSFixedOne, 61}, {1, 3, QSFixedOne / 2, 11}, {5, 5, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    const QSUns32 start = QSGetTicks();
    QVTransWaitUntil(start, c.step, c.steps, c.duration);
    EXPECT_EQ(gMilliseconds / 16 - start, c.waited);
  }
  // A step whose time has passed does not wait.
  const QSUns32 start = QSGetTicks() - 100;
  // A start 100 ticks ago is beyond the 60 the step may take, so the clock is read once, 16 ms,
  // and the wait is over.
  const QSUns32 before = gMilliseconds;
  QVTransWaitUntil(start, 1, 1, QSFixedOne);
  EXPECT_EQ(gMilliseconds - before, 16u);
}

}  // namespace
