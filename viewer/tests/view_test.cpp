// View classes and views: creation by class name and its failures, the
// tree and the order of destruction, attributes, and the routing of mouse,
// cursor, drop and mouse-exit events.
#include "qs_error.h"
#include "qv_idle.h"
#include "toolkit_test_util.h"

using qvtest::Log;
using qvtest::LoggingClass;
using qvtest::TestHooks;
using Views = ToolkitTest;
using Strings = std::vector<std::string>;

namespace {

// Each test builds a small tree of views on a fake platform, drives it through the public view
// calls and compares two recordings: handler calls in Log() and platform calls in fake.calls. This
// helper passes its label as client data, which the logging class prints, so a line such as
// Destroy(A) names its view. A test therefore registers "Logging" before it relies on labels.
// Tests clear the recordings after their setup, so that the comparison holds just what the tested
// call added.
QVView Make(const char *label, QVView parent, const QVLongRect &frame = {0, 0, 100, 100}) {
  return QVViewNewByClassName("Logging", (void *)label, &frame, parent);
}

}  // namespace

// The parent's origin is subtracted from both corners of the child's frame: 110-100 and 60-50 give
// 10,10, and 210-100 and 160-50 give 110,110. The size stays 100 by 100.
TEST_F(Views, ChildWindowSitsAtItsFrameLessTheParentsOrigin) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView parent = Make("P", nullptr, {0, 0, 200, 200});
  const QVLongRect content{0, 0, 1000, 1000};
  QVViewSetContentRect(parent, &content);
  QVViewSetOrigin(parent, 100, 50, 0);
  fake.calls.clear();
  Log().clear();
  QVView child = Make("A", parent, {110, 60, 210, 160});
  ASSERT_NE(child, nullptr);
  auto created = fake.CallsTo("View.CreateWindow");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_NE(created[0].find(",(10,10,110,110),"), std::string::npos) << created[0];
  QSInt32 w = 0, h = 0;
  QVViewGetSize(child, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(QVViewGetParent(child), parent);
  EXPECT_EQ(QVViewGetChild(parent, 0), child);
  // The child's own Create comes first, then the parent hears of it, and the first layout comes
  // last, when the child is already in the tree.
  EXPECT_EQ(Log(), (Strings{"Create(A)", "ChildAdded(P,A)", "DidResize(A,100,100)"}));
  QVViewDestroy(parent);
}

TEST_F(Views, UnregisteredClassGivesAViewWithDefaults) {
  QVView view = QVViewNewByClassName("Nowhere", nullptr, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(QVViewGetClassName(view), "Nowhere");
  EXPECT_EQ(QVViewGetClientData(view), nullptr);
  // With no handler to take the click the dispatch answers 0, meaning not handled, and the
  // attribute query below falls back to 0 as well.
  EXPECT_EQ(QVViewDispatchMouseDown(view, 1, 1, 1, 0), 0);
  EXPECT_EQ(QVViewGetAttribute(view, 3), 0);
  EXPECT_TRUE(QVViewIsShown(view));
  QVViewDestroy(view);
  QVView unnamed = QVViewNewByClassName(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(QVViewGetClassName(unnamed), "Unknown");
  QVViewDestroy(unnamed);
  EXPECT_STREQ(QVViewGetClassName(nullptr), "Unknown");
}

TEST_F(Views, LaterClassOfTheSameNameWins) {
  // This class has a name and no handlers. Had it been picked, Create would have logged nothing,
  // so the logged line proves that the second registration was used.
  QVViewClass first{};
  first.name = "Twice";
  QVViewRegisterClass(&first);
  QVViewRegisterClass(LoggingClass("Twice"));
  QVView view = QVViewNewByClassName("Twice", (void *)"T", nullptr, nullptr);
  EXPECT_EQ(Log().front(), "Create(T)");
  QVViewDestroy(view);
}

TEST_F(Views, FailedCreateReturnsNoneAndLeavesTheParentAlone) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView parent = Make("P", nullptr);
  // A nonzero window gives the failed creation something to tear down, which is counted below.
  fake.answers["View.CreateWindow"] = 0x40;
  // The hook raises for the label A alone, so it can stay in place while B is created later in the
  // test.
  TestHooks().create = [](QVView, void *label) {
    if (std::string((const char *)label) == "A") QSRaiseNoReturn(QSErrFailed);
  };
  fake.calls.clear();
  // The error raised inside Create does not reach the caller; it comes out as a null view, and the
  // parent keeps no child.
  EXPECT_EQ(Make("A", parent), nullptr);
  EXPECT_EQ(QVViewGetChild(parent, 0), nullptr);
  // The half-made view's platform window went with it; its class data
  // never existed, so its Destroy was not called.
  EXPECT_EQ(fake.CallsTo("View.DestroyWindow").size(), 1u);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "Destroy(A)"), 0);
  // A later creation still lays its view out: the depth went back to 0.
  Log().clear();
  Make("B", parent);
  EXPECT_EQ(Log().back(), "DidResize(B,100,100)");
  QVViewDestroy(parent);
}

