// The application and value classes through their dispatch maps, as a
// client reaches them: members by name and number, the lock rules, the
// program's lifetime, preferences, the frame and the highlight list.
#include <gtest/gtest.h>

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
#include "tools_app_fixture.h"

namespace {

// The host's procedures, recording what the application asked.
struct HostRecord {
  std::vector<int> shows;
  int32_t frame[4] = {10, 20, 300, 400};
} gHost;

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
      auto byte = [](QSFixed v) { return static_cast<uint32_t>((static_cast<int64_t>(v) * 255 + 0x8000) >> 16); };
      return byte(c->value[0]) | byte(c->value[1]) << 8 | byte(c->value[2]) << 16;
    },
    [](uint32_t v, QVColor *c) {
      c->space = 1;
      for (int i = 0; i < 3; ++i) c->value[i] = static_cast<QSFixed>(((v >> (8 * i)) & 0xFF) * 65536u / 255u);
      c->value[3] = 0;
    },
};

int gQuits = 0;

class Automation : public qvtools_test::ToolsApp {
 protected:
  bool userControl = true;
  void SetUp() override {
    ToolsApp::SetUp();
    FwOleResetState();
    FwOleBindUserCtrl(&userControl);
    FwOleSetQuitProc([] { ++gQuits; });
    gQuits = 0;
    gHost = HostRecord{};
    AutoSetHostProcs(&kHost);
  }
  void TearDown() override {
    AutoSetHostProcs(nullptr);
    (void)QVOleSetLock(0, locker.c_str());
    FwOleResetState();
    ToolsApp::TearDown();
  }
  std::string locker;

  // Calls a member by name as a client does.
  static FwAutoValue Call(CFwAutoTarget *object, const char *name, std::vector<FwAutoValue> args = {}) {
    int32_t id = object->FindMember(name);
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
  FwAutoValue minusFive = FwAutoValue::I4(-5);
  EXPECT_EQ(rect->Invoke(1, FwInvokeKind::PropertyPut, &minusFive, 1, nullptr), FwDispStatus::Ok);
  EXPECT_EQ(rect->Invoke(1, FwInvokeKind::PropertyGet, nullptr, 0, &r), FwDispStatus::Ok);
  EXPECT_EQ(r.i, -5);
  FwAutoValue tooBig = FwAutoValue::I4(40000), text = FwAutoValue::BStr("x");
  size_t bad = 9;
  EXPECT_EQ(rect->Invoke(2, FwInvokeKind::PropertyPut, &tooBig, 1, nullptr, &bad), FwDispStatus::TypeMismatch);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(rect->Invoke(2, FwInvokeKind::PropertyPut, &text, 1, nullptr), FwDispStatus::TypeMismatch);
  FwAutoRef matrix(AutoCreateByProgId("QuilTess.Matrix"));
  FwAutoValue half = FwAutoValue::R4(0.5f);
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
    CFwAutoTarget *app = AutoCreateByProgId("QuilTess.App");
    CFwAutoTarget *rect = AutoCreateByProgId("QuilTess.Rect");
    EXPECT_EQ(FwOleLiveObjects(), 2);
    EXPECT_TRUE(CallBool(app, member));
    EXPECT_FALSE(userControl);
    EXPECT_EQ(gHost.shows, std::vector<int>{0});
    app->ExternalRelease();
    EXPECT_EQ(gQuits, 0);  // a value object still lives
    rect->ExternalRelease();
    EXPECT_EQ(FwOleLiveObjects(), 0);
    EXPECT_EQ(gQuits, 1);
    EXPECT_TRUE(userControl);  // the rule runs once
  }
  // Show gives the lifetime back to the user: the program stays.
  gQuits = 0;
  userControl = false;
  CFwAutoTarget *app = AutoCreateByProgId("QuilTess.App");
  EXPECT_TRUE(CallBool(app, "Show"));
  EXPECT_TRUE(userControl);
  app->ExternalRelease();
  EXPECT_EQ(gQuits, 0);
}

