// Windows: the wants-keys rule, closing (an error while asking refuses),
// titles, windows without a platform class, creation failures, the order
// of destruction and the dispatch of platform events to the handler.
#include "qs_error.h"
#include "qv_window.h"
#include "toolkit_test_util.h"

using qvtest::Log;
using Windows = ToolkitTest;
using Strings = std::vector<std::string>;

namespace {

// Runs windows against a fake platform class and a handler, both of which write to the shared
// Log(), so that one list shows the order across the two sides. Tests change entries in
// fake.windowClasses[0] before they create a window, and describe the handler with the function
// below. Events enter through the QVWindowDispatch calls or QVWindowUserClose and come out as
// handler calls. The answer chosen here steers the closing question.
enum class Answer { Refuse, Allow, Raise };
// A global, since the handler entry is a plain function pointer. It has to be set before
// QVWindowUserClose is called.
Answer gAnswer;
QSBool QSCALL WillClose(QVWindow, QSBool) {
  // Logged before the raise, so the raising case still shows that the question was asked.
  Log().push_back("WillClose");
  if (gAnswer == Answer::Raise) QSRaiseNoReturn(QSErrFailed);
  return gAnswer == Answer::Allow;
}
void QSCALL DidClose(QVWindow) { Log().push_back("DidClose"); }
void QSCALL KeyDown(QVWindow, QSInt32 key, QSUns16 flags) {
  Log().push_back("KeyDown(" + std::to_string(key) + "," + std::to_string(flags) + ")");
}
// Raises without logging, so the events test sees no line from this handler, just the
// BeforeHandler that ran ahead of it.
QSBool QSCALL WillBeResized(QVWindow, QSDevRect *) { QSRaiseNoReturn(QSErrFailed); }
void QSCALL DidResize(QVWindow, const QSDevRect *frame) { Log().push_back("DidResize" + qvtest::Arg(frame)); }

QVWindowHandler Handler(bool willClose) {
  // Zeroed first, so entries not assigned below are null and count as missing; the events test
  // relies on this for DidActivate.
  QVWindowHandler h{};
  h.size = sizeof h;
  if (willClose) h.WillClose = WillClose;
  h.DidClose = DidClose;
  h.KeyDown = KeyDown;
  h.WillBeResized = WillBeResized;
  h.DidResize = DidResize;
  return h;
}

void QSCALL LoggedBeforeHandler(QVWindow) { Log().push_back("BeforeHandler"); }
void QSCALL LoggedDestroy(QVWindow) { Log().push_back("Window.Destroy"); }
void QSCALL FrameOf(QVWindow, QSDevRect *frame) { *frame = QSDevRect{1, 2, 3, 4}; }
// Builds a root with one child, so that the tests can check that the window reaches the whole tree
// and that the tree is destroyed from below.
QVView QSCALL RootView(QVWindow, const char *viewClass, void *clientData) {
  QVView root = QVViewNewByClassName(viewClass, clientData, nullptr, nullptr);
  QVViewNewByClassName(viewClass, (void *)"child", nullptr, root);
  return root;
}
void *QSCALL FailingCreate(QVWindow, void *) { QSRaiseNoReturn(QSErrNoMemory); }

}  // namespace

TEST_F(Windows, LayerThreeAlwaysWantsKeys) {
  QVWindow layer3 = QVWindowNew(3, 0, nullptr, nullptr);
  QVWindowSetWantsKey(layer3, 0);
  // Created with no flags and told not to want keys, the layer 3 window has the flag all the same.
  EXPECT_EQ(QVWindowGetFlags(layer3), (QSUns32)QVWindowWantsKeyFlag);
  QVWindow other = QVWindowNew(1, 5, nullptr, nullptr);
  QVWindowSetWantsKey(other, 1);
  EXPECT_EQ(QVWindowGetFlags(other), 5u | QVWindowWantsKeyFlag);
  QVWindowSetWantsKey(other, 0);
  // Setting and clearing touch that single bit: the other flags, 5, survive both.
  EXPECT_EQ(QVWindowGetFlags(other), 5u);
  EXPECT_EQ(QVWindowGetCount(), 2);
  // Windows are numbered from 0 in order of creation, so the second one is number 1.
  EXPECT_EQ(QVWindowGetNth(1), other);
  QVWindowDestroy(layer3);
  QVWindowDestroy(other);
  EXPECT_EQ(QVWindowGetCount(), 0);
}

