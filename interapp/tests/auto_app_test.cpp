// The application and value classes through their dispatch maps, as a
// client reaches them: members by name and number, the lock rules, the
// program's lifetime, preferences, the frame and the highlight list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "auto_server.h"
#include "qs_atom.h"
#include "qs_mem.h"
#include "qs_hft.h"
#include "qv_app.h"
#include "qv_ole.h"
#include "qv_viewer_slots.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_pageview.h"
#include "qv_tool.h"
#include "qv_toolbar.h"
#include "auto_test_files.h"
#include "tools_app_fixture.h"

namespace {

// The host's procedures, recording what the application asked.
struct HostRecord {
  // The codes passed to the show procedure, in call order. The tests below expect 0 from Exit,
  // Hide and a refused quit, 2 from Maximize with true and 3 from Maximize with false.
  std::vector<int> shows;
  // Left, top, right and bottom. SetUp assigns a new HostRecord, so a test starts from these four
  // numbers whatever an earlier one set.
  int32_t frame[4] = {10, 20, 300, 400};
  // External windows: the parents asked for, the windows shown and
  // destroyed.
  std::vector<void *> parents, shown, destroyed;
  // Only the addresses of these elements matter: each one serves as the handle of an external
  // window, so tests can compare which window was shown or destroyed.
  int windows[8] = {};
  int made = 0;
} gHost;

// The entries are matched to the members of AutoHostProcs by position, so their order must follow
// that structure. The size in front tells the receiver which structure it was given.
const AutoHostProcs kHost = {
    sizeof(AutoHostProcs),
    [](int how) { gHost.shows.push_back(how); },
    [](int32_t l, int32_t t, int32_t r, int32_t b) {
      gHost.frame[0] = l;
      gHost.frame[1] = t;
      gHost.frame[2] = r;
      gHost.frame[3] = b;
    },
    [](int32_t *l, int32_t *t, int32_t *r, int32_t *b) {
      *l = gHost.frame[0];
      *t = gHost.frame[1];
      *r = gHost.frame[2];
      *b = gHost.frame[3];
      return true;
    },
    [](const QVColor *c) -> uint32_t {
      // Turns a 16.16 fraction into a byte, rounding to nearest: 0x10000 gives 255, and 16705
      // gives 16705 * 255 + 0x8000 = 4292543, which shifted by 16 is 65 (0x41).
      auto byte = [](QSFixed v) { return static_cast<uint32_t>((static_cast<int64_t>(v) * 255 + 0x8000) >> 16); };
      // Red goes in the low byte and blue in the third, the order of a COLORREF, so pure red is
      // 0x0000FF.
      return byte(c->value[0]) | byte(c->value[1]) << 8 | byte(c->value[2]) << 16;
    },
    [](uint32_t v, QVColor *c) {
      c->space = 1;
      // The reverse, truncating: byte 255 gives exactly 0x10000, while 0x41 gives 65 * 65536 / 255
      // = 16705. The rounding in the other direction brings such truncated values back to the same
      // byte.
      for (int i = 0; i < 3; ++i) c->value[i] = static_cast<QSFixed>(((v >> (8 * i)) & 0xFF) * 65536u / 255u);
      c->value[3] = 0;
    },
    [](const char *path, char *out) {
      // The longest accepted path has 259 characters, which with the closing zero fills 260 bytes.
      if (std::strlen(path) >= 260) return false;
      std::strcpy(out, path);
      return true;
    },
    [](void *parent) -> void * {
      gHost.parents.push_back(parent);
      // After eight windows the answer is null, as from a host that cannot make one. The bound
      // also keeps the index inside the array.
      return gHost.made < 8 ? &gHost.windows[gHost.made++] : nullptr;
    },
    [](void *window) { gHost.shown.push_back(window); },
    [](void *window) { gHost.destroyed.push_back(window); },
    nullptr,
    nullptr,
};

// Counts calls of the quit procedure that SetUp installs, so that ending the program shows as a
// number and the test process goes on.
int gQuits = 0;

// Gives each test a reset automation state, a user-control flag it can read and change directly,
// and a host that records instead of acting. Call and CallBool take the route a client takes: look
// the name up, then invoke the number found.
class Automation : public qvtools_test::ToolsApp {
 protected:
  bool userControl = true;
  void SetUp() override {
    ToolsApp::SetUp();
    // The reset comes before the flag and the quit procedure are set, so it cannot undo them.
    // TearDown resets again while userControl, a member of the fixture, still exists.
    FwOleResetState();
    FwOleBindUserCtrl(&userControl);
    FwOleSetQuitProc([] { ++gQuits; });
    gQuits = 0;
    // The record is global and outlives a test, so it is renewed before the host procedures that
    // write to it are installed.
    gHost = HostRecord{};
    AutoSetHostProcs(&kHost);
  }
  void TearDown() override {
    AutoSetHostProcs(nullptr);
    (void)QVOleSetLock(0, locker.c_str());
    FwOleResetState();
    ToolsApp::TearDown();
  }
  // The name a test locks under. TearDown passes it when it lets the lock go, so a test that
  // stopped half way does not leave the program locked for the next one.
  std::string locker;

