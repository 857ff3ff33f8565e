// The tool bar: button order, where each button is shown, attached views
// and the platform's defaults.
#include <map>
#include <string>
#include <vector>

#include "qs_atom.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_toolbar.h"
#include "qv_view.h"
#include "viewer_test_util.h"

namespace {

// A button is a number; its flags come from this map.
std::map<QVToolButton, QSUns32> gFlags;
// The number itself is the pointer value and nothing here dereferences it, so equal numbers
// compare as the same button. 0 would be a null button.
QVToolButton Button(intptr_t n) { return reinterpret_cast<QVToolButton>(n); }

// Looking up flags with operator[] gives a button without an entry the flags 0. Name and command
// id both derive from the number: button 4 has the atom 4 and the command 6004.
const QVToolButtonProcs kButtonProcs = {
    sizeof(QVToolButtonProcs),
    [](QVToolButton b) -> QSUns32 { return gFlags[b]; },
    [](QVToolButton b) -> QSAtom { return (QSAtom)(intptr_t)b; },
    [](QVToolButton b) -> QSInt32 { return (QSInt32)(intptr_t)b + 6000; },
    nullptr,
};

// Returns 1 so that the enumeration goes on to the next button.
QSBool QSCALL Collect(QVToolButton b, void *data) {
  static_cast<std::vector<intptr_t> *>(data)->push_back((intptr_t)b);
  return 1;
}

class ToolBar : public ViewerTest {
 protected:
  QVToolBar bar = nullptr;
  void SetUp() override {
    ViewerTest::SetUp();
    // The fake has to be in place and the preferences loaded before QVToolBarNew, because creating
    // the bar already makes a platform call that the first test counts.
    fake.Install();
    QVAppLoadPreferences();
    // The map is global, so flags from an earlier test would otherwise carry over.
    gFlags.clear();
    QVToolBarSetButtonProcs(&kButtonProcs);
    bar = QVToolBarNew();
  }
  std::vector<intptr_t> Shown() {
    std::vector<intptr_t> all;
    QVToolBarEnumButtons(bar, Collect, &all);
    return all;
  }
  // The flags are stored before the button is added, since the bar can learn them only through the
  // callback. With other left at 0 the neighbour is null, and before then picks the front or the
  // end of the bar.
  void Add(intptr_t n, QSUns32 flags, QSBool before = 0, intptr_t other = 0) {
    gFlags[Button(n)] = flags;
    QVToolBarAddButton(bar, Button(n), before, other ? Button(other) : nullptr);
  }
};

// The order grows as 1, then 2 1, 2 1 3, 2 4 1 3 and 2 4 1 5 3.
TEST_F(ToolBar, ButtonsGoFirstLastOrBesideAnother) {
  EXPECT_EQ(QVAppGetToolBar(), bar);
  EXPECT_EQ(fake.CallsTo("ToolBar.ShowToolBar").size(), 1u);  // preference 3 is on
  Add(1, 1);
  Add(2, 1, 1);      // first
  Add(3, 1);         // last
  Add(4, 1, 1, 1);   // before 1
  Add(5, 1, 0, 1);   // after 1
  Add(6, 1, 1, 99);  // 99 is not in the bar: nothing
  EXPECT_EQ(Shown(), (std::vector<intptr_t>{2, 4, 1, 5, 3}));
  EXPECT_EQ(QVToolBarGetNumButtons(bar), 5);
  EXPECT_EQ(QVToolBarGetButtonByName(bar, 5), Button(5));
  EXPECT_EQ(QVToolBarFindButtonByCommand(bar, 6004), Button(4));
  EXPECT_EQ(QVToolBarFindButtonByCommand(bar, 6006), nullptr);
  QVToolBarRemoveButton(bar, Button(1));
  EXPECT_EQ(Shown(), (std::vector<intptr_t>{2, 4, 5, 3}));
  // Button 6 never reached the platform, so six calls to Add give five inserts.
  EXPECT_EQ(fake.CallsTo("ToolBar.InsertButton").size(), 5u);
  EXPECT_EQ(fake.CallsTo("ToolBar.RemoveButton").size(), 1u);
}

// A tool-bar view: its kind and what the tool bar told it.
struct BarView {
  bool small;
  std::vector<std::string> seen;
};
const QVViewClass kBarViewClass = {
    "TestBarView",
    [](QVView, void *data) -> void * { return data; },
    nullptr,
    [](QVView v, QSInt32 attribute, QVAttrValue value) {
      auto *self = static_cast<BarView *>(QVViewGetClientData(v));
      if (attribute == QVToolBarAttrAddButton) {
        auto *pair = reinterpret_cast<const QVToolBarViewButton *>(value);
        self->seen.push_back("add " + std::to_string(pair->index) + ":" + std::to_string((intptr_t)pair->button));
      } else if (attribute == QVToolBarAttrDropButton) {
        self->seen.push_back("drop " + std::to_string(value));
      } else if (attribute == QVToolBarAttrStates) {
        self->seen.push_back("states");
      }
    },
    [](QVView v, QSInt32 attribute) -> QVAttrValue {
      // Every attribute other than the small one reads as 0.
      return attribute == QVToolBarAttrSmall && static_cast<BarView *>(QVViewGetClientData(v))->small;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Flag 1 shows a button in normal places and flag 2 in small views, so 3 means both. Button 1 is
// added before the views are attached, yet each view is told of it on attaching. An index counts
// only the buttons that view shows: button 3 is at 1 in the normal view because button 2 is
// skipped there. The drop, however, is sent to both views.
TEST_F(ToolBar, ASmallOnlyButtonIsShownOnlyInSmallViews) {
  QVViewRegisterClass(&kBarViewClass);
  BarView normalSeen{false, {}}, smallSeen{true, {}};
  QVView normal = QVViewNewByClassName("TestBarView", &normalSeen, nullptr, nullptr);
  QVView small = QVViewNewByClassName("TestBarView", &smallSeen, nullptr, nullptr);
  Add(1, 3);
  QVToolBarAttachView(bar, normal);
  QVToolBarAttachView(bar, small);
  Add(2, 2);  // small only
  Add(3, 1);
  QVToolBarRemoveButton(bar, Button(2));
  QVToolBarUpdateButtonStates();
  EXPECT_EQ(Shown(), (std::vector<intptr_t>{1, 3}));
  EXPECT_EQ(fake.CallsTo("ToolBar.InsertButton").size(), 2u);
  EXPECT_EQ(fake.CallsTo("ToolBar.RemoveButton").size(), 0u);
  EXPECT_EQ(normalSeen.seen, (std::vector<std::string>{"add 0:1", "add 1:3", "drop 2", "states"}));
  EXPECT_EQ(smallSeen.seen, (std::vector<std::string>{"add 0:1", "add 1:2", "drop 2", "states"}));
  QVToolBarDetachView(bar, small);
  QVToolBarUpdateButtonStates();
  // Still the four entries from before: the second update no longer reaches the detached view.
  EXPECT_EQ(smallSeen.seen.size(), 4u);
  QVViewDestroy(normal);
  QVViewDestroy(small);
}

TEST_F(ToolBar, WithoutThePlatformTheDefaultsHold) {
  // Cleared only after SetUp has built the bar, so just the calls below run without platform
  // procs.
  fake.toolBar = QVToolBarProcs{};
  // Starts with nonzero sides so that the zeros checked below must have been written by the call.
  QSDevRect frame{1, 2, 3, 4};
  QVToolBarGetFrame(bar, &frame);
  EXPECT_EQ(frame.left | frame.top | frame.right | frame.bottom, 0);
  EXPECT_TRUE(QVToolBarIsRoomFor(bar, 3, 1));
  EXPECT_EQ(QVToolBarAllocateCommandId(Button(1)), 0);
  QVToolBarHide(bar);
  EXPECT_FALSE(QVToolBarIsVisible(bar));
  Add(1, 1);
  EXPECT_EQ(Shown(), (std::vector<intptr_t>{1}));
}

}  // namespace
