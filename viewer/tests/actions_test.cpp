// Performing actions: chains of Next, destinations, missing handlers,
// errors, closing and cancelling, and the confirmation of actions that
// reach outside the document.
#include <string>
#include <vector>

#include "doc_priv.h"
#include "lym_doc.h"
#include "qs_atom.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_prefs.h"
#include "viewer_test_util.h"

namespace {

// Runs QVDocPerformAction on action dictionaries built in memory and compares which handlers ran,
// and in what order, with what is expected. The fixture registers one procedure, Perform, for
// several action types, with the type's name as its client data. Perform writes "type:label" into
// the Performed record behind gSeen, and that record's other fields let a test close a document,
// raise an error or answer a confirmation in the middle of a chain. Run turns a raised error into
// a code that the tests can compare.
struct Performed {
  std::vector<std::string> names;  // the T entry of each action performed, or its type
  QVDoc closeAfter = nullptr;      // closes this document after the first action
  std::string failOn;              // raises when performing this one
  int confirmAnswer = -1;          // -1: no confirmation registered
  std::vector<std::string> asked;
};
// The handlers are plain functions and their client data already carries the type name, so they
// reach the fixture through this pointer. Tests reset the record by assigning to it in place,
// which keeps the pointer valid.
Performed *gSeen;

std::string Label(LymObj action) {
  if (LymObjGetType(action) == LymTypeDict) {
    LymObj t = LymDictGetValue(action, QSAtomFromString("T"));
    if (LymObjGetType(t) == LymTypeName) return QSAtomGetString(LymNameGetAtom(t));
  }
  // Arrays, names and strings used as destinations have no T entry and share this label.
  return "dest";
}

void QSCALL Perform(void *clientData, LymObj action, QVDoc) {
  std::string label = static_cast<const char *>(clientData) + std::string(":") + Label(action);
  // Recorded before the close or the raise, so an action that fails still appears in the list.
  gSeen->names.push_back(label);
  // The close is played by its notification alone; the document record is not freed here.
  if (gSeen->closeAfter) QSNotifyQVDocAfterClose(gSeen->closeAfter);
  if (label == gSeen->failOn) QSRaise(QSErrFailed);
}

QSBool QSCALL Confirm(QVDoc, LymObj action, QSAtom type, void *) {
  gSeen->asked.push_back(std::string(QSAtomGetString(type)) + ":" + Label(action));
  // Only 1 agrees; both 0 and the default -1 refuse. The question is recorded either way.
  return gSeen->confirmAnswer == 1;
}

class Actions : public ViewerTest {
 protected:
  LymDoc lym = nullptr;
  QVDocRec doc{};
  Performed seen;
  QVActionHandlerProcsRec procs{};

  void SetUp() override {
    ViewerTest::SetUp();
    fake.Install();
    fake.uiStrings[62] = "No handler for %s.";
    fake.answers["Alert.AlertBox"] = 1;
    gSeen = &seen;
    // The object library must be running before a document is made, and TearDown closes the
    // document before ending it.
    LymInit(nullptr, nullptr, 0);
    lym = LymDocNew(0);
    procs.size = sizeof procs;
    procs.Perform = Perform;
    // JavaScript is left out on purpose, as one test needs a type without a handler. The names are
    // string literals, so the pointers kept as client data stay valid.
    for (const char *type : {"GoTo", "GoToR", "Launch", "Thread"})
      QVAppRegisterActionHandler(&procs, (void *)type, type, type);
  }
  void TearDown() override {
    LymDocClose(lym);
    LymTerminate();
    ViewerTest::TearDown();
  }

  // An action dictionary of that type labelled by its T entry.
  LymObj Action(const char *label, const char *type = "GoTo", bool indirect = true) {
    // Indirect by default, so that several Next entries can refer to the same action, as the
    // cyclic chains need.
    LymObj a = LymDictNew(lym, indirect, 4);
    LymDictPutValue(a, QSAtom_S, LymNameNew(lym, 0, QSAtomFromString(type)));
    LymDictPutValue(a, QSAtomFromString("T"), LymNameNew(lym, 0, QSAtomFromString(label)));
    return a;
  }
  LymObj Array(std::initializer_list<LymObj> elems) {
    LymObj a = LymArrayNew(lym, 0, (QSInt32)elems.size());
    QSInt32 i = 0;
    for (LymObj e : elems) LymArrayInsertElem(a, i++, e);
    return a;
  }
  static void SetNext(LymObj action, LymObj next) { LymDictPutValue(action, QSAtom_Next, next); }
  QSErrorCode Run(LymObj action) {
    // A run that raises nothing gives 0.
    return QSTry([&] { QVDocPerformAction(&doc, action); });
  }
};

TEST_F(Actions, NextChainsRunDepthFirstInOrder) {
  LymObj a = Action("A"), b = Action("B"), c = Action("C"), d = Action("D");
  // A leads to B and C, and B to D. D comes before C because B's own chain is finished before the
  // next element of A's array is taken.
  SetNext(a, Array({b, c}));
  SetNext(b, d);
  EXPECT_EQ(Run(a), 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"GoTo:A", "GoTo:B", "GoTo:D", "GoTo:C"}));
}