  // Calls a member by name as a client does.
  static FwAutoValue Call(CFwAutoTarget *object, const char *name, std::vector<FwAutoValue> args = {}) {
    int32_t id = object->FindMember(name);
    // An unknown name gives -1. This check does not stop the helper, so the invocation below is
    // then made with that number and its status is checked as well.
    EXPECT_GT(id, 0) << name;
    FwAutoValue result;
    EXPECT_EQ(object->Invoke(id, FwInvokeKind::Method, args.data(), args.size(), &result), FwDispStatus::Ok) << name;
    return result;
  }
  static bool CallBool(CFwAutoTarget *object, const char *name, std::vector<FwAutoValue> args = {}) {
    FwAutoValue r = Call(object, name, std::move(args));
    EXPECT_EQ(r.type, FwVt::Bool) << name;
    return r.i != 0;
  }
};

// Clients may bind to the number of a member as well as to its name, so moving an entry in a
// dispatch map changes what an existing client calls. The lists here fix those numbers.
TEST_F(Automation, MembersAreNumberedInTableOrder) {
  const char *const app[] = {"Exit",
                             "Hide",
                             "Show",
                             "CloseAllDocs",
                             "MenuItemExecute",
                             "GetActiveTool",
                             "SetActiveTool",
                             "ToolButtonRemove",
                             "ToolButtonIsEnabled",
                             "MenuItemRemove",
                             "MenuItemIsEnabled",
                             "MenuItemIsMarked",
                             "GetNumQVDocs",
                             "GetQVDoc",
                             "GetActiveDoc",
                             "GetLanguage",
                             "Lock",
                             "Unlock",
                             "SetPreference",
                             "GetPreference",
                             "Maximize",
                             "SetFrame",
                             "GetFrame"};
  FwAutoRef object(AutoCreateByProgId("QuilTess.App"));
  ASSERT_TRUE(object);
  // Numbers start at 1: app[0], Exit, is member 1, and app[12], GetNumQVDocs, is member 13.
  for (size_t i = 0; i < std::size(app); ++i) EXPECT_EQ(object->FindMember(app[i]), static_cast<int32_t>(i + 1));
  EXPECT_EQ(object->FindMember("getnumqvdocs"), 13);  // names ignore case
  EXPECT_EQ(object->FindMember("Quit"), -1);
  struct {
    const char *progId;
    std::vector<const char *> members;
  } values[] = {
      {"QuilTess.Rect", {"left", "top", "right", "bottom"}},
      {"QuilTess.Time", {"year", "month", "date", "hour", "minute", "second", "millisecond", "day"}},
      {"QuilTess.Point", {"x", "y"}},
      {"QuilTess.Matrix", {"a", "b", "c", "d", "h", "v"}},
      {"QuilTess.HiliteList", {"Add"}},
  };
  for (auto &v : values) {
    SCOPED_TRACE(v.progId);
    FwAutoRef value(AutoCreateByProgId(v.progId));
    ASSERT_TRUE(value);
    for (size_t i = 0; i < v.members.size(); ++i)
      EXPECT_EQ(value->FindMember(v.members[i]), static_cast<int32_t>(i + 1));
    // Comparing the count as well catches a member added to the class but not listed here, which
    // the name lookups alone would pass.
    EXPECT_EQ(value->GetDispatchMap()->count, v.members.size());
  }
  EXPECT_EQ(AutoCreateByProgId("QuilTess.Nothing"), nullptr);
}

TEST_F(Automation, PropertiesKeepWhatIsWritten) {
  FwAutoRef rect(AutoCreateByProgId("QuilTess.Rect"));
  FwAutoValue r;
  EXPECT_EQ(rect->Invoke(1, FwInvokeKind::PropertyGet, nullptr, 0, &r), FwDispStatus::Ok);
  EXPECT_EQ(r.type, FwVt::I2);
  EXPECT_EQ(r.i, 0);
  // The property is a 16-bit integer but is given a 32-bit one: a value that fits is converted, so
  // -5 is kept. 40000, used below, is above 32767 and is refused as a type mismatch.
  FwAutoValue minusFive = FwAutoValue::I4(-5);
  EXPECT_EQ(rect->Invoke(1, FwInvokeKind::PropertyPut, &minusFive, 1, nullptr), FwDispStatus::Ok);
  EXPECT_EQ(rect->Invoke(1, FwInvokeKind::PropertyGet, nullptr, 0, &r), FwDispStatus::Ok);
  EXPECT_EQ(r.i, -5);
  FwAutoValue tooBig = FwAutoValue::I4(40000), text = FwAutoValue::BStr("x");
  // Starts at a number that cannot be the right answer, so the 0 expected below proves that Invoke
  // wrote the index of the argument at fault.
  size_t bad = 9;
  EXPECT_EQ(rect->Invoke(2, FwInvokeKind::PropertyPut, &tooBig, 1, nullptr, &bad), FwDispStatus::TypeMismatch);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(rect->Invoke(2, FwInvokeKind::PropertyPut, &text, 1, nullptr), FwDispStatus::TypeMismatch);
  FwAutoRef matrix(AutoCreateByProgId("QuilTess.Matrix"));
  FwAutoValue half = FwAutoValue::R4(0.5f);
  // Member 6 is v, the last of the matrix's six, so 7 below is the first number past the end.
  EXPECT_EQ(matrix->Invoke(6, FwInvokeKind::PropertyPut, &half, 1, nullptr), FwDispStatus::Ok);
  EXPECT_EQ(matrix->Invoke(6, FwInvokeKind::PropertyGet, nullptr, 0, &r), FwDispStatus::Ok);
  EXPECT_EQ(r.type, FwVt::R4);
  EXPECT_FLOAT_EQ(r.r, 0.5f);
  EXPECT_EQ(matrix->Invoke(7, FwInvokeKind::PropertyGet, nullptr, 0, &r), FwDispStatus::UnknownMember);
}

TEST_F(Automation, HighlightListHoldsPairsNewestFirst) {
  FwAutoRef object(AutoCreateByProgId("QuilTess.HiliteList"));
  auto *list = dynamic_cast<CQuilHiliteList *>(object.get());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(CallBool(list, "Add", {FwAutoValue::I2(3), FwAutoValue::I2(5)}));
  EXPECT_TRUE(CallBool(list, "Add", {FwAutoValue::I2(10), FwAutoValue::I2(2)}));
  std::vector<CQuilHiliteList::Pair> pairs;
  ASSERT_TRUE(list->Pairs(&pairs));
  // The pair added last comes first: (10, 2) is at index 0 and (3, 5) at index 1. Code that walks
  // the list must not assume the order of the Add calls.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].offset, 10);
  EXPECT_EQ(pairs[0].length, 2);
  EXPECT_EQ(pairs[1].offset, 3);
  EXPECT_EQ(pairs[1].length, 5);
  // A wrong number of arguments reaches no member.
  FwAutoValue one = FwAutoValue::I2(1);
  EXPECT_EQ(list->Invoke(1, FwInvokeKind::Method, &one, 1, nullptr), FwDispStatus::BadParamCount);
}

TEST_F(Automation, ExitAndHideHandOverTheLifetimeAndTheLastReleaseEndsIt) {
  for (const char *member : {"Exit", "Hide"}) {
    SCOPED_TRACE(member);
    userControl = true;
    gQuits = 0;
    gHost.shows.clear();
    // Plain pointers instead of FwAutoRef, because the test has to choose the moment of each
    // release and see which one is the last.
    CFwAutoTarget *app = AutoCreateByProgId("QuilTess.App");
    CFwAutoTarget *rect = AutoCreateByProgId("QuilTess.Rect");
    // The application object and the rectangle both count as live, so a client that keeps only a
    // value object still keeps the program running.
    EXPECT_EQ(FwOleLiveObjects(), 2);
    EXPECT_TRUE(CallBool(app, member));
    // Either member clears the user's flag and hides the window (show code 0). From then on the
    // program lives only as long as the clients' objects do.
    EXPECT_FALSE(userControl);
    EXPECT_EQ(gHost.shows, std::vector<int>{0});
    app->ExternalRelease();
    EXPECT_EQ(gQuits, 0);  // a value object still lives
    rect->ExternalRelease();
    EXPECT_EQ(FwOleLiveObjects(), 0);
    EXPECT_EQ(gQuits, 1);
    // Ending sets the flag back to true. A later release that again brings the count to 0
    // therefore does not ask for a second quit.
    EXPECT_TRUE(userControl);  // the rule runs once
  }
  // Show gives the lifetime back to the user: the program stays.
  gQuits = 0;
  // Cleared by hand first, so that the true expected below can only come from Show.
  userControl = false;
  CFwAutoTarget *app = AutoCreateByProgId("QuilTess.App");
  EXPECT_TRUE(CallBool(app, "Show"));
  EXPECT_TRUE(userControl);
  app->ExternalRelease();
  EXPECT_EQ(gQuits, 0);
}

TEST_F(Automation, LockIsForClientsThatControlTheProgram) {
  // Two application objects face one lock shared by the whole program, but each remembers for
  // itself whether it was the one that took it.
  FwAutoRef a(AutoCreateByProgId("QuilTess.App")), b(AutoCreateByProgId("QuilTess.App"));
  locker = "client";
  EXPECT_FALSE(CallBool(a.get(), "Lock", {FwAutoValue::BStr("client")}));  // the user started it
  EXPECT_FALSE(QVOleIsLocked());
  // With the flag cleared, automation controls the program, and the same call that was just
  // refused succeeds.
  userControl = false;
  EXPECT_TRUE(CallBool(a.get(), "Lock", {FwAutoValue::BStr("client")}));
  EXPECT_TRUE(QVOleIsLocked());
  EXPECT_FALSE(CallBool(a.get(), "Lock", {FwAutoValue::BStr("client")}));  // even with the same name
  EXPECT_FALSE(CallBool(b.get(), "Lock", {FwAutoValue::BStr("other")}));
  // The answer is true although b never held the lock. A client cannot conclude from it that the
  // program is now unlocked, as the next line shows.
  EXPECT_TRUE(CallBool(b.get(), "Unlock"));  // no lock mark: nothing changes
  EXPECT_TRUE(QVOleIsLocked());
  EXPECT_TRUE(CallBool(a.get(), "Unlock"));
  EXPECT_FALSE(QVOleIsLocked());
  // An object that goes while it holds the lock lets it go.
  {
    CFwAutoTarget *c = AutoCreateByProgId("QuilTess.App");
    EXPECT_TRUE(CallBool(c, "Lock", {FwAutoValue::BStr("client")}));
    // Released without Unlock. The objects a and b still live, so this is not the last release and
    // only the lock is affected.
    c->ExternalRelease();
  }
  EXPECT_FALSE(QVOleIsLocked());
  // Set back before a and b are released at the end of the test: with the flag still false, the
  // last release would run the quit rule.
  userControl = true;
}

TEST_F(Automation, PreferencesConvertScalesAndColours) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  // Scales cross as whole percent and are kept as 16.16 numbers: 150 becomes 150 * 65536 / 100 =
  // 98304, which is 0x18000.
  EXPECT_TRUE(CallBool(app.get(), "SetPreference", {FwAutoValue::I2(7), FwAutoValue::I4(150)}));
  EXPECT_EQ(QVAppGetPreference(7), 0x18000);
  FwAutoValue r = Call(app.get(), "GetPreference", {FwAutoValue::I2(7)});
  EXPECT_EQ(r.type, FwVt::I4);
  EXPECT_EQ(r.i, 150);
  // The nearest whole percent of a scale that is not one.
  QVAppSetPreference(25, 0x1FFFF);
  // 0x1FFFF is just under 2, about 199.998 percent. Cutting off the fraction would answer 199, so
  // this shows that the conversion rounds.
  EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(25)}).i, 200);
  QVAppSetPreference(25, 0x10148);  // 1.005
  // 0x10148 is 65864 / 65536, about 100.5005 percent, which lies just above the half and so rounds
  // up to 101.
  EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(25)}).i, 101);
  // Pure red as a note colour is RGB (1, 0, 0) and comes back the same.
  EXPECT_TRUE(CallBool(app.get(), "SetPreference", {FwAutoValue::I2(19), FwAutoValue::I4(0x0000FF)}));
  // For a colour the preference value is a pointer to a QVColor, not the colour itself, hence the
  // cast and the null check before it is read.
  const auto *color = reinterpret_cast<const QVColor *>(QVAppGetPreference(19));
  ASSERT_NE(color, nullptr);
  // The low byte, 0xFF, is red and becomes 255 * 65536 / 255 = 0x10000, the full intensity.
  // Reading the stored components catches a swap of red and blue, which a round trip alone would
  // hide.
  EXPECT_EQ(color->value[0], 0x10000);
  EXPECT_EQ(color->value[1], 0);
  EXPECT_EQ(color->value[2], 0);
  EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(19)}).i, 0x0000FF);
  // Other preferences pass unchanged.
  EXPECT_TRUE(CallBool(app.get(), "SetPreference", {FwAutoValue::I2(36), FwAutoValue::I4(222)}));
  EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(36)}).i, 222);
}