TEST_F(Automation, LockIsForClientsThatControlTheProgram) {
  FwAutoRef a(AutoCreateByProgId("QuilTess.App")), b(AutoCreateByProgId("QuilTess.App"));
  locker = "client";
  EXPECT_FALSE(CallBool(a.get(), "Lock", {FwAutoValue::BStr("client")}));  // the user started it
  EXPECT_FALSE(QVOleIsLocked());
  userControl = false;
  EXPECT_TRUE(CallBool(a.get(), "Lock", {FwAutoValue::BStr("client")}));
  EXPECT_TRUE(QVOleIsLocked());
  EXPECT_FALSE(CallBool(a.get(), "Lock", {FwAutoValue::BStr("client")}));  // even with the same name
  EXPECT_FALSE(CallBool(b.get(), "Lock", {FwAutoValue::BStr("other")}));
  EXPECT_TRUE(CallBool(b.get(), "Unlock"));  // no lock mark: nothing changes
  EXPECT_TRUE(QVOleIsLocked());
  EXPECT_TRUE(CallBool(a.get(), "Unlock"));
  EXPECT_FALSE(QVOleIsLocked());
  // An object that goes while it holds the lock lets it go.
  {
    CFwAutoTarget *c = AutoCreateByProgId("QuilTess.App");
    EXPECT_TRUE(CallBool(c, "Lock", {FwAutoValue::BStr("client")}));
    c->ExternalRelease();
  }
  EXPECT_FALSE(QVOleIsLocked());
  userControl = true;
}

TEST_F(Automation, PreferencesConvertScalesAndColours) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  EXPECT_TRUE(CallBool(app.get(), "SetPreference", {FwAutoValue::I2(7), FwAutoValue::I4(150)}));
  EXPECT_EQ(QVAppGetPreference(7), 0x18000);
  FwAutoValue r = Call(app.get(), "GetPreference", {FwAutoValue::I2(7)});
  EXPECT_EQ(r.type, FwVt::I4);
  EXPECT_EQ(r.i, 150);
  // The nearest whole percent of a scale that is not one.
  QVAppSetPreference(25, 0x1FFFF);
  EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(25)}).i, 200);
  QVAppSetPreference(25, 0x10148);  // 1.005
  EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(25)}).i, 101);
  // Pure red as a note colour is RGB (1, 0, 0) and comes back the same.
  EXPECT_TRUE(CallBool(app.get(), "SetPreference", {FwAutoValue::I2(19), FwAutoValue::I4(0x0000FF)}));
  const auto *color = reinterpret_cast<const QVColor *>(QVAppGetPreference(19));
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->value[0], 0x10000);
  EXPECT_EQ(color->value[1], 0);
  EXPECT_EQ(color->value[2], 0);
  EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(19)}).i, 0x0000FF);
  // Other preferences pass unchanged.
  EXPECT_TRUE(CallBool(app.get(), "SetPreference", {FwAutoValue::I2(36), FwAutoValue::I4(222)}));
  EXPECT_EQ(Call(app.get(), "GetPreference", {FwAutoValue::I2(36)}).i, 222);
}

TEST_F(Automation, FrameRoundTripsThroughRectangles) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  FwAutoValue frame = Call(app.get(), "GetFrame");
  ASSERT_EQ(frame.type, FwVt::Dispatch);
  FwAutoRef rect(frame.object);
  auto *r = dynamic_cast<CQuilRect *>(rect.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->left, 10);
  EXPECT_EQ(r->bottom, 400);
  r->left = 50;
  r->right = 150;
  EXPECT_TRUE(CallBool(app.get(), "SetFrame", {FwAutoValue::Dispatch(r)}));
  EXPECT_EQ(gHost.frame[0], 50);
  EXPECT_EQ(gHost.frame[2], 150);
  // Another class, or no object, is refused.
  FwAutoRef point(AutoCreateByProgId("QuilTess.Point"));
  EXPECT_FALSE(CallBool(app.get(), "SetFrame", {FwAutoValue::Dispatch(point.get())}));
  EXPECT_FALSE(CallBool(app.get(), "SetFrame", {FwAutoValue()}));
  EXPECT_TRUE(CallBool(app.get(), "Maximize", {FwAutoValue::Bool(true)}));
  EXPECT_TRUE(CallBool(app.get(), "Maximize", {FwAutoValue::Bool(false)}));
  EXPECT_EQ(gHost.shows, (std::vector<int>{2, 3}));
}

