// Registries of tools and handlers, the active tool and keyed handlers.
#include <string>
#include <vector>

#include "qs_atom.h"
#include "qv_app.h"
#include "viewer_test_util.h"

namespace {

// Shared by the tool callbacks and the keyed handler. SetUp empties it, so each test compares only
// its own calls.
std::vector<std::string> gLog;

// A tool whose type and enabled answer the test chooses.
struct TestTool {
  // Must stay the first member: the callbacks receive the address of rec as a QVTool and cast it
  // straight back to TestTool.
  QVToolRec rec{};
  QSAtom type;
  int enabled = 1;  // 1 yes, 0 no, -1 raises
  std::string label;
  TestTool(const char *typeName, std::string name) : type(QSAtomFromString(typeName)), label(std::move(name)) {
    rec.size = sizeof(QVToolRec);
    // The record holds plain function pointers, so the lambdas can capture nothing and find their
    // object through the argument.
    rec.GetType = [](QVTool t) { return reinterpret_cast<TestTool *>(t)->type; };
    rec.Activate = [](QVTool t, QSBool persistent) {
      gLog.push_back("activate " + reinterpret_cast<TestTool *>(t)->label + " " + std::to_string(persistent));
    };
    rec.Deactivate = [](QVTool t) { gLog.push_back("deactivate " + reinterpret_cast<TestTool *>(t)->label); };
    // This callback gets the data pointer instead of the tool, so it depends on computeEnabledData
    // below. That pointer names this very object; a copied TestTool would still ask the original.
    rec.ComputeEnabled = [](void *data) -> QSBool {
      auto *self = static_cast<TestTool *>(data);
      // The raise has to come before the return, as -1 handed back would be a nonzero answer and
      // not a failure.
      if (self->enabled < 0) QSRaise(QSErrFailed);
      return self->enabled;
    };
    rec.computeEnabledData = this;
  }
  QVTool tool() { return &rec; }
};

QSBool QSCALL CollectTool(QVTool t, void *data) {
  static_cast<std::vector<QVTool> *>(data)->push_back(t);
  // A return of 1 keeps the enumeration going, which the tests need to see more than one tool.
  return 1;
}

class Registry : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    fake.Install();
    // Cleared after the base set-up and the fake's installation, so nothing they might log is
    // counted.
    gLog.clear();
  }
  // Takes a snapshot in the order of enumeration, which the tests compare as well as the contents.
  static std::vector<QVTool> Tools() {
    std::vector<QVTool> all;
    QVAppEnumTools(CollectTool, &all);
    return all;
  }
};

TEST_F(Registry, ARegisteredTypeReplacesTheEarlierToolAndGoesLast) {
  TestTool hand("Hand", "hand"), zoom("Zoom", "zoom"), hand2("Hand", "hand2");
  // Has no GetType, so there is nothing to file it under. Registering it, or a null tool, changes
  // nothing.
  QVToolRec noType{};
  QVAppRegisterTool(hand.tool());
  QVAppRegisterTool(zoom.tool());
  QVAppRegisterTool(&noType);
  QVAppRegisterTool(nullptr);
  EXPECT_EQ(Tools(), (std::vector<QVTool>{hand.tool(), zoom.tool()}));
  // The order goes from hand, zoom to zoom, hand2: the old entry is removed and the new one
  // appended, instead of taking over its slot.
  QVAppRegisterTool(hand2.tool());
  EXPECT_EQ(QVAppGetToolByName(QSAtom_Hand), hand2.tool());
  EXPECT_EQ(Tools(), (std::vector<QVTool>{zoom.tool(), hand2.tool()}));
  EXPECT_EQ(QVAppGetToolByName(QSAtomFromString("Select")), nullptr);
}