// Each preference crosses by its kind: every colour as a COLORREF; a text
// cannot be made from an integer, and numbers that hold nothing are
// refused, whatever the client passes.
TEST_F(Automation, PreferencesOfEachKindConvertOrAreRefused) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  for (int16_t colour : {19, 23, 46}) {
    SCOPED_TRACE(colour);
    // The byte above the three colour bytes is not kept: 0x41414141 goes in and 0x414141 comes
    // back.
    EXPECT_TRUE(CallBool(app.get(), "SetPreference", {FwAutoValue::I2(colour), FwAutoValue::I4(0x41414141)}));
    const auto *stored = reinterpret_cast<const QVColor *>(QVAppGetPreference(colour));
    ASSERT_NE(stored, nullptr);
    // 0x41 is 65, stored as 16705 after truncation. The host's conversion back rounds, which is
    // why the client still reads 0x41 in each byte.
    EXPECT_EQ(stored->value[0], static_cast<QSFixed>(0x41 * 65536u / 255u));
    EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(colour)}).i, 0x414141);
  }
  // A known text is stored before the refused writes, so the check after the loop can show that
  // none of them replaced it. Text preferences hold pointers, and a client's integer must not end
  // up as one.
  QVAppSetPreference(qvpNoteLabel, reinterpret_cast<QVPrefValue>("mine"));
  struct Refused {
    int16_t type;
    const char *kind;
  } refused[] = {{20, "text"}, {33, "text"},   {40, "text"},           {42, "text"},         {57, "text"},
                 {5, "none"},  {55, "unused"}, {-1, "below the list"}, {67, "past the list"}};
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.kind);
    SCOPED_TRACE(r.type);
    EXPECT_FALSE(CallBool(app.get(), "SetPreference", {FwAutoValue::I2(r.type), FwAutoValue::I4(0x41414141)}));
    // Reading a refused preference still succeeds as a call and answers the number 0. A client
    // sees neither an error nor the value of a text pointer.
    EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(r.type)}).i, 0);
  }
  EXPECT_STREQ(reinterpret_cast<const char *>(QVAppGetPreference(qvpNoteLabel)), "mine");
  // Flags and integers pass as they are; other fixed numbers too.
  EXPECT_TRUE(CallBool(app.get(), "SetPreference", {FwAutoValue::I2(qvpThumbViewScale), FwAutoValue::I4(0x3000)}));
  // This scale is not among the ones converted to percent: 0x3000 is stored and read back as the
  // same number.
  EXPECT_EQ(QVAppGetPreference(qvpThumbViewScale), 0x3000);
  EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(qvpThumbViewScale)}).i, 0x3000);
}

TEST_F(Automation, FrameRoundTripsThroughRectangles) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  FwAutoValue frame = Call(app.get(), "GetFrame");
  ASSERT_EQ(frame.type, FwVt::Dispatch);
  // Takes over the reference that came with the result, so the rectangle is released at the end of
  // the test. The plain pointer r below is only a view of the same object.
  FwAutoRef rect(frame.object);
  auto *r = dynamic_cast<CQuilRect *>(rect.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->left, 10);
  EXPECT_EQ(r->bottom, 400);
  // The rectangle is a copy of the frame taken when GetFrame ran. Changing its fields moves
  // nothing until it is passed to SetFrame.
  r->left = 50;
  r->right = 150;
  EXPECT_TRUE(CallBool(app.get(), "SetFrame", {FwAutoValue::Dispatch(r)}));
  EXPECT_EQ(gHost.frame[0], 50);
  EXPECT_EQ(gHost.frame[2], 150);
  // Another class, or no object, is refused.
  FwAutoRef point(AutoCreateByProgId("QuilTess.Point"));
  // The class of the object is checked, not just that one was passed: a point is refused, and so
  // is a value that holds no object.
  EXPECT_FALSE(CallBool(app.get(), "SetFrame", {FwAutoValue::Dispatch(point.get())}));
  EXPECT_FALSE(CallBool(app.get(), "SetFrame", {FwAutoValue()}));
  EXPECT_TRUE(CallBool(app.get(), "Maximize", {FwAutoValue::Bool(true)}));
  EXPECT_TRUE(CallBool(app.get(), "Maximize", {FwAutoValue::Bool(false)}));
  // Comparing the whole list also shows that getting and setting the frame made no show calls; the
  // two codes come from the two Maximize calls, in that order.
  EXPECT_EQ(gHost.shows, (std::vector<int>{2, 3}));
}

TEST_F(Automation, ToolsMenusAndButtonsByName) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  EXPECT_FALSE(CallBool(app.get(), "SetActiveTool", {FwAutoValue::BStr(""), FwAutoValue::Bool(true)}));
  EXPECT_FALSE(CallBool(app.get(), "SetActiveTool", {FwAutoValue::BStr("NoSuchTool"), FwAutoValue::Bool(true)}));
  // Removing a button that is not there counts as success, since the result is the one asked for.
  // An empty name is refused instead.
  EXPECT_TRUE(CallBool(app.get(), "ToolButtonRemove", {FwAutoValue::BStr("NoSuchButton")}));
  EXPECT_FALSE(CallBool(app.get(), "ToolButtonRemove", {FwAutoValue::BStr("")}));
  EXPECT_FALSE(CallBool(app.get(), "ToolButtonIsEnabled", {FwAutoValue::BStr("NoSuchButton")}));
  // The button has to exist at this point, or finding it gone after the removal would prove
  // nothing.
  ASSERT_NE(QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("FitPage")), nullptr);
  EXPECT_TRUE(CallBool(app.get(), "ToolButtonRemove", {FwAutoValue::BStr("FitPage")}));
  EXPECT_EQ(QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("FitPage")), nullptr);
  // Menu items: unknown names answer false; with no document NextPage is
  // disabled and does not run.
  for (const char *member : {"MenuItemExecute", "MenuItemRemove", "MenuItemIsEnabled", "MenuItemIsMarked"})
    EXPECT_FALSE(CallBool(app.get(), member, {FwAutoValue::BStr("NoSuchItem")})) << member;
  EXPECT_FALSE(CallBool(app.get(), "MenuItemIsEnabled", {FwAutoValue::BStr("NextPage")}));
  EXPECT_FALSE(CallBool(app.get(), "MenuItemExecute", {FwAutoValue::BStr("NextPage")}));
  // The same item is tried again with a document open. Its enabled state depends on the viewer's
  // state at the time of the call, so the earlier refusals do not stick.
  QVDoc doc = Open("auto.pdf", qvtools_test::PagesFile(3));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(CallBool(app.get(), "MenuItemIsEnabled", {FwAutoValue::BStr("NextPage")}));
  EXPECT_TRUE(CallBool(app.get(), "MenuItemExecute", {FwAutoValue::BStr("NextPage")}));
  // Pages count from 0, so running NextPage once from the first page leads to 1.
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(doc)), 1);
  EXPECT_TRUE(CallBool(app.get(), "MenuItemRemove", {FwAutoValue::BStr("LastPage")}));
  EXPECT_EQ(Item("LastPage"), nullptr);
}

TEST_F(Automation, DocumentsAreCountedAndIndexed) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  EXPECT_EQ(Call(app.get(), "GetNumQVDocs").i, 0);
  ASSERT_NE(Open("one.pdf", qvtools_test::PagesFile(1)), nullptr);
  ASSERT_NE(Open("two.pdf", qvtools_test::PagesFile(2)), nullptr);
  EXPECT_EQ(Call(app.get(), "GetNumQVDocs").i, 2);
  // With two documents the valid indexes are 0 and 1, so these are the nearest invalid ones on
  // either side.
  for (int32_t index : {-1, 2}) {
    FwAutoValue r = Call(app.get(), "GetQVDoc", {FwAutoValue::I4(index)});
    // An index out of range still answers an object value, only with no object in it, and the call
    // itself succeeds. Clients have to test for an empty object.
    EXPECT_EQ(r.type, FwVt::Dispatch);
    EXPECT_EQ(r.object, nullptr) << index;
  }
  // The member answers what closing all documents answered.
  const bool closed = CallBool(app.get(), "CloseAllDocs");
  // Does not assume that closing works here. It requires only that the answer is true exactly when
  // no document is left.
  EXPECT_EQ(closed, Call(app.get(), "GetNumQVDocs").i == 0);
}