TEST_F(Actions, ACyclicNextChainPerformsEachActionOnce) {
  LymObj a = Action("A"), b = Action("B"), self = Action("S");
  SetNext(a, b);
  // B leads back to A and to itself, both already performed, so the run ends after two actions.
  // The memory of performed actions lasts for one run only: other tests run the same action again
  // and see it performed.
  SetNext(b, Array({a, b}));
  SetNext(self, self);
  EXPECT_EQ(Run(a), 0);
  EXPECT_EQ(Run(self), 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"GoTo:A", "GoTo:B", "GoTo:S"}));
}

TEST_F(Actions, DestinationsArePerformedOnceByTheGoToHandler) {
  QSAtom chapter = QSAtomFromString("Chapter1");
  // The three forms of a destination: an explicit array, a name and a string. None is a dictionary
  // with a type, yet each goes to the GoTo handler.
  const LymObj dests[] = {
      Array({LymIntegerNew(lym, 0, 0), LymNameNew(lym, 0, QSAtomFromString("Fit"))}),
      LymNameNew(lym, 0, chapter),
      LymStringNew(lym, 0, "Chapter1", 8),
  };
  for (LymObj dest : dests) EXPECT_EQ(Run(dest), 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"GoTo:dest", "GoTo:dest", "GoTo:dest"}));
  EXPECT_EQ(Run(LymIntegerNew(lym, 0, 5)), 0);  // not an action: nothing
  EXPECT_EQ(seen.names.size(), 3u);
}

TEST_F(Actions, AMissingHandlerIsToldAndTheChainGoesOn) {
  LymObj a = Action("A", "JavaScript"), b = Action("B");
  SetNext(a, b);
  EXPECT_EQ(Run(a), 0);
  // A leaves no entry because no handler ran for it. The missing handler costs one alert and is
  // not an error, so Run gives 0 and B follows.
  EXPECT_EQ(seen.names, (std::vector<std::string>{"GoTo:B"}));
  ASSERT_EQ(fake.CallsTo("Alert.AlertBox").size(), 1u);
  EXPECT_NE(fake.CallsTo("Alert.AlertBox")[0].find("No handler for JavaScript."), std::string::npos);
}

std::vector<std::string> gNotes;
void QSCALL BeforeAction(void *, QSUns32, QSUns32, void *) { gNotes.push_back("before"); }
void QSCALL AfterAction(void *, QSUns32, QSUns32, QSErrorCode error, void *) {
  gNotes.push_back("after " + std::to_string(error));
}

TEST_F(Actions, TheFirstErrorStopsTheChainAndIsRaised) {
  gNotes.clear();
  QSNotifierRegister(QSNotifQVDocBeforePerformAction, nullptr, (void *)BeforeAction, nullptr);
  QSNotifierRegister(QSNotifQVDocAfterPerformAction, nullptr, (void *)AfterAction, nullptr);
  LymObj a = Action("A"), b = Action("B"), c = Action("C");
  SetNext(a, b);
  SetNext(b, c);
  seen.failOn = "GoTo:B";
  EXPECT_EQ(Run(a), QSErrFailed);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"GoTo:A", "GoTo:B"}));
  // A's pair is complete before B's begins, so the notes of a chain do not nest. B's closing note
  // is sent although B raised, with the code 1, and C gets no note at all.
  EXPECT_EQ(gNotes, (std::vector<std::string>{"before", "after 0", "before", "after 1"}));
  QSNotifierUnregister(QSNotifQVDocBeforePerformAction, nullptr, (void *)BeforeAction, nullptr);
  QSNotifierUnregister(QSNotifQVDocAfterPerformAction, nullptr, (void *)AfterAction, nullptr);
}

TEST_F(Actions, ClosingTheDocumentOrCancellingStopsTheChain) {
  LymObj a = Action("A"), b = Action("B");
  SetNext(a, b);
  QVDocRec other{};
  seen.closeAfter = &other;  // another document closing changes nothing
  EXPECT_EQ(Run(a), 0);
  EXPECT_EQ(seen.names.size(), 2u);
  seen.names.clear();
  // The chain ends after A without an error: a closed document is a normal way to stop.
  seen.closeAfter = &doc;
  EXPECT_EQ(Run(a), 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"GoTo:A"}));

  // Also clears closeAfter, so that only the cancel procedure can stop the next run.
  seen = Performed{};
  fake.shell.GetCancelProc = [](void **data) -> QVPollProc {
    *data = nullptr;
    // Asks to cancel from the very start, yet A is still performed: cancelling keeps the chain
    // from going on, not its first action from running.
    return [](void *) -> QSBool { return 1; };
  };
  EXPECT_EQ(Run(a), 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"GoTo:A"}));
}