TEST_F(Registry, ActiveToolSwitchesOnlyToAnEnabledTool) {
  TestTool hand("Hand", "hand"), zoom("Zoom", "zoom");
  // Setting the default also makes the tool the last active one, before anything has been
  // activated.
  QVAppSetDefaultTool(hand.tool());
  EXPECT_EQ(QVAppGetDefaultTool(), hand.tool());
  EXPECT_EQ(QVAppGetLastActiveTool(), hand.tool());
  QVAppSetActiveTool(hand.tool(), 1);
  QVAppRegisterTool(zoom.tool());
  // Answering no and raising while being asked have the same effect: the switch is dropped and the
  // raise does not reach the caller.
  for (int refusal : {0, -1}) {
    zoom.enabled = refusal;
    QVAppSetActiveTool(zoom.tool(), 0);
    EXPECT_EQ(QVAppGetActiveTool(), hand.tool()) << refusal;
  }
  zoom.enabled = 1;
  QVAppSetActiveTool(zoom.tool(), 0);
  EXPECT_EQ(QVAppGetActiveTool(), zoom.tool());
  // After a switch this is the tool that was left, not the one now active.
  EXPECT_EQ(QVAppGetLastActiveTool(), hand.tool());
  // The refused attempts leave no entry, so the current tool is not deactivated until the new one
  // has been accepted. The trailing number is the persistent argument.
  EXPECT_EQ(gLog, (std::vector<std::string>{"activate hand 1", "deactivate hand", "activate zoom 0"}));
  // The tool bar hears of every switch.
  EXPECT_EQ(fake.CallsTo("ToolBar.UpdateButtons").size(), 2u);
}

struct TestAnnot {
  // First for the same reason as in TestTool: GetType casts the handler's address back to the
  // whole struct.
  QVAnnotHandlerRec rec{};
  QSAtom type;
  explicit TestAnnot(const char *name) : type(QSAtomFromString(name)) {
    rec.size = sizeof rec;
    rec.GetType = [](QVAnnotHandler h) { return reinterpret_cast<TestAnnot *>(h)->type; };
  }
};

struct TestTrans {
  QVTransHandlerRec rec{};
  QSAtom type;
  explicit TestTrans(const char *name) : type(QSAtomFromString(name)) {
    rec.size = sizeof rec;
    rec.GetType = [](QVTransHandler h) { return reinterpret_cast<TestTrans *>(h)->type; };
  }
};

TEST_F(Registry, HandlerLookupsFallBackToUnknown) {
  TestAnnot link("Link"), unknown("Unknown");
  TestTrans wipe("Wipe"), unknownTrans("Unknown");
  QVAppRegisterAnnotHandler(&link.rec);
  QVAppRegisterTransHandler(&wipe.rec);
  // Without a handler named "Unknown" there is nothing to fall back to, so an unregistered type
  // gives null.
  EXPECT_EQ(QVAppGetAnnotHandlerByType(QSAtomFromString("Circle")), nullptr);
  EXPECT_EQ(QVAppGetTransHandlerByType(QSAtomFromString("Box")), nullptr);
  QVAppRegisterAnnotHandler(&unknown.rec);
  QVAppRegisterTransHandler(&unknownTrans.rec);
  // The fallback serves only types without a handler of their own; "Link" still finds its own
  // record.
  EXPECT_EQ(QVAppGetAnnotHandlerByType(QSAtomFromString("Link")), &link.rec);
  EXPECT_EQ(QVAppGetAnnotHandlerByType(QSAtomFromString("Circle")), &unknown.rec);
  EXPECT_EQ(QVAppGetTransHandlerByType(QSAtomFromString("Wipe")), &wipe.rec);
  EXPECT_EQ(QVAppGetTransHandlerByType(QSAtomFromString("Box")), &unknownTrans.rec);
}

QSBool QSCALL CollectAction(QSAtom type, const char *uiName, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(std::string(QSAtomGetString(type)) + "=" + uiName);
  return 1;
}

