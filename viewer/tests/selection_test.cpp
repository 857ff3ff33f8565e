// The document selection: server registration, the order of the
// notifications and of the servers' calls, and the edit commands with the
// clipboard transaction and the command-target view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "doc_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_selection.h"
#include "toolkit_test_util.h"

namespace {

// Server callbacks and notification procedures write to the same list, which is what lets a test
// check their order relative to each other.
std::vector<std::string> gLog;
std::string Num(intptr_t v) { return std::to_string(v); }

// Two servers that log every call; "B" answers its Copy, Cut and Delete
// with the values below and can paste.
QSAtom QSCALL TypeA() { return QSAtomFromString("A"); }
QSAtom QSCALL TypeB() { return QSAtomFromString("B"); }
QSAtom QSCALL TypeText() { return QSAtomFromString("Text"); }
QSAtom QSCALL TypeBitmap() { return QSAtomFromString("Bitmap"); }

// Both servers share these two switches, since Server() gives every record the same callbacks.
// gAnswer is what Copy, Cut and Delete return; gRaise affects Copy alone.
QSBool gAnswer = 1;
bool gRaise = false;

void QSCALL Getting(QVDoc, void *data, QSBool hl) {
  gLog.push_back("getting(" + Num((intptr_t)data) + "," + Num(hl) + ")");
}
void QSCALL Losing(QVDoc, void *data, QSBool hl) {
  gLog.push_back("losing(" + Num((intptr_t)data) + "," + Num(hl) + ")");
}
// Returns the sum as the new selection data, so a test can tell that the document stored the
// server's answer: 7 with 2 added becomes 9.
void *QSCALL Add(QVDoc, void *data, void *item, QSBool) { return (void *)((intptr_t)data + (intptr_t)item); }
QSBool QSCALL Copy(QVDoc, void *) {
  gLog.push_back("copy");
  // Logged first, so the entry is there even when the copy raises.
  if (gRaise) QSRaiseNoReturn(QSErrNoMemory);
  return gAnswer;
}
QSBool QSCALL Cut(QVDoc, void *) {
  gLog.push_back("cut");
  return gAnswer;
}
QSBool QSCALL Delete(QVDoc, void *) {
  gLog.push_back("delete");
  return gAnswer;
}
QSBool QSCALL No(QVDoc) { return 0; }
void QSCALL Paste(QVDoc) { gLog.push_back("paste"); }
// A separate log entry, so the paste test can tell this server from the others, which all log
// "paste".
void QSCALL PasteBitmap(QVDoc) { gLog.push_back("paste bitmap"); }

QVSelectionServerRec Server(QSAtom(QSCALL *type)()) {
  // Entries not set below stay null, and the tests rely on that: no removal, no CanPaste, no
  // Properties and no EnumSelection unless a test adds one.
  QVSelectionServerRec s{};
  s.size = sizeof s;
  s.GetType = type;
  s.GettingSelection = Getting;
  s.LosingSelection = Losing;
  s.AddToSelection = Add;
  s.Copy = Copy;
  s.Cut = Cut;
  s.Delete = Delete;
  s.Paste = Paste;
  return s;
}

void QSCALL OnBeforeClear(void *, QSInt32 type, void *data, void *) {
  // The leading 9, 10 or 52 in the log is the number under which SetUp registers the procedure.
  gLog.push_back("9(" + std::string(QSAtomGetString((QSAtom)type)) + "," + Num((intptr_t)data) + ")");
}
void QSCALL OnAfterSet(void *, QSInt32 type, void *data, void *) {
  gLog.push_back("10(" + std::string(QSAtomGetString((QSAtom)type)) + "," + Num((intptr_t)data) + ")");
}
void QSCALL OnChange(void *, QSInt32, void *data, void *item, void *) {
  // By this time the data already includes the item: adding 2 to 7 logs "52(9,2)".
  gLog.push_back("52(" + Num((intptr_t)data) + "," + Num((intptr_t)item) + ")");
}

class Selection : public ToolkitTest {
 protected:
  // The registry keeps the addresses of these records, so a test may change an entry after
  // registration and the change takes effect.
  QVSelectionServerRec a = Server(TypeA), b = Server(TypeB);
  // A zeroed document reads as having no selection: its type is (QSAtom)-1.
  QVDocRec doc{};

