// Alerts: the texts built from language and error strings, silent codes,
// internal errors with their second note, and the road through the viewer
// table's slot 4.
#include "app_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_hft.h"
#include "qv_alert.h"
#include "viewer_test_util.h"

namespace {

class Alerts : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // Assigning the whole map drops other strings, so each test adds the ones it needs.
    fake.uiStrings = {{30, "OK"}, {31, "Cancel"}, {32, "Yes"}, {33, "No"}, {34, "Internal error %d."}};
    fake.errorTexts = {{1, "While opening: "}};
    fake.answers["Alert.AlertBox"] = 1;
    fake.Install();
  }
  std::vector<std::string> Boxes() const { return fake.CallsTo("Alert.AlertBox"); }
};

const QSErrorCode kInternal = QSErrorMake(QSErrError, 1, 8);

}  // namespace

TEST_F(Alerts, WithoutATableNothingIsShown) {
  QVAlertSetPlatProcs(nullptr);
  // The answer is 0, which is no button's number; the fake box would have given 1.
  EXPECT_EQ(QVAlertNote("x"), 0);
  EXPECT_EQ(QVAlertForErrorCode(3, QSErrBadParm), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Alerts, ShorthandsChooseIconAndButtons) {
  EXPECT_EQ(QVAlertNote("Note"), 1);
  EXPECT_TRUE(QVAlertConfirm("Sure?"));
  fake.uiStrings[200] = "Ask %s";
  EXPECT_TRUE(QVAlertAskById(200, 32, 33));
  EXPECT_EQ(QVAlertForStringId(200), 1);
  // Icon 3 goes with one-button notes and icon 2 with questions. The flag is 1 only for the
  // question whose buttons were chosen by id. A %s stays in the text because these calls carry no
  // argument.
  const std::vector<std::string> expected = {
      "Alert.AlertBox(null,3,\"Note\",\"OK\",null,null,0)",
      "Alert.AlertBox(null,2,\"Sure?\",\"OK\",\"Cancel\",null,0)",
      "Alert.AlertBox(null,2,\"Ask %s\",\"Yes\",\"No\",null,1)",
      "Alert.AlertBox(null,3,\"Ask %s\",\"OK\",null,null,0)",
  };
  EXPECT_EQ(Boxes(), expected);
  // 2 is the second button, Cancel, so the confirmation is false.
  fake.answers["Alert.AlertBox"] = 2;
  EXPECT_FALSE(QVAlertConfirmById(200));
}

TEST_F(Alerts, ErrorCodesBecomeNotes) {
  struct Case {
    const char *what;
    QSInt32 prefix;
    QSErrorCode code;
    const char *message;  // none: nothing shown
  };
  const QSErrorCode registered = QSRegisterErrorString(QSErrError, "A plug-in's text.");
  // Only prefix 1 has a text in SetUp, so prefix 3 adds nothing. Internal errors of system 2 are
  // shown with 100 added: number 2 reads as 102. The neighbouring number 7 of system 1 gets the
  // generic text, so being internal depends on the number as well as the system.
  const Case cases[] = {
      {"severity 3 is silent", 3, 0x30000001, nullptr},
      {"listed code, no prefix", 3, QSErrBadParm, "Bad parameter."},
      {"prefix kind 18 has none", 18, QSErrBadParm, "Bad parameter."},
      {"numbered prefix", 1, QSErrBadParm, "While opening: Bad parameter."},
      {"registered text", 3, registered, "A plug-in's text."},
      {"unknown code: the generic text", 3, QSErrorMake(QSErrError, 7, 0x777), "An error occurred."},
      {"system 1 number 8 is internal", 3, kInternal, "Internal error 8."},
      {"system 2 number 2 is internal", 3, QSErrorMake(QSErrError, 2, 2), "Internal error 102."},
      {"system 1 number 7 is not", 3, QSErrorMake(QSErrError, 1, 7), "An error occurred."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, or boxes from earlier cases would be counted too.
    fake.calls.clear();
    QVAlertForErrorCode(c.prefix, c.code);
    if (!c.message) {
      EXPECT_TRUE(Boxes().empty());
      continue;
    }
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Alert.AlertBox(null,3,\"" + std::string(c.message) + "\",\"OK\",null,null,0)");
  }
}

TEST_F(Alerts, InternalErrorsShowTheCodeTextOnlyWithCtrl) {
  // Without Ctrl: one note, and the answer is 0.
  EXPECT_EQ(QVAlertForErrorCode(3, kInternal), 0);
  EXPECT_EQ(Boxes().size(), 1u);
  fake.calls.clear();
  fake.answers["Sys.GetModifiers"] = QVModCtrl | QVModCtrlBit;
  fake.answers["Alert.AlertBox"] = 1;
  // With Ctrl a second box shows the code's own text, and its answer is the one returned.
  EXPECT_EQ(QVAlertForErrorCode(3, kInternal), 1);
  const std::vector<std::string> expected = {
      "Alert.AlertBox(null,3,\"Internal error 8.\",\"OK\",null,null,0)",
      "Alert.AlertBox(null,3,\"A stream's data ended before its length.\",\"OK\",null,null,0)",
  };
  EXPECT_EQ(Boxes(), expected);
}

TEST_F(Alerts, ArgumentsFillOneConversionAndNothingElse) {
  // Strings from outside may hold any conversion: only the first is
  // filled, with the text; the rest stay as they stand.
  const QSErrorCode code = QSRegisterErrorString(QSErrError, "Cannot open %s (%s%n) 100%%.");
  QVAlertForErrorCodeWithArg(code, "a.pdf");
  // Width, precision and length are skipped over: "Blinds" is neither padded to 12 characters nor
  // cut to 3.
  fake.uiStrings[210] = "Handler %-12.3ls missing";
  QVAlertWithAtom(210, QSAtomFromString("Blinds"));
  // An atom's text is cut to 40 characters, so 63 of these 103 are dropped.
  const std::string longName(103, 'n');
  QVAlertWithAtom(210, QSAtomFromString(longName.c_str()));
  const std::vector<std::string> expected = {
      "Alert.AlertBox(null,3,\"Cannot open a.pdf (%s%n) 100%.\",\"OK\",null,null,0)",
      "Alert.AlertBox(null,3,\"Handler Blinds missing\",\"OK\",null,null,0)",
      "Alert.AlertBox(null,3,\"Handler " + std::string(40, 'n') + " missing\",\"OK\",null,null,0)",
  };
  EXPECT_EQ(Boxes(), expected);
  fake.calls.clear();
  // A silent code stays silent when it comes with an argument.
  EXPECT_EQ(QVAlertForErrorCodeWithArg(0x30000002, "x"), 0);
  EXPECT_TRUE(Boxes().empty());
}

// What the alert box below showed, and the note a paint in its modal loop
// asks for while the first alert is up.
std::vector<std::string> gShown;
QSInt16 QSCALL PaintingAlertBox(QVDoc, QSInt16, const char *message, const char *, const char *, const char *, QSBool) {
  gShown.push_back(message);
  // Only the first box asks for more. If the later ones did too, each would queue further notes
  // and the sequence would not end.
  if (gShown.size() == 1) {
    // Deferred notes answer with their one button at once.
    EXPECT_EQ(QVAlertForErrorCodeWithArg(PDErrContentNoFont, "F9"), 1);
    EXPECT_EQ(QVAlertNote("Second."), 1);
    // Still one box: both requests returned without opening another inside this one.
    EXPECT_EQ(gShown.size(), 1u);
  }
  return 1;
}

TEST_F(Alerts, NotesAskedWhileAnAlertIsUpComeOneAtATimeAfterIt) {
  gShown.clear();
  fake.alert.AlertBox = PaintingAlertBox;
  QVAlertSetPlatProcs(&fake.alert);
  EXPECT_EQ(QVAlertNote("First."), 1);
  // The queued notes follow in the order they were asked for, and all have been shown by the time
  // the first call returns.
  const std::vector<std::string> expected = {"First.", "Font not found: F9.", "Second."};
  EXPECT_EQ(gShown, expected);
}

TEST_F(Alerts, ArgumentsNameWhatAnErrorIsAbout) {
  QVAlertForErrorCodeWithArg(PDErrContentNoFont, "F9");
  // With an empty argument the colon goes too, instead of leaving "Font not found: .".
  QVAlertForErrorCodeWithArg(PDErrContentNoFont, "");
  const std::vector<std::string> expected = {
      "Alert.AlertBox(null,3,\"Font not found: F9.\",\"OK\",null,null,0)",
      "Alert.AlertBox(null,3,\"Font not found.\",\"OK\",null,null,0)",
  };
  EXPECT_EQ(Boxes(), expected);
}

TEST_F(Alerts, MessagesStopAt255Characters) {
  fake.errorTexts[2] = std::string(200, 'p');
  const QSErrorCode code = QSRegisterErrorString(QSErrError, std::string(200, 't').c_str());
  QVAlertForErrorCode(2, code);
  ASSERT_EQ(Boxes().size(), 1u);
  // The prefix uses 200 of the 255 characters, leaving 55 for the error text.
  EXPECT_EQ(Boxes()[0],
            "Alert.AlertBox(null,3,\"" + std::string(200, 'p') + std::string(55, 't') + "\",\"OK\",null,null,0)");
}

TEST_F(Alerts, GoThroughAReplacedSlotFourOfTheViewerTable) {
  // Static, because a member function of a local struct cannot use the test's automatic variables.
  static std::string seen;
  struct Replacement {
    static QSInt16 QSCALL Alert(QSInt16 icon, const char *message, const char *b1, const char *, const char *, QSBool) {
      seen = std::to_string(icon) + " " + message + " " + b1;
      return 2;
    }
  };
  HFT table = HFTNew(nullptr, 10);
  // The slot first holds QVAlert itself, showing that the way through the table still ends at the
  // platform's box.
  HFTReplaceEntry(table, 4, reinterpret_cast<HFTEntry>(&QVAlert), HFTSlotReplaceable);
  QVAppSetViewerTable(table);
  EXPECT_EQ(QVAlertNote("via table"), 1);
  EXPECT_EQ(Boxes().size(), 1u);
  HFTReplaceEntry(table, 4, reinterpret_cast<HFTEntry>(&Replacement::Alert), HFTSlotReplaceable);
  EXPECT_EQ(QVAlertNote("replaced"), 2);
  EXPECT_EQ(seen, "3 replaced OK");
  // The count has not moved, so the replacement took the place of the box and its answer 2 came
  // straight back.
  EXPECT_EQ(Boxes().size(), 1u);
  // The table is taken out of use before it is destroyed, or later alerts would go through a dead
  // pointer.
  QVAppSetViewerTable(nullptr);
  HFTDestroy(table);
}

TEST_F(Alerts, OwnerIsTheAlertDocument) {
  // Only the address matters: it stands for a document and is compared as text.
  int doc;
  QVAlertSetAlertDoc(reinterpret_cast<QVDoc>(&doc));
  QVAlertNote("owned");
  // Reset before the local variable goes out of scope, so that no later alert names it as owner.
  QVAlertSetAlertDoc(nullptr);
  EXPECT_EQ(Boxes()[0], "Alert.AlertBox(" + qvtest::Arg(&doc) + ",3,\"owned\",\"OK\",null,null,0)");
}