TEST_F(Automation, LanguageAndActiveToolAreTexts) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  FwAutoValue language = Call(app.get(), "GetLanguage");
  EXPECT_EQ(language.type, FwVt::BStr);
  // A null text differs from an empty one: the language must be a real text, while below a null
  // text says that there is no active tool.
  EXPECT_FALSE(language.nullText);
  FwAutoValue tool = Call(app.get(), "GetActiveTool");
  EXPECT_EQ(tool.type, FwVt::BStr);
  if (QVAppGetActiveTool())
    EXPECT_EQ(tool.text, QSAtomGetString(QVToolGetType(QVAppGetActiveTool())));
  else
    EXPECT_TRUE(tool.nullText);
}

}  // namespace

namespace {

TEST_F(Automation, ExternalDocumentsKeepTheProgramFromQuitting) {
  // The rule sits in a function table shared by the whole process, so it is taken out before the
  // test, whatever ran earlier, and again at its end.
  AutoResetQuitRule();
  QVOleResetState();
  AutoInstallQuitRule();
  AutoInstallQuitRule();  // once: the slot's replaced entry is the core's
  HFT table = HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion);
  ASSERT_NE(table, nullptr);
  // The slot now holds the automation's rule. The next check finds the core's own function behind
  // it, which is what a caller needs in order to pass the question on.
  EXPECT_EQ(table[QVAppCanQuitSEL], (HFTEntry)&QVOleCanQuitWhileExternal);
  EXPECT_EQ(HFTGetReplacedEntry(table, QVAppCanQuitSEL, table[QVAppCanQuitSEL]), (HFTEntry)&QVAppCanQuit);
  // With the counter at 0 the quit is allowed and no show call is made.
  EXPECT_EQ(QVAppCallCanQuit(), 1);
  EXPECT_TRUE(gHost.shows.empty());
  // One external lock turns the answer to 0. Asking also has effects: the main window is hidden
  // (show code 0) and the user's flag is cleared, so the program passes to its clients.
  QVOleBeginBusy();
  EXPECT_EQ(QVAppCallCanQuit(), 0);
  EXPECT_EQ(gHost.shows, std::vector<int>{0});
  EXPECT_FALSE(userControl);
  QVOleEndBusy();
  EXPECT_EQ(QVAppCallCanQuit(), 1);
  userControl = true;
  AutoResetQuitRule();
  QVOleResetState();
}

}  // namespace

// ---- Viewer documents, documents, pages, annotations, bookmarks, text ----

namespace {

// Takes over the reference in a result, so the object goes with the returned FwAutoRef. Only the
// type is checked: a missing object gives an empty reference, which callers test where it matters.
FwAutoRef Object(const FwAutoValue &v) {
  EXPECT_EQ(v.type, FwVt::Dispatch);
  return FwAutoRef(v.object);
}

}  // namespace

TEST_F(Automation, EveryClassNumbersItsMembersInTableOrder) {
  struct {
    const char *name;
    CFwAutoTarget *object;
    std::vector<const char *> members;
  } classes[] = {
      {"QVDoc",
       new CQuilQVDoc,
       {"Open",        "GetPDDoc",       "GetQVPageView",    "SetViewMode",    "FindText", "Close",
        "GetViewMode", "PrintPages",     "ClearSelection",   "BringToFront",   "GetTitle", "Maximize",
        "SetTitle",    "OpenInWindow",   "SetTextSelection", "ShowTextSelect", "SetFrame", "GetFrame",
        "IsValid",     "OpenInWindowEx", "PrintPagesSilent"}},
      {"QVPageView",
       new CQuilQVPageView,
       {"GoTo", "ZoomTo", "ScrollTo", "ReadPageUp", "ReadPageDown", "DoGoBack", "DoGoForward", "GetQVDoc", "GetPage",
        "GetDoc", "GetZoom", "GetZoomType", "GetPageNum", "PointToDevice", "DevicePointToPage", "GetAperture"}},
      {"PDDoc",
       new CQuilPDDoc,
       {"Open",           "Close",       "InsertPages",  "ReplacePages",     "DeletePages", "GetNumPages",
        "Create",         "GetInfo",     "SetInfo",      "DeleteThumbs",     "MovePage",    "GetFileName",
        "GetPageMode",    "SetPageMode", "CreateThumbs", "CreateTextSelect", "AcquirePage", "GetInstanceID",
        "GetPermanentID", "GetFlags",    "SetFlags",     "OpenQVDoc",        "Save",        "ClearFlags",
        "SetOpenInfo"}},
      {"PDPage",
       new CQuilPDPage(nullptr, nullptr),
       {"GetSize", "GetAnnot", "AddNewAnnot", "AddAnnot", "RemoveAnnot", "GetAnnotIndex", "GetNumAnnots",
        "CreatePageHilite", "CreateWordHilite", "GetDoc", "GetNumber", "Draw", "GetRotate", "SetRotate", "DrawEx"}},
      {"PDAnnot",
       new CQuilPDAnnot,
       {"IsValid", "GetSubtype", "IsEqual", "GetColor", "SetColor", "GetTitle", "SetTitle", "GetContents",
        "SetContents", "IsOpen", "SetOpen", "GetRect", "SetRect", "GetDate", "SetDate", "Perform"}},
      {"PDBookmark", new CQuilPDBookmark, {"GetByTitle", "Destroy", "IsValid", "GetTitle", "SetTitle", "Perform"}},
      {"PDTextSelect", new CQuilPDTextSelect, {"Destroy", "GetNumText", "GetBoundingRect", "GetPage", "GetText"}},
  };
  for (auto &c : classes) {
    SCOPED_TRACE(c.name);
    // Takes over the object made in the table above and releases it at the end of each turn. That
    // is why the live count can be 0 after the loop.
    FwAutoRef object(c.object);
    for (size_t i = 0; i < c.members.size(); ++i)
      EXPECT_EQ(object->FindMember(c.members[i]), static_cast<int32_t>(i + 1)) << c.members[i];
    EXPECT_EQ(object->GetDispatchMap()->count, c.members.size());
  }
  EXPECT_EQ(FwOleLiveObjects(), 0);
  // Creatable by ProgID and counted; pages, annotations and selections are
  // neither.
  for (const char *progId : {"QuilTess.QVDoc", "QuilTess.PDDoc", "QuilTess.PDBookmark"}) {
    FwAutoRef object(AutoCreateByProgId(progId));
    EXPECT_TRUE(object) << progId;
    EXPECT_EQ(FwOleLiveObjects(), 1) << progId;
  }
  {
    // Objects that are not counted do not keep the program running: a client left with only a
    // page, an annotation or a selection does not hold off the quit.
    FwAutoRef page(new CQuilPDPage(nullptr, nullptr)), annot(new CQuilPDAnnot), select(new CQuilPDTextSelect);
    EXPECT_EQ(FwOleLiveObjects(), 0);
  }
  // The nine are the application, the five value classes (rectangle, time, point, matrix and
  // highlight list), and the viewer document, document and bookmark.
  EXPECT_EQ(AutoFactoryCount(), 9);
}