TEST(ViewsWithoutPlatform, MissingDefaultKindFailsCreation) {
  // A plain TEST has no fixture, so startup and shutdown are paired by hand. The inner block ends
  // the fake before the shutdown.
  QSSupportStartup();
  {
    qvtest::FakePlatform fake;  // not installed: no view kinds
    EXPECT_EQ(QVViewNewByClassName("Anything", nullptr, nullptr, nullptr), nullptr);
  }
  QSSupportShutdown();
}

TEST_F(Views, DestroyingAParentTakesEachSubtreeFirst) {
  QVViewRegisterClass(LoggingClass("Logging"));
  fake.answers["View.CreateWindow"] = 0x40;
  QVView p = Make("P", nullptr);
  QVView a = Make("A", p);
  Make("A1", a);
  Make("B", p);
  Make("C", p);
  Log().clear();
  fake.calls.clear();
  QVViewDestroy(p);
  // Children go from last to first, so C and B leave before A. Each parent is told of a removal
  // before that child's Destroy, and A1 is gone before A itself, so a handler's Destroy runs when
  // no children are left below it.
  EXPECT_EQ(Log(), (Strings{"ChildRemoved(P,C)", "Destroy(C)", "ChildRemoved(P,B)", "Destroy(B)", "ChildRemoved(A,A1)",
                            "Destroy(A1)", "ChildRemoved(P,A)", "Destroy(A)", "Destroy(P)"}));
  // One call for each of the five views: a child's window is destroyed by its own call and not
  // left to the parent's.
  EXPECT_EQ(fake.CallsTo("View.DestroyWindow").size(), 5u);
}

TEST_F(Views, WrappedWindowIsDetachedNotDestroyed) {
  // The fake hands back the same window that is wrapped below. The view did not create it, so
  // ending the view may only let go of it.
  fake.answers["View.AttachWindow"] = 0x50;
  QVView root = QVViewNewForPlatWindow("Logging", nullptr, nullptr, (QVPlatWindow)0x50);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(QVViewGetPlatWindow(root), (QVPlatWindow)0x50);
  QVViewDestroy(root);
  EXPECT_EQ(fake.CallsTo("View.DetachWindow").size(), 1u);
  EXPECT_TRUE(fake.CallsTo("View.DestroyWindow").empty());
}

TEST_F(Views, AttributePairsGoOnePerCallWhenOneRaises) {
  // With false the class receives pairs one at a time; the class "Whole" below, made without that
  // argument, gets the list in a single call.
  QVViewRegisterClass(LoggingClass("Single", false));
  QVView view = QVViewNewByClassName("Single", (void *)"S", nullptr, nullptr);
  // Attribute 2 raises after it has been logged. The error stays within its own pair, so attribute
  // 3 is still delivered and the caller sees no raise.
  TestHooks().setAttribute = [](QVView, QSInt32 attribute, QVAttrValue) {
    if (attribute == 2) QSRaiseNoReturn(QSErrFailed);
  };
  Log().clear();
  const QVViewAttrPair pairs[] = {{1, 10}, {2, 20}, {3, 30}};
  QVViewSetAttributes(view, pairs, 3);
  EXPECT_EQ(Log(), (Strings{"SetAttribute(S,1,10)", "SetAttribute(S,2,20)", "SetAttribute(S,3,30)"}));
  EXPECT_EQ(QVViewGetAttribute(view, 4), 40);
  QVViewDestroy(view);

  QVViewRegisterClass(LoggingClass("Whole"));
  QVView whole = QVViewNewByClassName("Whole", (void *)"W", nullptr, nullptr);
  Log().clear();
  // The count of 2 limits the call, so the third pair (3,30) must not show up in the log.
  QVViewSetAttributes(whole, pairs, 2);
  EXPECT_EQ(Log(), (Strings{"SetAttributes(W,(1,10),(2,20))"}));
  QVViewDestroy(whole);
}

TEST_F(Views, BroadcastReachesTheTreeDepthFirst) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView p = Make("P", nullptr);
  QVView a = Make("A", p);
  Make("A1", a);
  Make("B", p);
  Log().clear();
  QVViewBroadcastAttribute(p, 1000, 7);
  // A view comes before its children, and siblings run from last to first: P, then B, then A with
  // A1 below it. Destruction uses the same sibling order but puts the parent last.
  EXPECT_EQ(Log(), (Strings{"SetAttribute(P,1000,7)", "SetAttribute(B,1000,7)", "SetAttribute(A,1000,7)",
                            "SetAttribute(A1,1000,7)"}));
  QVViewDestroy(p);
}