TEST_F(Windows, CloseAsksTheHandlerAndAnErrorRefuses) {
  struct Case {
    const char *name;
    bool hasWillClose;
    Answer answer;
    QSBool closed;
    Strings log;
  } cases[] = {
      {"refused", true, Answer::Refuse, 0, {"WillClose"}},
      {"allowed", true, Answer::Allow, 1, {"WillClose", "DidClose"}},
      {"raised", true, Answer::Raise, 0, {"WillClose"}},
      {"no question", false, Answer::Refuse, 1, {"DidClose"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new handler and window for each row. The handler is declared first and so outlives the
    // window that uses it.
    QVWindowHandler handler = Handler(c.hasWillClose);
    gAnswer = c.answer;
    QVWindow window = QVWindowNew(1, 0, &handler, nullptr);
    Log().clear();
    fake.calls.clear();
    EXPECT_EQ(QVWindowUserClose(window, 0), c.closed);
    EXPECT_EQ(Log(), c.log);
    // Closing hides the window once and leaves it in existence, which is why the test still
    // destroys it in every row. A refusal does not touch the platform window.
    EXPECT_EQ(fake.CallsTo("Window.Hide").size(), c.closed ? 1u : 0u);
    QVWindowDestroy(window);
  }
}

TEST_F(Windows, TitleIsCutToTheBuffer) {
  QVWindow window = QVWindowNew(1, 0, nullptr, nullptr);
  QVWindowSetTitle(window, "abcdefgh");
  EXPECT_EQ(fake.CallsTo("Window.TitleChanged").size(), 1u);
  // Filled with other text, so leftovers would show. Five bytes hold four characters and the
  // terminating zero, hence "abcd" and the result 4.
  char buffer[5] = "zzzz";
  EXPECT_EQ(QVWindowGetTitle(window, buffer, 5), 4);
  EXPECT_STREQ(buffer, "abcd");
  // With no buffer the full length, 8, is returned, which lets a caller size one. A null window
  // below gives 0 and an empty string.
  EXPECT_EQ(QVWindowGetTitle(window, nullptr, 0), 8);
  EXPECT_EQ(QVWindowGetTitle(nullptr, buffer, 5), 0);
  EXPECT_STREQ(buffer, "");
  QVWindowDestroy(window);
}

TEST_F(Windows, UnregisteredClassGivesAWindowWithoutPlatform) {
  // Would be the platform data if a Create were called. The null below shows that none was, and
  // the window made by QVWindowNew at the end does receive this value.
  fake.answers["Window.Create"] = 0x90;
  QVWindow window = QVWindowCreate(1, 0, nullptr, nullptr, "Nowhere", nullptr);
  EXPECT_EQ(QVWindowGetPlatformData(window), nullptr);
  fake.calls.clear();
  QVWindowShow(window);
  QVWindowBecomeKey(window);
  QVWindowBecomeKey(nullptr);
  EXPECT_EQ(QVWindowIsVisible(window), 0);
  EXPECT_EQ(QVWindowGetPlatformThing(window), nullptr);
  EXPECT_EQ(QVWindowPlatformProc20(window), nullptr);
  EXPECT_EQ(QVWindowPlatformProc22(window, nullptr), 0);
  QVWindowPlatformProc23(window, nullptr, nullptr);
  // All the calls above together leave a single trace on the platform, the standard cursor; the
  // rest do nothing or answer null or 0.
  EXPECT_EQ(fake.calls, (Strings{"Sys.GetStandardCursor(0)"}));
  QVWindowDestroy(window);

  QVWindow real = QVWindowNew(1, 0, nullptr, nullptr);
  EXPECT_EQ(QVWindowGetPlatformData(real), (void *)0x90);
  QVWindowDestroy(real);
}

TEST_F(Windows, FailedCreationCleansUpAndRaises) {
  fake.windowClasses[0].Create = FailingCreate;
  fake.windowClasses[0].Destroy = LoggedDestroy;
  EXPECT_EQ(QSTry([] { QVWindowNew(1, 0, nullptr, nullptr); }), QSErrNoMemory);
  EXPECT_EQ(QVWindowGetCount(), 0);
  // The platform's Destroy runs although its Create raised, so a window class must be able to
  // clean up after an unfinished creation. The window is also off the list by then.
  EXPECT_EQ(Log(), (Strings{"Window.Destroy"}));
}

TEST_F(Windows, DestroyTakesTheViewTreeBeforeThePlatformWindow) {
  QVViewRegisterClass(qvtest::LoggingClass("Logging"));
  fake.windowClasses[0].NewRootView = RootView;
  fake.windowClasses[0].Destroy = LoggedDestroy;
  QVWindow window = QVWindowNew(1, 0, nullptr, nullptr);
  QVView root = QVWindowEnsureRootView(window, "Logging", (void *)"root");
  ASSERT_NE(root, nullptr);
  // A second request returns the existing root and builds no other tree, whatever client data it
  // brings.
  EXPECT_EQ(QVWindowEnsureRootView(window, "Logging", nullptr), root);
  EXPECT_EQ(QVViewGetWindow(QVViewGetChild(root, 0)), window);
  Log().clear();
  QVWindowDestroy(window);
  // The views go while the platform window still exists, child before root, and the window itself
  // comes last.
  EXPECT_EQ(Log(), (Strings{"ChildRemoved(root,child)", "Destroy(child)", "Destroy(root)", "Window.Destroy"}));
}

TEST_F(Windows, EventsReachTheHandlerAfterBeforeHandler) {
  fake.windowClasses[0].BeforeHandler = LoggedBeforeHandler;
  fake.windowClasses[0].GetFrame = FrameOf;
  QVWindowHandler handler = Handler(true);
  QVWindow window = QVWindowNew(1, 0, &handler, nullptr);
  QVWindowDispatchKeyDown(window, 28, 1);
  // The event carries no frame; the handler gets the one that the platform's GetFrame reports,
  // here 1,2,3,4.
  QVWindowDispatchDidResize(window);
  QVWindowDispatchDidActivate(window);  // no entry: nothing, not even BeforeHandler
  QSDevRect frame{0, 0, 10, 10};
  EXPECT_EQ(QVWindowDispatchWillBeResized(window, &frame), 1);  // raised: consent
  EXPECT_EQ(QVWindowDispatchIsEditCommandEnabled(window, 3), 0);
  // Three BeforeHandler lines for five dispatches: the two events without a handler entry add
  // none, and the third line belongs to WillBeResized, which raised.
  EXPECT_EQ(Log(), (Strings{"BeforeHandler", "KeyDown(28,1)", "BeforeHandler", "DidResize(1,2,3,4)", "BeforeHandler"}));
  QVWindowDestroy(window);
}