TEST_F(Automation, UnboundObjectsAnswerNeutrally) {
  FwAutoRef qv(AutoCreateByProgId("QuilTess.QVDoc"));
  FwAutoRef view(new CQuilQVPageView);
  FwAutoRef pd(AutoCreateByProgId("QuilTess.PDDoc"));
  FwAutoRef page(new CQuilPDPage(nullptr, nullptr));
  FwAutoRef rect(AutoCreateByProgId("QuilTess.Rect"));
  const FwAutoValue r = FwAutoValue::Dispatch(rect.get());
  // What counts as neutral depends on the member. Closing a viewer document object that holds none
  // answers true, but a document object answers false. Page numbers and a page's annotation count
  // answer -1, while the number of pages of no document is 0.
  struct {
    CFwAutoTarget *object;
    const char *member;
    std::vector<FwAutoValue> args;
    FwAutoValue want;
  } cases[] = {
      {qv.get(), "IsValid", {}, FwAutoValue::Bool(false)},
      {qv.get(), "Close", {FwAutoValue::Bool(true)}, FwAutoValue::Bool(true)},
      {qv.get(), "GetViewMode", {}, FwAutoValue::I4(0)},
      {qv.get(), "SetFrame", {r}, FwAutoValue::Bool(false)},
      {qv.get(),
       "PrintPagesSilent",
       {FwAutoValue::I4(0), FwAutoValue::I4(0), FwAutoValue::I4(2), FwAutoValue::Bool(true), FwAutoValue::Bool(false)},
       FwAutoValue::Bool(false)},
      {qv.get(), "OpenInWindow", {FwAutoValue::BStr("x.pdf"), FwAutoValue::I2(0)}, FwAutoValue::Bool(false)},
      {view.get(), "GoTo", {FwAutoValue::I4(1)}, FwAutoValue::Bool(false)},
      {view.get(), "GetPageNum", {}, FwAutoValue::I4(-1)},
      {pd.get(), "GetNumPages", {}, FwAutoValue::I4(0)},
      {pd.get(), "Close", {}, FwAutoValue::Bool(false)},
      {pd.get(), "AcquirePage", {FwAutoValue::I4(0)}, FwAutoValue::Dispatch(nullptr)},
      {pd.get(), "MovePage", {FwAutoValue::I4(-1), FwAutoValue::I4(0)}, FwAutoValue::Bool(false)},
      {pd.get(), "GetFlags", {}, FwAutoValue::I4(0)},
      {pd.get(),
       "SetOpenInfo",
       {FwAutoValue::I4(0), FwAutoValue::I2(0), FwAutoValue::BStr("")},
       FwAutoValue::Bool(true)},
      {page.get(), "GetNumber", {}, FwAutoValue::I4(-1)},
      {page.get(), "GetNumAnnots", {}, FwAutoValue::I4(-1)},
      {page.get(), "GetAnnotIndex", {r}, FwAutoValue::I4(-1)},
      {page.get(), "GetRotate", {}, FwAutoValue::I2(-1)},
      {page.get(),
       "DrawEx",
       {FwAutoValue::I4(0), FwAutoValue::I4(0), FwAutoValue::Dispatch(nullptr), FwAutoValue::I2(0), FwAutoValue::I2(0),
        FwAutoValue::I2(100)},
       FwAutoValue::Bool(false)},
      {page.get(),
       "Draw",
       {FwAutoValue::I2(0), FwAutoValue::I2(0), FwAutoValue::I2(0), FwAutoValue::I2(0), FwAutoValue::I2(0)},
       FwAutoValue::Bool(false)},
  };
  for (auto &c : cases) {
    FwAutoValue got = Call(c.object, c.member, c.args);
    // The type is compared as well as the value, since a client sees a different result type as a
    // different interface even when the number is the same.
    EXPECT_EQ(got.type, c.want.type) << c.member;
    EXPECT_EQ(got.i, c.want.i) << c.member;
    EXPECT_EQ(got.object, nullptr) << c.member;
  }
  // Checked apart from the table, whose loop compares numbers and objects but no texts.
  EXPECT_TRUE(Call(qv.get(), "GetTitle").nullText);
  // With no document open the active document is an object bound to none.
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  FwAutoRef active = Object(Call(app.get(), "GetActiveDoc"));
  ASSERT_TRUE(active);
  EXPECT_FALSE(CallBool(active.get(), "IsValid"));
}

TEST_F(Automation, BorrowedDocumentsAreNeverClosed) {
  QVDoc doc = Open("shown.pdf", qvtools_test::PagesFile(3));
  ASSERT_NE(doc, nullptr);
  // Fetched directly from the core and kept, so that the checks at the end do not go through the
  // automation objects under test.
  PDDoc pd = QVDocGetPDDoc(doc);
  FwAutoRef qv(AutoNewQVDoc(doc));
  {
    // The inner block releases every borrower before the final checks. A release that closed the
    // document by mistake would then show there.
    FwAutoRef borrowed = Object(Call(qv.get(), "GetPDDoc"));
    ASSERT_TRUE(borrowed);
    EXPECT_EQ(Call(borrowed.get(), "GetNumPages").i, 3);
    // Close on a borrowed document answers false and leaves it open; the viewer that shows it
    // still needs it.
    EXPECT_FALSE(CallBool(borrowed.get(), "Close"));
    // A page of the borrowed document, then its own borrowed document.
    FwAutoRef page = Object(Call(borrowed.get(), "AcquirePage", {FwAutoValue::I4(2)}));
    ASSERT_TRUE(page);
    // A document reached through a page is borrowed too, although the page itself came from a
    // borrowed document. The mark passes along the chain, and the route through the page view
    // below behaves the same.
    FwAutoRef again = Object(Call(page.get(), "GetDoc"));
    EXPECT_FALSE(CallBool(again.get(), "Close"));
    FwAutoRef view = Object(Call(qv.get(), "GetQVPageView"));
    FwAutoRef viewDoc = Object(Call(view.get(), "GetDoc"));
    EXPECT_FALSE(CallBool(viewDoc.get(), "Close"));
  }
  // Every borrower is gone: the viewer still shows the document.
  EXPECT_EQ(QVAppFindDocByPDDoc(pd), doc);
  EXPECT_EQ(PDDocGetNumPages(pd), 3);
  EXPECT_TRUE(CallBool(qv.get(), "IsValid"));
}

// A borrowed document is held: after the viewer closes it, its objects act
// on it still, never on a document opened later in its place.
TEST_F(Automation, BorrowedDocumentsOutliveTheViewersClose) {
  QVDoc doc = Open("first.pdf", qvtools_test::PagesFile(3));
  ASSERT_NE(doc, nullptr);
  FwAutoRef qv(AutoNewQVDoc(doc));
  FwAutoRef borrowed(Object(Call(qv.get(), "GetPDDoc")));
  // Plain pointers, because these two must outlive the page and the view they are fetched from,
  // which go at the end of the block. They are put into references right after it.
  CFwAutoTarget *pageDoc = nullptr, *viewDoc = nullptr;
  {
    FwAutoRef page = Object(Call(borrowed.get(), "AcquirePage", {FwAutoValue::I4(1)}));
    ASSERT_TRUE(page);
    pageDoc = Call(page.get(), "GetDoc").object;
    FwAutoRef view = Object(Call(qv.get(), "GetQVPageView"));
    viewDoc = Call(view.get(), "GetDoc").object;
  }
  FwAutoRef holdPageDoc(pageDoc), holdViewDoc(viewDoc);
  ASSERT_TRUE(borrowed && pageDoc && viewDoc);
  EXPECT_TRUE(CallBool(qv.get(), "Close", {FwAutoValue::Bool(true)}));
  // The viewer has let go of the document, so from here only the borrowing objects can keep it
  // alive.
  ASSERT_EQ(QVAppGetNumDocs(), 0);
  // Five pages against three: if a borrower had slipped over to the newly opened document, its
  // page count would give it away.
  QVDoc other = Open("second.pdf", qvtools_test::PagesFile(5));
  ASSERT_NE(other, nullptr);
  for (CFwAutoTarget *object : {borrowed.get(), pageDoc, viewDoc}) EXPECT_EQ(Call(object, "GetNumPages").i, 3);
  // Deletes pages 0 to 0, one page. The count of 2 is then read through a different object, which
  // shows that the borrowers share one document and do not hold copies.
  EXPECT_TRUE(CallBool(borrowed.get(), "DeletePages", {FwAutoValue::I4(0), FwAutoValue::I4(0)}));
  EXPECT_EQ(Call(viewDoc, "GetNumPages").i, 2);
  EXPECT_EQ(PDDocGetNumPages(QVDocGetPDDoc(other)), 5);
}

TEST_F(Automation, PageObjectsOutliveOrPrecedeTheirDocumentInAnyOrder) {
  const std::string path = folder.Write("pages.pdf", qvtools_test::PagesFile(4));
  // The client decides the order of its releases, so the page and document objects must cope with
  // each of them. The three turns cover the document first, the pages first, and a close followed
  // by a mix.
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    CFwAutoTarget *doc = AutoCreateByProgId("QuilTess.PDDoc");
    ASSERT_TRUE(CallBool(doc, "Open", {FwAutoValue::BStr(path.c_str())}));
    EXPECT_FALSE(CallBool(doc, "Open", {FwAutoValue::BStr(path.c_str())}));  // already has one
    // A page number that does not exist gives an object value with no object, not a failed call.
    EXPECT_EQ(Call(doc, "AcquirePage", {FwAutoValue::I4(-1)}).object, nullptr);
    CFwAutoTarget *a = Call(doc, "AcquirePage", {FwAutoValue::I4(1)}).object;
    CFwAutoTarget *b = Call(doc, "AcquirePage", {FwAutoValue::I4(3)}).object;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Call(a, "GetNumber").i, 1);
    EXPECT_EQ(Call(b, "GetNumber").i, 3);
    if (order == 0) {  // the document first
      doc->ExternalRelease();
      // The page object outlives its document object but no longer has a page. It answers -1
      // instead of reaching into a document that is gone.
      EXPECT_EQ(Call(a, "GetNumber").i, -1);
      b->ExternalRelease();
      a->ExternalRelease();
    } else if (order == 1) {  // the pages first, in reverse
      b->ExternalRelease();
      a->ExternalRelease();
      // With the pages already released, the document closes normally and the object is left empty
      // before its own release.
      EXPECT_TRUE(CallBool(doc, "Close"));
      doc->ExternalRelease();
    } else {  // closed, then one page, the document, the other page
      EXPECT_TRUE(CallBool(doc, "Close"));
      // An explicit Close has the same effect on page objects as the release of the document
      // object: they stay callable and answer -1.
      EXPECT_EQ(Call(b, "GetNumber").i, -1);
      EXPECT_EQ(Call(a, "GetNumAnnots").i, -1);
      a->ExternalRelease();
      doc->ExternalRelease();
      b->ExternalRelease();
    }
  }
  EXPECT_EQ(FwOleLiveObjects(), 0);
}