TEST_F(Views, WindowIsFoundByWalkingUp) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView root = Make("P", nullptr);
  // The innermost call runs first, which gives the chain P, A, B, A1. Only the root is given a
  // window, so the lookup from A1 has to climb three levels.
  QVView deep = Make("A1", Make("B", Make("A", root)));
  EXPECT_EQ(QVViewGetWindow(deep), nullptr);
  // A made-up pointer value; the test just compares it with what comes back.
  QVWindow window = reinterpret_cast<QVWindow>(0x1234);
  QVViewSetWindow(root, window);
  EXPECT_EQ(QVViewGetWindow(deep), window);
  QVViewDestroy(root);
}

TEST_F(Views, EventsArriveInContentCoordinates) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView view = Make("P", nullptr);
  const QVLongRect content{0, 0, 1000, 1000};
  QVViewSetContentRect(view, &content);
  QVViewSetOrigin(view, 300, 200, 0);
  Log().clear();
  EXPECT_EQ(QVViewDispatchMouseDown(view, -5, 7, 2, 1), 1);
  EXPECT_EQ(QVViewDispatchRightMouseDown(view, 1, 1, 1, 0), 1);
  EXPECT_EQ(QVViewDispatchMouseMoved(view, 10, 20), 1);
  QVViewReadjustCursor();
  // The origin 300,200 is added to each point: -5,7 becomes 295,207 and 10,20 becomes 310,220. A
  // right click arrives through the same MouseDown handler, and the readjustment repeats the last
  // mouse position.
  EXPECT_EQ(Log(), (Strings{"MouseDown(P,295,207,2,1)", "MouseDown(P,301,201,1,0)", "AdjustCursor(P,310,220)",
                            "AdjustCursor(P,310,220)"}));
  // A drop passes on what its handler raised, with the busy count restored.
  EXPECT_EQ(QSTry([&] { QVViewDispatchDrop(view, nullptr, 4, 5); }), QSErrFailed);
  EXPECT_EQ(Log().back(), "DropFiles(P,304,205)");
  EXPECT_TRUE(QVAppIsIdle());
  QVViewDestroy(view);
}

namespace {

// Starts at 2, which is neither of the answers 0 and 1, so a 0 afterwards proves that the nested
// dispatch ran and was turned down.
QSBool gNested = 2;
// Dispatches a second move from inside the handler. Without the guard in the dispatch this would
// call itself without end.
QSBool QSCALL NestedAdjust(QVView view, QSInt32, QSInt32) {
  gNested = QVViewDispatchMouseMoved(view, 50, 50);
  return 1;
}

}  // namespace

TEST_F(Views, MouseMoveDuringACursorAdjustmentIsIgnored) {
  QVViewClass nested{};
  nested.name = "Nested";
  nested.AdjustCursor = NestedAdjust;
  QVViewRegisterClass(&nested);
  QVView view = QVViewNewByClassName("Nested", nullptr, nullptr, nullptr);
  EXPECT_EQ(QVViewDispatchMouseMoved(view, 1, 2), 1);
  EXPECT_EQ(gNested, 0);
  QVViewDestroy(view);
  // Without an AdjustCursor the arrow is set and the status text restored.
  QVView plain = QVViewNewByClassName("Nowhere", nullptr, nullptr, nullptr);
  fake.calls.clear();
  EXPECT_EQ(QVViewDispatchMouseMoved(plain, 1, 2), 1);
  EXPECT_EQ(fake.CallsTo("Sys.GetStandardCursor"), (Strings{"Sys.GetStandardCursor(0)"}));
  QVViewDestroy(plain);
}

TEST_F(Views, MouseExitCheckTellsTheViewTheMouseLeft) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView view = Make("P", nullptr);
  QVViewRegisterMouseExitCheck();
  QVViewDispatchMouseMoved(view, 1, 1);
  // The platform still reports the view that got the last move, so an idle pass has nothing to
  // tell.
  fake.answers["View.GetViewUnderMouse"] = reinterpret_cast<std::intptr_t>(view);
  Log().clear();
  RunIdle();
  EXPECT_TRUE(Log().empty());
  fake.answers["View.GetViewUnderMouse"] = 0;
  fake.calls.clear();
  RunIdle();
  // Once no view is under the mouse, the next idle pass tells the last one and clears the status
  // text.
  EXPECT_EQ(Log(), (Strings{"MouseExited(P)"}));
  EXPECT_EQ(fake.CallsTo("Shell.SetStatusText"), (Strings{"Shell.SetStatusText(null)"}));
  // A destroyed view is forgotten: nothing more is told.
  QVViewDispatchMouseMoved(view, 1, 1);
  // The view dies between the move and the idle pass. Were it still remembered, the check would
  // call a handler on a destroyed view.
  QVViewDestroy(view);
  Log().clear();
  RunIdle();
  EXPECT_TRUE(Log().empty());
}