TEST_F(Actions, ActionsIntoOtherFilesNeedConfirmation) {
  // A Launch is asked about by the shell's launch procedure only; a go-to
  // or article into another file, local or on another machine, and any
  // other type naming a file, is asked about here; refused without a
  // confirmation.
  LymObj launch = Action("L", "Launch"), local = Action("R", "GoToR"), unc = Action("U", "GoToR"),
         thread = Action("T", "Thread"), submit = Action("S", "SubmitForm"), plain = Action("G");
  // Registered here so that a SubmitForm left out below was refused, and not merely without a
  // handler.
  QVAppRegisterActionHandler(&procs, (void *)"SubmitForm", "SubmitForm", "SubmitForm");
  LymDictPutValue(local, QSAtom_F, LymStringNew(lym, 0, "b.pdf", 5));
  LymDictPutValue(unc, QSAtom_F, LymStringNew(lym, 0, "//srv/share/b.pdf", 17));
  LymDictPutValue(thread, QSAtom_F, LymStringNew(lym, 0, "\\\\srv\\b.pdf", 11));
  LymObj url = Action("W", "GoToR"), spec = LymDictNew(lym, 0, 2);
  // A file may also be given as a dictionary; this one names a URL file system.
  LymDictPutValue(spec, QSAtom_FS, LymNameNew(lym, 0, QSAtomFromString("URL")));
  LymDictPutValue(spec, QSAtom_F, LymStringNew(lym, 0, "http://srv/b.pdf", 16));
  LymDictPutValue(url, QSAtom_F, spec);
  LymDictPutValue(submit, QSAtom_F, LymStringNew(lym, 0, "x.cgi", 5));
  // All seven actions form one chain, so a single run shows both which are refused and that a
  // refusal does not stop those behind it.
  SetNext(launch, local);
  SetNext(local, unc);
  SetNext(unc, url);
  SetNext(url, thread);
  SetNext(thread, submit);
  SetNext(submit, plain);
  struct Case {
    bool registered;
    int answer;
    std::vector<std::string> performed;
  };
  // With no procedure or a refusal, only the Launch and the plain GoTo remain. With consent all
  // seven run, though just the five that name a file were asked about.
  const Case cases[] = {
      {false, 0, {"Launch:L", "GoTo:G"}},
      {true, 0, {"Launch:L", "GoTo:G"}},
      {true, 1, {"Launch:L", "GoToR:R", "GoToR:U", "GoToR:W", "Thread:T", "SubmitForm:S", "GoTo:G"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    // The reset must come before the answer is set, as it puts confirmAnswer back to -1.
    seen = Performed{};
    seen.confirmAnswer = c.answer;
    QVAppSetActionConfirmProc(c.registered ? Confirm : nullptr, nullptr);
    EXPECT_EQ(Run(launch), 0);
    EXPECT_EQ(seen.names, c.performed);
    EXPECT_EQ(seen.asked, c.registered
                              ? (std::vector<std::string>{"GoToR:R", "GoToR:U", "GoToR:W", "Thread:T", "SubmitForm:S"})
                              : std::vector<std::string>{});
  }
}

TEST_F(Actions, OpeningInPlaceFollowsThePreferenceNewWindowAndCtrl) {
  QVAppLoadPreferences();
  struct Case {
    int pref;
    int newWindow;  // -1 none
    bool ctrl;
    bool allowed;
    bool inPlace;
  };
  // NewWindow, when present, overrides the preference, and Ctrl then turns the result round: with
  // preference 0 and NewWindow 1 the action would open apart, so Ctrl makes it open in place. When
  // in-place opening is not allowed, the answer is no whatever the rest says.
  const Case cases[] = {
      {1, -1, false, true, true}, {0, -1, false, true, false}, {1, 1, false, true, false},   {0, 0, false, true, true},
      {1, -1, true, true, false}, {0, 1, true, true, true},    {1, -1, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pref) + " " + std::to_string(c.newWindow) + " " + std::to_string(c.ctrl));
    QVAppSetPreference(qvpOpenInPlace, c.pref);
    LymObj a = Action("R", "GoToR");
    // For -1 the entry is left out altogether, which lets the preference decide.
    if (c.newWindow >= 0) LymDictPutValue(a, QSAtomFromString("NewWindow"), LymBooleanNew(lym, 0, c.newWindow));
    fake.answers["Sys.GetModifiers"] = c.ctrl ? QVModCtrl : 0;
    QVAppSetActionsOpenInPlace(c.allowed);
    EXPECT_EQ(QVActionOpensInPlace(a) != 0, c.inPlace);
  }
}

}  // namespace