TEST_F(Automation, IdentifiersAreTwoHexDigitsWithASpaceForSmallBytes) {
  struct {
    std::vector<uint8_t> bytes;
    const char *want;
  } cases[] = {
      {{0x0a, 0xff, 0x00, 0x10}, " aff 010"},
      {{0xab}, "ab"},
      {{}, ""},
  };
  // A byte below 0x10 gets a space where a leading zero would stand: 0x0a is " a", 0x00 is " 0",
  // and 0x10 stays "10". The first case joins to " aff 010". Without bytes the result is an empty
  // text.
  for (auto &c : cases) EXPECT_EQ(CQuilPDDoc::FormatId(c.bytes.data(), c.bytes.size()), c.want);
  // A document with an identifier shows its 16 bytes as 32 characters.
  FwAutoRef doc(AutoCreateByProgId("QuilTess.PDDoc"));
  ASSERT_TRUE(CallBool(doc.get(), "Open", {FwAutoValue::BStr(folder.Write("id.pdf", autotest::NotesFile()).c_str())}));
  // The first six bytes, 0x0a to 0x0f, take the space form and the ten from 0x10 to 0x19 two
  // digits, which makes 32 characters. The leading space belongs to the text and must not be
  // trimmed.
  EXPECT_EQ(Call(doc.get(), "GetPermanentID").text, " a b c d e f10111213141516171819");
  EXPECT_EQ(Call(doc.get(), "GetInstanceID").text, "ff 0 1 2 3 4 5 6 7 8 9 a b c d e");
}

TEST_F(Automation, ColoursRectanglesAndDatesCrossConverted) {
  // Whole units towards minus infinity from the model, times 65536 to it.
  CQuilRect r;
  AutoRectFromFixed(QSFixedRect{0xAC000, 0x144000, 0x648000, 0xC80000}, &r);  // 10.75 20.25 100.5 200
  EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({10, 20, 100, 200}));
  // -0x8000 is -0.5. Truncation towards zero would give 0, while rounding down gives -1, so a
  // negative value tells the two apart.
  AutoRectFromFixed(QSFixedRect{-0x8000, 0, 0, 0}, &r);
  EXPECT_EQ(r.left, -1);
  r.left = -3;
  EXPECT_EQ(AutoRectToFixed(r).left, -3 * 65536);

  FwAutoRef doc(AutoCreateByProgId("QuilTess.PDDoc"));
  ASSERT_TRUE(
      CallBool(doc.get(), "Open", {FwAutoValue::BStr(folder.Write("notes.pdf", autotest::NotesFile()).c_str())}));
  FwAutoRef page = Object(Call(doc.get(), "AcquirePage", {FwAutoValue::I4(0)}));
  ASSERT_TRUE(page);
  FwAutoRef size = Object(Call(page.get(), "GetSize"));
  auto *point = dynamic_cast<CQuilPoint *>(size.get());
  ASSERT_NE(point, nullptr);
  // The page size is rounded to the nearest unit, unlike the rectangles above, which round down:
  // 200.6 becomes 201 and not 200.
  EXPECT_EQ(point->x, 201);  // 200.6 to the nearest point
  EXPECT_EQ(point->y, 300);
  EXPECT_EQ(Call(page.get(), "GetNumAnnots").i, 2);
  FwAutoRef note = Object(Call(page.get(), "GetAnnot", {FwAutoValue::I4(0)}));
  // A second object for the same annotation. IsEqual must compare the annotations behind the
  // objects, because each GetAnnot may answer an object of its own.
  FwAutoRef same = Object(Call(page.get(), "GetAnnot", {FwAutoValue::I4(0)}));
  FwAutoRef link = Object(Call(page.get(), "GetAnnot", {FwAutoValue::I4(1)}));
  EXPECT_TRUE(CallBool(note.get(), "IsValid"));
  EXPECT_EQ(Call(note.get(), "GetSubtype").text, "Text");
  EXPECT_TRUE(CallBool(note.get(), "IsEqual", {FwAutoValue::Dispatch(same.get())}));
  EXPECT_FALSE(CallBool(note.get(), "IsEqual", {FwAutoValue::Dispatch(link.get())}));
  // An object of another class is unequal, not an error.
  EXPECT_FALSE(CallBool(note.get(), "IsEqual", {FwAutoValue::Dispatch(size.get())}));
  EXPECT_EQ(Call(page.get(), "GetAnnotIndex", {FwAutoValue::Dispatch(link.get())}).i, 1);
  EXPECT_EQ(Call(page.get(), "GetAnnotIndex", {FwAutoValue::Dispatch(size.get())}).i, 0);
  FwAutoRef date = Object(Call(note.get(), "GetDate"));
  auto *t = dynamic_cast<CQuilTime *>(date.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::vector<int>({t->year, t->month, t->date, t->hour, t->minute, t->second}),
            std::vector<int>({2024, 1, 2, 3, 4, 5}));
  // The note's green, then pure red as RGB (1, 0, 0).
  EXPECT_EQ(Call(note.get(), "GetColor").i, 0x00FF00);
  EXPECT_TRUE(CallBool(note.get(), "SetColor", {FwAutoValue::I4(0x0000FF)}));
  QVColor color{};
  // Read from the document model and not through GetColor. If both directions swapped red and
  // blue, the client's round trip would still look right.
  ASSERT_TRUE(PDAnnotGetColor(dynamic_cast<CQuilPDAnnot *>(note.get())->Annot(), &color));
  EXPECT_EQ(std::vector<QSFixed>({color.value[0], color.value[1], color.value[2]}),
            std::vector<QSFixed>({0x10000, 0, 0}));
  EXPECT_EQ(Call(note.get(), "GetColor").i, 0x0000FF);
  FwAutoRef rect = Object(Call(note.get(), "GetRect"));
  auto *nr = dynamic_cast<CQuilRect *>(rect.get());
  ASSERT_NE(nr, nullptr);
  QSFixedRect fixed{};
  PDAnnotGetRect(dynamic_cast<CQuilPDAnnot *>(note.get())->Annot(), &fixed);
  CQuilRect expect;
  // The expected rectangle is computed with the same conversion, which shows that GetRect uses it.
  // The fixed numbers 10 and 100 after it check the result without relying on that conversion.
  AutoRectFromFixed(fixed, &expect);
  EXPECT_EQ(std::vector<int>({nr->left, nr->top, nr->right, nr->bottom}),
            std::vector<int>({expect.left, expect.top, expect.right, expect.bottom}));
  EXPECT_EQ(nr->left, 10);
  EXPECT_EQ(nr->right, 100);
  // Texts and dates.
  EXPECT_EQ(Call(note.get(), "GetContents").text, "Hello");
  EXPECT_EQ(Call(note.get(), "GetTitle").text, "Me");
  EXPECT_TRUE(CallBool(note.get(), "SetContents", {FwAutoValue::BStr("Changed")}));
  EXPECT_EQ(Call(note.get(), "GetContents").text, "Changed");
  // Changes only the client's time object. The note takes the new date when SetDate is called, and
  // it is read back through a newly fetched object, so the year cannot come from t itself.
  t->year = 2030;
  EXPECT_TRUE(CallBool(note.get(), "SetDate", {FwAutoValue::Dispatch(t)}));
  FwAutoRef date2 = Object(Call(note.get(), "GetDate"));
  EXPECT_EQ(dynamic_cast<CQuilTime *>(date2.get())->year, 2030);
  // Members that take a time or a rectangle check the class: a rectangle is no date here, and a
  // time is no rectangle in the next line.
  EXPECT_FALSE(CallBool(note.get(), "SetDate", {FwAutoValue::Dispatch(rect.get())}));
  EXPECT_FALSE(CallBool(note.get(), "SetRect", {FwAutoValue::Dispatch(t)}));
  // Perform wants a viewer document object.
  EXPECT_FALSE(CallBool(link.get(), "Perform", {FwAutoValue::Dispatch(doc.get())}));
}