TEST_F(Automation, ToolsMenusAndButtonsByName) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  EXPECT_FALSE(CallBool(app.get(), "SetActiveTool", {FwAutoValue::BStr(""), FwAutoValue::Bool(true)}));
  EXPECT_FALSE(CallBool(app.get(), "SetActiveTool", {FwAutoValue::BStr("NoSuchTool"), FwAutoValue::Bool(true)}));
  EXPECT_TRUE(CallBool(app.get(), "ToolButtonRemove", {FwAutoValue::BStr("NoSuchButton")}));
  EXPECT_FALSE(CallBool(app.get(), "ToolButtonRemove", {FwAutoValue::BStr("")}));
  EXPECT_FALSE(CallBool(app.get(), "ToolButtonIsEnabled", {FwAutoValue::BStr("NoSuchButton")}));
  ASSERT_NE(QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("FitPage")), nullptr);
  EXPECT_TRUE(CallBool(app.get(), "ToolButtonRemove", {FwAutoValue::BStr("FitPage")}));
  EXPECT_EQ(QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("FitPage")), nullptr);
  // Menu items: unknown names answer false; with no document NextPage is
  // disabled and does not run.
  for (const char *member : {"MenuItemExecute", "MenuItemRemove", "MenuItemIsEnabled", "MenuItemIsMarked"})
    EXPECT_FALSE(CallBool(app.get(), member, {FwAutoValue::BStr("NoSuchItem")})) << member;
  EXPECT_FALSE(CallBool(app.get(), "MenuItemIsEnabled", {FwAutoValue::BStr("NextPage")}));
  EXPECT_FALSE(CallBool(app.get(), "MenuItemExecute", {FwAutoValue::BStr("NextPage")}));
  QVDoc doc = Open("auto.pdf", qvtools_test::PagesFile(3));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(CallBool(app.get(), "MenuItemIsEnabled", {FwAutoValue::BStr("NextPage")}));
  EXPECT_TRUE(CallBool(app.get(), "MenuItemExecute", {FwAutoValue::BStr("NextPage")}));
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
  for (int32_t index : {-1, 2}) {
    FwAutoValue r = Call(app.get(), "GetQVDoc", {FwAutoValue::I4(index)});
    EXPECT_EQ(r.type, FwVt::Dispatch);
    EXPECT_EQ(r.object, nullptr) << index;
  }
  // The member answers what closing all documents answered.
  const bool closed = CallBool(app.get(), "CloseAllDocs");
  EXPECT_EQ(closed, Call(app.get(), "GetNumQVDocs").i == 0);
}

TEST_F(Automation, LanguageAndActiveToolAreTexts) {
  FwAutoRef app(AutoCreateByProgId("QuilTess.App"));
  FwAutoValue language = Call(app.get(), "GetLanguage");
  EXPECT_EQ(language.type, FwVt::BStr);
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
  AutoResetQuitRule();
  QVOleResetState();
  AutoInstallQuitRule();
  AutoInstallQuitRule();  // once: the slot's replaced entry is the core's
  HFT table = HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[QVAppCanQuitSEL], (HFTEntry)&QVOleCanQuitWhileExternal);
  EXPECT_EQ(HFTGetReplacedEntry(table, QVAppCanQuitSEL, table[QVAppCanQuitSEL]), (HFTEntry)&QVAppCanQuit);
  EXPECT_EQ(QVAppCallCanQuit(), 1);
  EXPECT_TRUE(gHost.shows.empty());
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