TEST_F(Registry, ActionHandlersAreKeptByTypeWithACopyOfTheirName) {
  QVActionHandlerProcsRec a{}, b{}, shortRec{};
  a.size = b.size = sizeof a;
  // The seven procedure words are read whatever the size says.
  shortRec.size = sizeof shortRec - 1;
  char name[] = "Go to a view";
  QVAppRegisterActionHandler(&a, nullptr, "GoTo", name);
  QVAppRegisterActionHandler(&a, nullptr, "Launch", "Open a file");
  // Neither a missing procedure record nor one whose size is a byte short is taken: "Named" is
  // never found, and "Launch" keeps its first name.
  QVAppRegisterActionHandler(nullptr, nullptr, "Named", "Menu item");
  QVAppRegisterActionHandler(&shortRec, nullptr, "Named", "Menu item");
  QVAppRegisterActionHandler(&shortRec, nullptr, "Launch", "Short");
  name[0] = 'X';
  // Registering "GoTo" again replaces procedures, client data and name together and moves the type
  // behind "Launch".
  QVAppRegisterActionHandler(&b, (void *)7, "GoTo", "View");
  std::vector<std::string> all;
  QVAppEnumActionHandlers(CollectAction, &all);
  EXPECT_EQ(all, (std::vector<std::string>{"Launch=Open a file", "GoTo=View"}));
  QVActionHandler h = QVAppGetActionHandlerByType(QSAtomFromString("GoTo"));
  EXPECT_EQ(QVActionHandlerGetProcs(h), &b);
  EXPECT_EQ(QVActionHandlerGetClientData(h), (void *)7);
  EXPECT_EQ(QVAppGetActionHandlerByType(QSAtomFromString("Named")), nullptr);
  EXPECT_EQ(QVAppGetActionTypeByUIName("Open a file"), QSAtomFromString("Launch"));
  // The replaced name no longer leads to the type; an atom of -1 means no match.
  EXPECT_EQ(QVAppGetActionTypeByUIName("Go to a view"), (QSAtom)-1);
}

QSInt16 QSCALL KeyedProc(QSInt16 key, void *b, void *c, void *a) {
  // The first argument of the call arrives last: calling with 1, key 5, 2, 3 logs "5 2 3 1".
  gLog.push_back(std::to_string(key) + " " + std::to_string((intptr_t)b) + " " + std::to_string((intptr_t)c) + " " +
                 std::to_string((intptr_t)a));
  // Differs from the 0 that a call without a handler gives.
  return 42;
}

TEST_F(Registry, KeyedHandlersAnswerOnlyForTheirKey) {
  QVKeyedHandlerRec first{nullptr, KeyedProc}, second{nullptr, nullptr};
  EXPECT_EQ(QVAppCallKeyedHandler((void *)1, 5, (void *)2, (void *)3), 0);
  EXPECT_TRUE(QVAppRegisterKeyedHandler(nullptr, 5, &first));
  // A key already taken keeps its first handler, unlike tools and action types, where the later
  // one wins.
  EXPECT_FALSE(QVAppRegisterKeyedHandler(nullptr, 5, &second));
  EXPECT_TRUE(QVAppHasKeyedHandler(5));
  EXPECT_EQ(QVAppCallKeyedHandler((void *)1, 5, (void *)2, (void *)3), 42);
  EXPECT_EQ(gLog, (std::vector<std::string>{"5 2 3 1"}));
  // Only the record that holds the key can withdraw it, so the refused second one cannot remove
  // the first.
  EXPECT_FALSE(QVAppUnregisterKeyedHandler(nullptr, 5, &second));
  EXPECT_TRUE(QVAppUnregisterKeyedHandler(nullptr, 5, &first));
  EXPECT_FALSE(QVAppHasKeyedHandler(5));
  EXPECT_EQ(QVAppCallKeyedHandler(nullptr, 5, nullptr, nullptr), 0);
  // Still the single entry from the first call, so the withdrawn procedure was not run again.
  EXPECT_EQ(gLog.size(), 1u);
}

}  // namespace