TEST_F(Automation, BookmarksAreFoundByTitle) {
  FwAutoRef doc(AutoCreateByProgId("QuilTess.PDDoc"));
  ASSERT_TRUE(
      CallBool(doc.get(), "Open", {FwAutoValue::BStr(folder.Write("outline.pdf", autotest::NotesFile()).c_str())}));
  FwAutoRef mark(AutoCreateByProgId("QuilTess.PDBookmark"));
  EXPECT_FALSE(CallBool(mark.get(), "IsValid"));
  // The first argument must be a document object; the bookmark itself is of another class, so the
  // search is refused.
  EXPECT_FALSE(CallBool(mark.get(), "GetByTitle", {FwAutoValue::Dispatch(mark.get()), FwAutoValue::BStr("x")}));
  EXPECT_TRUE(CallBool(mark.get(), "GetByTitle", {FwAutoValue::Dispatch(doc.get()), FwAutoValue::BStr("Chapter One")}));
  EXPECT_EQ(Call(mark.get(), "GetTitle").text, "Chapter One");
  EXPECT_TRUE(CallBool(mark.get(), "SetTitle", {FwAutoValue::BStr("Part One")}));
  EXPECT_EQ(Call(mark.get(), "GetTitle").text, "Part One");
  // A miss leaves the object holding nothing.
  EXPECT_FALSE(CallBool(mark.get(), "GetByTitle", {FwAutoValue::Dispatch(doc.get()), FwAutoValue::BStr("Nowhere")}));
  EXPECT_FALSE(CallBool(mark.get(), "IsValid"));
  EXPECT_EQ(Call(mark.get(), "GetTitle").text, "");
}

TEST_F(Automation, TextSelectionsAnswerEmptyOutsideTheirRuns) {
  FwAutoRef doc(AutoCreateByProgId("QuilTess.PDDoc"));
  ASSERT_TRUE(
      CallBool(doc.get(), "Open", {FwAutoValue::BStr(folder.Write("blank.pdf", qvtools_test::PagesFile(2)).c_str())}));
  FwAutoRef rect(AutoCreateByProgId("QuilTess.Rect"));
  auto *r = dynamic_cast<CQuilRect *>(rect.get());
  // Page space has its origin at the bottom, so top is the larger number: this is the square from
  // 0 to 200 in both directions.
  r->left = 0;
  r->top = 200;
  r->right = 200;
  r->bottom = 0;
  // A document where a rectangle is wanted gives no object.
  EXPECT_EQ(Call(doc.get(), "CreateTextSelect", {FwAutoValue::I4(0), FwAutoValue::Dispatch(doc.get())}).object,
            nullptr);
  FwAutoValue made = Call(doc.get(), "CreateTextSelect", {FwAutoValue::I4(1), FwAutoValue::Dispatch(r)});
  FwAutoRef select(made.object);
  // Whether a selection is made at all on a page without text is left open. Only the behaviour of
  // one that does exist is checked.
  if (select) {
    EXPECT_EQ(Call(select.get(), "GetNumText").i, 0);
    // With no runs, 0 is as far outside as -1 and 1, and each index answers an empty text instead
    // of failing.
    for (int32_t index : {-1, 0, 1}) EXPECT_EQ(Call(select.get(), "GetText", {FwAutoValue::I4(index)}).text, "");
    EXPECT_TRUE(CallBool(select.get(), "Destroy"));
    // Destroy empties the selection but not the object, which the client still holds: it answers
    // -1 and 0 until it is released.
    EXPECT_EQ(Call(select.get(), "GetPage").i, -1);
    EXPECT_EQ(Call(select.get(), "GetNumText").i, 0);
  }
  // Highlights need a non-empty list.
  FwAutoRef page = Object(Call(doc.get(), "AcquirePage", {FwAutoValue::I4(0)}));
  FwAutoRef list(AutoCreateByProgId("QuilTess.HiliteList"));
  // A highlight list without pairs makes no selection, and neither does a rectangle passed in
  // place of a list.
  EXPECT_EQ(Call(page.get(), "CreatePageHilite", {FwAutoValue::Dispatch(list.get())}).object, nullptr);
  EXPECT_EQ(Call(page.get(), "CreateWordHilite", {FwAutoValue::Dispatch(rect.get())}).object, nullptr);
}

TEST_F(Automation, OpenAndCloseAViewerDocument) {
  const std::string path = folder.Write("open.pdf", qvtools_test::PagesFile(3));
  FwAutoRef qv(AutoCreateByProgId("QuilTess.QVDoc"));
  EXPECT_FALSE(CallBool(qv.get(), "Open", {FwAutoValue::BStr(""), FwAutoValue::BStr("")}));
  userControl = false;  // started by automation: opening keeps it so
  EXPECT_TRUE(CallBool(qv.get(), "Open", {FwAutoValue::BStr(path.c_str()), FwAutoValue::BStr("Shown")}));
  EXPECT_FALSE(userControl);
  // An object holds one document at a time: a second Open is refused, and the document it has
  // stays open.
  EXPECT_FALSE(CallBool(qv.get(), "Open", {FwAutoValue::BStr(path.c_str()), FwAutoValue::BStr("")}));
  EXPECT_TRUE(CallBool(qv.get(), "IsValid"));
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  EXPECT_EQ(Call(app.get(), "GetNumQVDocs").i, 1);
  // The page view: go to, zoom in whole percent.
  FwAutoRef view = Object(Call(qv.get(), "GetQVPageView"));
  ASSERT_TRUE(view);
  // Page 2 is the last of three, since pages count from 0.
  EXPECT_TRUE(CallBool(view.get(), "GoTo", {FwAutoValue::I4(2)}));
  EXPECT_EQ(Call(view.get(), "GetPageNum").i, 2);
  EXPECT_TRUE(CallBool(view.get(), "ZoomTo", {FwAutoValue::I2(0), FwAutoValue::I2(150)}));
  // Asks the core directly: 150 percent is 1.5, or 0x18000 in 16.16. The next line checks the
  // conversion back for the client.
  EXPECT_EQ(QVPageViewGetZoom(QVDocGetPageView(dynamic_cast<CQuilQVDoc *>(qv.get())->Doc())), 0x18000);
  EXPECT_EQ(Call(view.get(), "GetZoom").i, 150);
  // A second object for the same viewer document, fetched through the page view. It is used after
  // the close to see that every object bound to the document is told.
  FwAutoRef back = Object(Call(view.get(), "GetQVDoc"));
  EXPECT_TRUE(CallBool(back.get(), "IsValid"));
  FwAutoRef viewPage = Object(Call(view.get(), "GetPage"));
  EXPECT_EQ(Call(viewPage.get(), "GetNumber").i, 2);
  // The object made from the page view learns of the close too.
  EXPECT_TRUE(CallBool(qv.get(), "Close", {FwAutoValue::Bool(true)}));
  EXPECT_FALSE(CallBool(qv.get(), "IsValid"));
  EXPECT_FALSE(CallBool(back.get(), "IsValid"));
  EXPECT_EQ(Call(app.get(), "GetNumQVDocs").i, 0);
  // Closing again answers true, because the object has no document left to close.
  EXPECT_TRUE(CallBool(qv.get(), "Close", {FwAutoValue::Bool(true)}));
  // Restored before the references above go at the end of the test, so that the last release does
  // not run the quit rule.
  userControl = true;
}

TEST_F(Automation, PrintRecordsDifferOnlyInTheCancelDialog) {
  for (bool dialog : {true, false}) {
    // The arguments are first page, last page, PostScript level, binary data and shrink to fit,
    // then the cancel dialog. The values differ from each other where they can, so that mixed-up
    // fields would show.
    const QVDocPrintParams p = CQuilQVDoc::PrintRecord(2, 5, 3, true, false, dialog);
    EXPECT_EQ(p.size, sizeof(QVDocPrintParams));
    EXPECT_EQ(p.interactive, 0);
    // The one field that follows the loop variable; the others must be the same in both turns. No
    // file or printer is named in either case.
    EXPECT_EQ(p.showCancelDialog, dialog ? 1 : 0);
    EXPECT_EQ(p.firstPage, 2);
    EXPECT_EQ(p.lastPage, 5);
    EXPECT_EQ(p.psLevel, 3);
    EXPECT_EQ(p.binaryOK, 1);
    EXPECT_EQ(p.shrinkToFit, 0);
    EXPECT_EQ(p.emitToPrinter, 1);
    EXPECT_EQ(p.emitToFile, 0);
    EXPECT_EQ(p.filePath, nullptr);
    EXPECT_EQ(p.printer, nullptr);
    EXPECT_EQ(p.fileSysName, 0);
    EXPECT_EQ(p.emitPicture, 0);
    EXPECT_EQ(p.flags, 0u);
  }
}