  void SetUp() override {
    ToolkitTest::SetUp();
    gLog.clear();
    gAnswer = 1;
    gRaise = false;
    // Lets the clipboard transaction open; a 0 makes the platform refuse it.
    fake.answers["Shell.ClipboardTransaction"] = 1;
    QVDocRegisterSelectionServer(&a);
    QVDocRegisterSelectionServer(&b);
    QSNotifierRegister(9, nullptr, (void *)OnBeforeClear, nullptr);
    QSNotifierRegister(10, nullptr, (void *)OnAfterSet, nullptr);
    QSNotifierRegister(52, nullptr, (void *)OnChange, nullptr);
  }
  void TearDown() override {
    // The notifier outlives the fixture, so each procedure is withdrawn with the same arguments it
    // was registered with.
    QSNotifierUnregister(9, nullptr, (void *)OnBeforeClear, nullptr);
    QSNotifierUnregister(10, nullptr, (void *)OnAfterSet, nullptr);
    QSNotifierUnregister(52, nullptr, (void *)OnChange, nullptr);
    // Drops the servers while a and b, members of this fixture, still exist.
    QVSelectionServersReset();
    ToolkitTest::TearDown();
  }
  static QSAtom A() { return TypeA(); }
  static QSAtom B() { return TypeB(); }
};

// Ends just behind HighlightSelection, measured with offsetof so that it follows the pointer size
// of the build.
constexpr QSUns32 kSmallest = offsetof(QVSelectionServerRec, HighlightSelection) + sizeof(void *);

TEST_F(Selection, RecordsOutsideTheSizeRangeOrWithoutAType) {
  struct Case {
    QSUns32 size;
    bool withType, accepted;
  };
  // The smallest is 88 bytes on 32-bit Windows: every entry covered.
  const Case cases[] = {{kSmallest - 1, true, false},
                        {kSmallest, true, true},
                        {65535, true, true},
                        {65536, true, false},
                        {kSmallest, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    // Empties the registry, including the fixture's own server of type "A"; otherwise the lookup
    // after a refused record would find that one.
    QVSelectionServersReset();
    QVSelectionServerRec s = Server(TypeA);
    s.size = c.size;
    if (!c.withType) s.GetType = nullptr;
    // QSTry gives the code of a raise, or 0 when the call returned normally.
    const QSErrorCode code = QSTry([&] { QVDocRegisterSelectionServer(&s); });
    EXPECT_EQ(code, c.accepted ? 0 : (QSErrorCode)0x40000003);
    EXPECT_EQ(QVDocGetSelectionServerByType(A()), c.accepted ? &s : nullptr);
  }
  EXPECT_EQ(QSTry([] { QVDocRegisterSelectionServer(nullptr); }), (QSErrorCode)0x40000003);
}

TEST_F(Selection, ASecondServerOfATypeTakesTheFirstOnesPlace) {
  // Same type as the fixture's a, at another address, so the lookup shows which of the two is
  // registered.
  QVSelectionServerRec again = Server(TypeA);
  QVDocRegisterSelectionServer(&again);
  EXPECT_EQ(QVDocGetSelectionServerByType(A()), &again);
  EXPECT_EQ(QVDocGetSelectionServerByType(B()), &b);
}

TEST_F(Selection, SettingAnnouncesAndHandsOverInOrder) {
  // A type without a server is refused before anything happens: no callback, no notification and
  // no change to the document.
  EXPECT_FALSE(QVDocSetSelection(&doc, QSAtomFromString("Nobody"), (void *)1, 0));
  EXPECT_TRUE(gLog.empty());
  EXPECT_EQ(QVDocGetSelectionType(&doc), (QSAtom)-1);

  // With nothing selected before, only getting and 10 follow. The second call adds 9 and losing
  // for the old data in front of them, so at 9 the old selection has not yet been told of its
  // loss.
  ASSERT_TRUE(QVDocSetSelection(&doc, A(), (void *)5, 0));
  ASSERT_TRUE(QVDocSetSelection(&doc, B(), (void *)7, 0));
  // The old selection loses its highlight whatever the caller asked.
  EXPECT_EQ(gLog,
            (std::vector<std::string>{"getting(5,0)", "10(A,5)", "9(A,5)", "losing(5,1)", "getting(7,0)", "10(B,7)"}));
  EXPECT_EQ(QVDocGetSelectionType(&doc), B());
  EXPECT_EQ(QVDocGetSelection(&doc), (void *)7);
  // Asking by the wrong type gives null even though something is selected.
  EXPECT_EQ(QVDocGetSelectionIfType(&doc, A()), nullptr);

  gLog.clear();
  // Items can be added only to a selection of the same type; the refusal leaves the data at 7 and
  // sends no 52.
  EXPECT_FALSE(QVDocAddToSelection(&doc, A(), (void *)2, 1));
  EXPECT_EQ(QVDocGetSelection(&doc), (void *)7);
  EXPECT_TRUE(QVDocAddToSelection(&doc, B(), (void *)2, 1));
  EXPECT_EQ(QVDocGetSelection(&doc), (void *)9);
  EXPECT_FALSE(QVDocRemoveFromSelection(&doc, B(), (void *)2, 1));  // B has none
  // Clearing passes the caller's highlight flag on, here 0, where replacing a selection forces it
  // to 1. No 10 follows, as nothing new is set.
  EXPECT_TRUE(QVDocClearSelection(&doc, 0));
  EXPECT_EQ(gLog, (std::vector<std::string>{"52(9,2)", "9(B,9)", "losing(9,0)"}));
  EXPECT_EQ(QVDocGetSelectionType(&doc), (QSAtom)-1);
}

TEST_F(Selection, CutAndClearDropTheSelectionWithoutTellingAnyone) {
  ASSERT_TRUE(QVDocSetSelection(&doc, A(), (void *)5, 1));
  gLog.clear();
  fake.calls.clear();
  ASSERT_TRUE(QVDocIsEditCommandEnabled(&doc, QVEditCut));
  QVDocDoEditCommand(&doc, QVEditCut);
  // Neither 9 nor losing appears: the server has already removed the content, so the document just
  // forgets the selection.
  EXPECT_EQ(gLog, (std::vector<std::string>{"cut"}));
  EXPECT_EQ(QVDocGetSelectionType(&doc), (QSAtom)-1);
  EXPECT_EQ(fake.CallsTo("Shell.EmptyClipboard").size(), 1u);
  EXPECT_EQ(fake.CallsTo("Shell.PutClipboardSelectionType").size(), 1u);
  // The argument 0 opens the transaction and 1 completes it; 2, seen below, marks it as failed.
  EXPECT_EQ(fake.CallsTo("Shell.ClipboardTransaction"),
            (std::vector<std::string>{"Shell.ClipboardTransaction(0)", "Shell.ClipboardTransaction(1)"}));

  // A cut that did not happen records no type and fails the transaction.
  ASSERT_TRUE(QVDocSetSelection(&doc, A(), (void *)5, 1));
  gLog.clear();
  fake.calls.clear();
  gAnswer = 0;
  QVDocCutSelection(&doc);
  // The server answered 0, so its content is still there and the selection must stay.
  EXPECT_EQ(QVDocGetSelectionType(&doc), A());
  EXPECT_TRUE(fake.CallsTo("Shell.PutClipboardSelectionType").empty());
  EXPECT_EQ(fake.CallsTo("Shell.ClipboardTransaction").back(), "Shell.ClipboardTransaction(2)");

  gAnswer = 1;
  gLog.clear();
  EXPECT_TRUE(QVDocDeleteSelection(&doc));
  EXPECT_EQ(gLog, (std::vector<std::string>{"delete"}));
  EXPECT_EQ(QVDocGetSelectionType(&doc), (QSAtom)-1);
  // The deletion above left nothing selected, so there is no server to ask.
  EXPECT_FALSE(QVDocDeleteSelection(&doc));
}

TEST_F(Selection, ACopyThatRaisesFailsTheTransactionAndRaisesAgain) {
  ASSERT_TRUE(QVDocSetSelection(&doc, A(), (void *)5, 1));
  fake.calls.clear();
  gRaise = true;
  // The copy closes its transaction as failed and then passes the same code on, so the caller
  // still sees the error. The selection is untouched.
  EXPECT_EQ(QSTry([&] { QVDocCopySelection(&doc); }), QSErrNoMemory);
  EXPECT_EQ(fake.CallsTo("Shell.ClipboardTransaction"),
            (std::vector<std::string>{"Shell.ClipboardTransaction(0)", "Shell.ClipboardTransaction(2)"}));
  EXPECT_EQ(QVDocGetSelectionType(&doc), A());
  // The platform may refuse to open the transaction: nothing is copied.
  gRaise = false;
  gLog.clear();
  fake.answers["Shell.ClipboardTransaction"] = 0;
  QVDocCopySelection(&doc);
  EXPECT_TRUE(gLog.empty());
}

TEST_F(Selection, ACommandTargetViewTakesTheCommandsByAttribute) {
  QVViewRegisterClass(qvtest::LoggingClass("Logging"));
  // The string passed as the view's data appears in its log entries, as in
  // "SetAttribute(edit,15,0)".
  QVView view = QVViewNewByClassName("Logging", (void *)"edit", nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QVDocSetSelection(&doc, A(), (void *)5, 1));
  // From here on the view goes before the selection's server, although a selection of type "A"
  // exists.
  QVDocSetCommandTargetView(&doc, view);
  gLog.clear();
  qvtest::Log().clear();
  fake.calls.clear();
  EXPECT_TRUE(QVDocIsEditCommandEnabled(&doc, QVEditCopy));
  QVDocDoEditCommand(&doc, QVEditCopy);
  EXPECT_TRUE(gLog.empty());  // the server is not asked
  // Copy empties the clipboard on this path too.
  ASSERT_FALSE(fake.CallsTo("Shell.EmptyClipboard").empty());
  // Looks for the entry anywhere in the log, so other calls made on the view do not disturb the
  // test.
  EXPECT_NE(std::find(qvtest::Log().begin(), qvtest::Log().end(), "SetAttribute(edit,15,0)"), qvtest::Log().end());
  // Pairs each command with the attribute the view is given for it; Copy, with 15, was checked
  // above.
  const struct {
    QSInt32 command, attribute;
  } cases[] = {{QVEditUndo, 13}, {QVEditCut, 14}, {QVEditPaste, 16}, {QVEditClear, 17}, {QVEditSelectAll, 11}};
  for (const auto &c : cases) {
    qvtest::Log().clear();
    QVDocDoEditCommand(&doc, c.command);
    const std::string set = "SetAttribute(edit," + std::to_string(c.attribute) + ",0)";
    EXPECT_NE(std::find(qvtest::Log().begin(), qvtest::Log().end(), set), qvtest::Log().end()) << c.command;
  }
  // Cut, Paste and Clear have matching callbacks in server A, and none of them was reached.
  EXPECT_TRUE(gLog.empty());
  // Detached before it is destroyed, so the document is not left pointing at a dead view.
  QVDocSetCommandTargetView(&doc, nullptr);
  QVViewDestroy(view);
  // Without the view: Undo is off, Close on, unknown numbers off.
  EXPECT_FALSE(QVDocIsEditCommandEnabled(&doc, QVEditUndo));
  EXPECT_TRUE(QVDocIsEditCommandEnabled(&doc, QVEditClose));
  EXPECT_FALSE(QVDocIsEditCommandEnabled(&doc, 542));
}

void QSCALL Properties(QVDoc, void *) { gLog.push_back("properties"); }

TEST_F(Selection, PropertiesWaitForModelessDialogsAndEnumeratingGivesTheWholeData) {
  // Set on the record already registered, which is enough to make the command available once
  // something is selected.
  a.Properties = Properties;
  EXPECT_FALSE(QVDocCanDoSelectionProperties(&doc));  // no selection
  ASSERT_TRUE(QVDocSetSelection(&doc, A(), (void *)5, 1));
  EXPECT_TRUE(QVDocCanDoSelectionProperties(&doc));
  // Only the address matters: a non-null pointer says that a modeless window is open.
  int window = 0;
  QVAppSetModelessEditWindow(&window);
  EXPECT_FALSE(QVDocCanDoSelectionProperties(&doc));
  gLog.clear();
  // The command checks the window itself as well, so calling it without asking first does nothing.
  QVDocDoSelectionProperties(&doc);
  EXPECT_TRUE(gLog.empty());
  QVAppSetModelessEditWindow(nullptr);
  QVDocDoSelectionProperties(&doc);
  EXPECT_EQ(gLog, (std::vector<std::string>{"properties"}));
  // A server without EnumSelection gives its data as one item.
  std::vector<void *> items;
  // The vector travels through the data pointer because the callback is a plain function and
  // cannot capture it.
  QVDocEnumSelection(
      &doc, [](QVDoc, void *list, void *item) { static_cast<std::vector<void *> *>(list)->push_back(item); }, &items);
  EXPECT_EQ(items, (std::vector<void *>{(void *)5}));
  a.Properties = nullptr;
  EXPECT_FALSE(QVDocCanDoSelectionProperties(&doc));
}

QSAtom QSCALL GraphicsType(QVTool) { return QSAtomFromString("SelectGraphics"); }

TEST_F(Selection, PasteGoesToTheDefaultServerElseToTheClipboardOne) {
  QVSelectionServerRec text = Server(TypeText), bitmap = Server(TypeBitmap);
  bitmap.Paste = PasteBitmap;
  QVDocRegisterSelectionServer(&text);
  QVDocRegisterSelectionServer(&bitmap);
  // The fake answers with integers, so the server's address is passed as one.
  fake.answers["Shell.GetClipboardSelectionServer"] = (intptr_t)&b;
  // No selection, Hand-like tool: the "Text" server.
  EXPECT_TRUE(QVDocCanPaste(&doc));
  QVDocPaste(&doc);
  EXPECT_EQ(gLog, (std::vector<std::string>{"paste"}));
  // Text and b log the same "paste", so this check is what shows that the default server was the
  // text one.
  EXPECT_EQ(QVDocGetDefaultSelectionServer(&doc), &text);

  QVToolRec graphics{};
  graphics.size = sizeof graphics;
  graphics.GetType = GraphicsType;
  QVAppRegisterTool(&graphics);
  // The active tool's type, "SelectGraphics", moves the default from "Text" to "Bitmap".
  QVAppSetActiveTool(&graphics, 1);
  gLog.clear();
  QVDocPaste(&doc);
  EXPECT_EQ(gLog, (std::vector<std::string>{"paste bitmap"}));
  // "Bitmap" cannot paste: the server named by the clipboard does.
  bitmap.CanPaste = No;
  gLog.clear();
  QVDocPaste(&doc);
  EXPECT_EQ(gLog, (std::vector<std::string>{"paste"}));
  // Bitmap and the clipboard's server now both refuse. "Text" could still paste, but it is not the
  // default while this tool is active.
  b.CanPaste = No;
  EXPECT_FALSE(QVDocCanPaste(&doc));
  // graphics is local to the test, so the tool is switched while the record still exists.
  QVAppSetActiveTool(nullptr, 1);
}

}  // namespace