TEST_F(Automation, DocumentsInsideAnotherProgramsWindow) {
  struct {
    int32_t flags;
    // The class name expected for the flags. Value 5 combines 1 and 4 and gives the same class as
    // 1 alone, so 1 takes precedence, and 0 falls back to the full document view.
    const char *root;
  } roots[] = {{1, "QVExternalView"}, {4, "QVPageView"}, {0, "QVDocView"}, {5, "QVExternalView"}};
  for (auto &c : roots) EXPECT_STREQ(CQuilQVDoc::ExternalViewClass(c.flags), c.root) << c.flags;

  AutoResetQuitRule();
  QVOleResetState();
  const std::string path = folder.Write("inside.pdf", qvtools_test::PagesFile(3));
  // The starting view: origin five units up and left of (left, top).
  QSPathName name = QSPathFromCString(path.c_str());
  PDDoc pd = PDDocOpen(name, nullptr, nullptr, 0);
  QSFileSysReleasePath(nullptr, name);
  QVViewState state{};
  // The last two numbers are top 50 and left 100, in that order. Five is taken from each, so y is
  // 45 and x is 95, and the zoom of 150 percent becomes 0x18000.
  ASSERT_TRUE(CQuilQVDoc::MakeViewState(pd, 2, 3, 0, 150, 50, 100, &state));
  EXPECT_EQ(state.x, 95);
  EXPECT_EQ(state.y, 45);
  EXPECT_EQ(state.pageNum, 2);
  EXPECT_EQ(state.zoom, 0x18000);
  EXPECT_EQ(state.articleThread, -1);
  EXPECT_EQ(state.viewMode, 3);
  // The file has three pages, numbered 0 to 2, so 3 is the first number refused.
  EXPECT_FALSE(CQuilQVDoc::MakeViewState(pd, 3, 3, 0, 150, 50, 100, &state));  // beyond the last page
  // Closed before the loop, which opens the same file again through automation objects.
  PDDocClose(pd);

  for (auto &c : roots) {
    SCOPED_TRACE(c.flags);
    gHost.shown.clear();
    gHost.destroyed.clear();
    CFwAutoTarget *qv = AutoCreateByProgId("QuilTess.QVDoc");
    // Its address serves as the parent's window handle. The host procedure above only records the
    // value, so it does not need to be a real window.
    int parent = 0;
    const std::vector<FwAutoValue> args = {FwAutoValue::BStr(path.c_str()),
                                           FwAutoValue::I4(static_cast<int32_t>(reinterpret_cast<intptr_t>(&parent))),
                                           FwAutoValue::I4(c.flags),
                                           FwAutoValue::Bool(true),
                                           FwAutoValue::I4(9),
                                           FwAutoValue::I2(1),
                                           FwAutoValue::I2(0),
                                           FwAutoValue::I4(100),
                                           FwAutoValue::I2(50),
                                           FwAutoValue::I2(100)};
    ASSERT_TRUE(CallBool(qv, "OpenInWindowEx", args));
    // The same arguments on the same object are refused because it already holds a document,
    // before the question of the file being shown elsewhere arises.
    EXPECT_FALSE(CallBool(qv, "OpenInWindowEx", args));  // already has one
    auto *object = dynamic_cast<CQuilQVDoc *>(qv);
    QVDoc doc = object->Doc();
    ASSERT_NE(doc, nullptr);
    const QVDocOpenParams *params = QVDocGetOwnOpenParams(doc);
    ASSERT_NE(params, nullptr);
    EXPECT_STREQ(QVDocGetTypeName(doc), "EXTERNAL");
    // The document carries the class of its root view in its own open parameters, together with a
    // mark that one was given. This connects the flags of the call with the view that is built.
    EXPECT_TRUE(params->viewClassGiven);
    EXPECT_STREQ(params->viewClass, c.root);
    EXPECT_EQ(gHost.shown, std::vector<void *>{object->ExternalWindow()});
    // One document in a foreign window counts as one external lock, the same counter that
    // QVOleBeginBusy raises.
    EXPECT_EQ(QVOleGetBusyCount(), 1);
    // The quit rule holds the program while the document is shown there.
    EXPECT_EQ(QVAppCallCanQuit(), 0);
    // A second object cannot show the same file again.
    FwAutoRef other(AutoCreateByProgId("QuilTess.QVDoc"));
    EXPECT_FALSE(CallBool(other.get(), "OpenInWindowEx", args));
    // The refused attempt must not take the first object's window down with it.
    EXPECT_EQ(gHost.destroyed.size(), 0u);
    // Closed from the viewer: the window goes, the program may quit.
    void *window = object->ExternalWindow();
    // The first turns close through the viewer and the turn with flags 0 through the automation
    // member. Either way the checks below expect the same end.
    if (c.flags == 0) {
      EXPECT_TRUE(CallBool(qv, "Close", {FwAutoValue::Bool(true)}));
    } else {
      ASSERT_TRUE(QVDocClose(doc, 1));
    }
    EXPECT_FALSE(CallBool(qv, "IsValid"));
    // Exactly one window is destroyed, and it is the one that showed the document. A second call
    // for the same window would make the list longer and fail here.
    EXPECT_EQ(gHost.destroyed, std::vector<void *>{window});
    // Back to 0, not merely lower: the lock is given back once for each document, and the quit
    // rule then lets the program go.
    EXPECT_EQ(QVOleGetBusyCount(), 0);
    EXPECT_EQ(QVAppCallCanQuit(), 1);
    qv->ExternalRelease();
  }
  // A file the viewer already shows is refused and its window left alone.
  QVDoc shown = Open("inside2.pdf", qvtools_test::PagesFile(2));
  ASSERT_NE(shown, nullptr);
  char shownPath[260];
  PDDocGetFileName(QVDocGetPDDoc(shown), shownPath, sizeof shownPath);
  FwAutoRef qv(AutoCreateByProgId("QuilTess.QVDoc"));
  int parent = 0;
  // Emptied so that the check after the call can tell whether the host was asked for a window at
  // all. The refusal has to come before that request.
  gHost.parents.clear();
  EXPECT_FALSE(CallBool(qv.get(), "OpenInWindowEx",
                        {FwAutoValue::BStr(folder.Path("inside2.pdf").c_str()),
                         FwAutoValue::I4(static_cast<int32_t>(reinterpret_cast<intptr_t>(&parent))), FwAutoValue::I4(0),
                         FwAutoValue::Bool(false), FwAutoValue::I4(0), FwAutoValue::I2(0), FwAutoValue::I2(0),
                         FwAutoValue::I4(100), FwAutoValue::I2(0), FwAutoValue::I2(0)}));
  EXPECT_TRUE(gHost.parents.empty());
  EXPECT_EQ(QVAppCountDocs(), 1);
  userControl = true;
  AutoResetQuitRule();
  QVOleResetState();
}

TEST_F(Automation, AnExternalDocumentOutlivingItsObjectOpensNothingThroughIt) {
  AutoResetQuitRule();
  QVOleResetState();
  const std::string path = folder.Write("outlive.pdf", qvtools_test::PagesFile(2));
  CFwAutoTarget *qv = AutoCreateByProgId("QuilTess.QVDoc");
  int parent = 0;
  ASSERT_TRUE(CallBool(
      qv, "OpenInWindowEx",
      {FwAutoValue::BStr(path.c_str()), FwAutoValue::I4(static_cast<int32_t>(reinterpret_cast<intptr_t>(&parent))),
       FwAutoValue::I4(1), FwAutoValue::Bool(false), FwAutoValue::I4(0), FwAutoValue::I2(0), FwAutoValue::I2(0),
       FwAutoValue::I4(100), FwAutoValue::I2(0), FwAutoValue::I2(0)}));
  QVDoc doc = dynamic_cast<CQuilQVDoc *>(qv)->Doc();
  PDDoc pd = QVDocGetPDDoc(doc);
  // Kept only as an address. After the release below it must not be used as an object, just handed
  // on as a value.
  void *gone = qv;
  qv->ExternalRelease();  // the document stays shown
  EXPECT_EQ(QVAppFindDocByPDDoc(pd), doc);
  // A link in it asks the object that showed it to open another file.
  QSPathName other = QSPathFromCString(folder.Write("other.pdf", qvtools_test::PagesFile(1)).c_str());
  // The open procedure receives the address of the object that showed the document, which may be
  // gone by then. It has to find that out without touching the object, and answers no document.
  EXPECT_EQ(CQuilQVDoc::OpenInExternalWindow(other, nullptr, nullptr, doc, gone), nullptr);
  QSFileSysReleasePath(nullptr, other);
  // The refused open leaves the first document shown as it was.
  EXPECT_EQ(QVAppFindDocByPDDoc(pd), doc);
  // Its object is gone, so the test closes the document through the viewer; otherwise it would
  // stay open past the end of the test.
  EXPECT_TRUE(QVDocClose(doc, 1));
  userControl = true;
  AutoResetQuitRule();
  QVOleResetState();
}
