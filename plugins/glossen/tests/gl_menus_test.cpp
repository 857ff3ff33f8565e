// glossen32's menus in the host's own menu bar: the Edit group after "endEditGroup" or appended without it, Find
// Suspect's title and the permission tests; the host tables at the versions it accepts.
#include <algorithm>
#include <string>
#include <vector>

#include "gl_commands.h"
#include "gl_menus.h"
#include "gl_test_docs.h"
#include "qs_test_pdf.h"
#include "gl_test_host.h"
#include "qv_doc.h"
#include "qv_menu_items.h"
#include "qv_selection.h"
#include "qv_startup.h"

namespace gltest {
namespace {

// An item's name, or its title when it has none (a separator's "-").
std::string Label(QVMenuItem item) {
  const QSAtom name = QVMenuItemGetName(item);
  if (name != (QSAtom)-1) return QSAtomGetString(name);
  char title[64] = "";
  QVMenuItemGetTitle(item, title, sizeof title);
  return title;
}

// The labels come in menu order, top to bottom. Each item is released once its label is copied;
// with no Edit menu the loop ends at once and the vector stays empty.
std::vector<std::string> EditMenu() {
  std::vector<std::string> labels;
  QVMenu edit = QVMenubarAcquireMenuByName(QVAppGetMenubar(), "Edit");
  for (QSInt32 i = 0; edit && i < QVMenuGetNumMenuItems(edit); ++i) {
    QVMenuItem item = QVMenuAcquireMenuItemByIndex(edit, i);
    labels.push_back(Label(item));
    QVMenuItemRelease(item);
  }
  QVMenuRelease(edit);
  return labels;
}

// A missing item gives an empty string, so comparing it with an expected title fails without the
// title call ever getting a null item.
std::string TitleOf(const char *name) {
  QVMenuItem item = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), name);
  char title[133] = "";
  if (item) QVMenuItemGetTitle(item, title, sizeof title);
  QVMenuItemRelease(item);
  return title;
}

// A missing item counts as disabled.
bool Enabled(const char *name) {
  QVMenuItem item = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), name);
  const bool on = item && QVMenuItemIsEnabled(item);
  QVMenuItemRelease(item);
  return on;
}

// The options are set in the constructor because GoogleTest runs it before SetUp; a derived
// fixture's constructor can then add to them.
class MenusTest : public GlossenTest {
 protected:
  MenusTest() {
    host.withMenus = true;
    windows = true;
  }
};

// (The about item is opened from its menu in the program's test: this host
// joins plug-ins after the viewer pruned the empty extensions menus.)
TEST_F(MenusTest, TheGroupFollowsEndEditGroup) {
  const std::vector<std::string> edit = EditMenu();
  std::vector<std::string> expected = {"Glossen:TextAttributes...",
                                       "Glossen:FitTextToSelection",
                                       "Glossen:ShowLineMarkers",
                                       "Glossen:ShowScribantSuspects",
                                       "Glossen:FindSuspect",
                                       "-",
                                       "Properties"};
  auto at = std::find(edit.begin(), edit.end(), "endEditGroup");
  ASSERT_NE(at, edit.end());
  // The comparison runs to the end of the menu, so it also fails on an extra item inside the group
  // or after Properties. The assertion before it keeps at + 1 within the vector.
  EXPECT_EQ(std::vector<std::string>(at + 1, edit.end()), expected);
  EXPECT_EQ(TitleOf("Glossen:TextAttributes..."), "Te&xt Attributes...");
  EXPECT_EQ(TitleOf("Glossen:ShowLineMarkers"), "&Show Line Markers");
  // No document has been opened here, and the title is the "First" form.
  EXPECT_EQ(TitleOf("Glossen:FindSuspect"), "Find First Suspect");
  QVMenuItem markers = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), "Glossen:ShowLineMarkers");
  EXPECT_TRUE(QVMenuItemIsMarked(markers)) << "line markers are shown from the start";
  QVMenuItemRelease(markers);
}

class MenusWithoutGroupEndTest : public MenusTest {
 protected:
  MenusWithoutGroupEndTest() {
    host.beforePlugIns = [] {
      QVMenuItem end = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), "endEditGroup");
      // Removing the item takes it out of the menu; the reference acquired above still has to be
      // released.
      QVMenuItemRemove(end);
      QVMenuItemRelease(end);
    };
  }
};

TEST_F(MenusWithoutGroupEndTest, TheGroupIsAppendedSeparatorFirst) {
  const std::vector<std::string> edit = EditMenu();
  // Guards end() - 7 below: one host item, the separator and the group's five items.
  ASSERT_GE(edit.size(), 7u);
  // The five items stand in the reverse of their order after "endEditGroup": Find Suspect comes
  // first and Text Attributes last.
  EXPECT_EQ(
      std::vector<std::string>(edit.end() - 7, edit.end()),
      (std::vector<std::string>{"Properties", "-", "Glossen:FindSuspect", "Glossen:ShowScribantSuspects",
                                "Glossen:ShowLineMarkers", "Glossen:FitTextToSelection", "Glossen:TextAttributes..."}));
}

// The document's permissions, through a copy of "PDModel".
PDPerms gPerms = 0;
// The document is ignored, so setting gPerms changes the answer for whichever document is asked
// about, without opening it again.
PDPerms QSCALL FakePermissions(PDDoc) { return gPerms; }

// Servers for the plug-in's own selection type (the text tool's) and the
// host's text, whose data the test does not make.
QSAtom QSCALL OwnType() { return QSAtomFromString("Glossen Text Selection"); }
QSAtom QSCALL TextType() { return QSAtomFromString("Text"); }

TEST_F(MenusTest, FindSuspectAndFitTextFollowTheSelectionAndNeedBothPermissions) {
  // Selectors index the table directly, so the copy has one entry more than the slot count to hold
  // index PDModelSlotCount as well. The vector has to live as long as gGLModel points into it.
  std::vector<HFTEntry> model(gGLModel, gGLModel + PDModelSlotCount + 1);
  model[PDDocGetPermissionsSEL] = reinterpret_cast<HFTEntry>(&FakePermissions);
  HFT real = gGLModel;
  gGLModel = model.data();
  // Static storage keeps the registered records alive after the test body returns, and leaves
  // every callback but GetType null.
  static QVSelectionServerRec server{}, text{};
  server.size = text.size = sizeof server;
  server.GetType = OwnType;
  text.GetType = TextType;
  QVDocRegisterSelectionServer(&server);
  QVDocRegisterSelectionServer(&text);  // in the host's own text server's place

  // The one page has no /Contents, so the states checked below come from the permissions and the
  // selection, not from suspects on the page.
  qstest::TempFolder dir{"glmenus"};
  const std::string file = dir.Write(
      "one.pdf", qstest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}));
  QSPathName p = QSPathFromCString(file.c_str());
  QVDoc view = QVDocOpenFromFile(p, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, p);
  ASSERT_NE(view, nullptr);
  // The menu helpers pass no document, so the view has to be the active one before the cases run.
  QVAppSetFrontDoc(view);
  ASSERT_EQ(QVAppGetActiveDoc(), view);

  // Selections: none, the plug-in's own (a caret: no character selected)
  // and the host's text.
  enum Sel { kNone, kOwn, kText };
  struct Case {
    PDPerms perms;
    Sel selection;
    bool findEnabled;
    const char *title;
    bool fitEnabled;
  };
  // Find needs both bits, 0x08 and 0x10, and its title says "Next" only if they are there and
  // something is selected, even a caret. Fit Text also needs the host's text selection. The last
  // row grants 0xFFFFFFE7, every bit but those two, and still enables neither.
  for (const Case &c :
       {Case{0x08 | 0x10, kNone, true, "Find First Suspect", false},
        Case{0x08 | 0x10, kOwn, true, "Find Next Suspect", false},
        Case{0x08 | 0x10, kText, true, "Find Next Suspect", true},
        Case{0x08, kText, false, "Find First Suspect", false}, Case{0x10, kOwn, false, "Find First Suspect", false},
        Case{0xFFFFFFFFu & ~0x18u, kText, false, "Find First Suspect", false}}) {
    gPerms = c.perms;
    // The address of server merely fills the data argument for both selection types.
    if (c.selection == kNone)
      QVDocClearSelection(view, 0);
    else
      QVDocSetSelection(view, c.selection == kOwn ? OwnType() : TextType(), &server, 0);
    EXPECT_EQ(Enabled("Glossen:FindSuspect"), c.findEnabled) << c.perms << " " << c.selection;
    EXPECT_EQ(TitleOf("Glossen:FindSuspect"), c.title) << c.perms << " " << c.selection;
    EXPECT_EQ(Enabled("Glossen:FitTextToSelection"), c.fitEnabled) << c.perms << " " << c.selection;
  }
  // The last row took both bits away; the checks below need them back.
  gPerms = 0x08 | 0x10;
  EXPECT_TRUE(MayModify() && MayCopy());
  EXPECT_EQ(ViewerDocOfPDDoc(QVDocGetPDDoc(view)), view);
  EXPECT_EQ(ViewerDocOfLymDoc(PDDocGetLymDoc(QVDocGetPDDoc(view))), view);
  QVDocClearSelection(view, 0);

  // The two switches.
  QVMenuItem suspects = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), "Glossen:ShowScribantSuspects");
  EXPECT_FALSE(QVMenuItemIsMarked(suspects));
  QVMenuItemExecute(suspects);
  EXPECT_TRUE(QVMenuItemIsMarked(suspects));
  QVMenuItemExecute(suspects);
  QVMenuItemRelease(suspects);
  // Two executions return the switch to off, in the plug-in's own setting as well as in the menu
  // mark.
  EXPECT_EQ(GLGetShowSuspects(), 0);
  QVMenuItem markers = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), "Glossen:ShowLineMarkers");
  // This switch starts on, so the first execution clears it and the second restores it.
  QVMenuItemExecute(markers);
  EXPECT_FALSE(QVMenuItemIsMarked(markers));
  EXPECT_EQ(gGLUI->showLineMarkers, 0);
  QVMenuItemExecute(markers);
  EXPECT_TRUE(QVMenuItemIsMarked(markers));
  QVMenuItemRelease(markers);

  // The cache is stopped while the document is still open, then started again for the fixture's
  // teardown.
  PageContentStop();
  PageContentStart();
  QVDocClose(view, 1);
  // The copied table dies with this function, so the global goes back to the real one, after the
  // close.
  gGLModel = real;
}

// "QuilView" offered at one version only, by a server of the test.
QSUns32 gOffered = 0;
HFT gOfferedTable = nullptr;
HFTServer gOfferer = nullptr;
HFT QSCALL Provide(HFTServer, QSUns32 version, void *) { return version == gOffered ? gOfferedTable : nullptr; }

TEST(GlossenJoin, QuilViewIsTakenAtAnAcceptedVersionOnly) {
  for (QSUns32 version : {0x20001u, 0x1ffffu}) {
    qstest::PlugInHost host;
    host.beforePlugIns = [version] {
      // The newest server of a name answers alone: ours serves the host's
      // table at one version.
      gOfferedTable = HFTFindByName(QSAtomFromString("QuilView"), 0x20002u);
      gOffered = version;
      // Registered only after the host's table was fetched: this server would answer the lookup at
      // 0x20002 with null.
      gOfferer = HFTServerNew("QuilView", Provide, nullptr, nullptr);
    };
    // The host starts in both rounds; a plug-in that does not join shows only in Running().
    ASSERT_TRUE(host.Start({{"pagecraft32.qpi", PageCraftPlugInMain}, {"glossen32.qpi", GlossenPlugInMain}}));
    // Removed in each round, before the next one looks up the host's own table at 0x20002.
    HFTServerDestroy(gOfferer);
    if (version == 0x20001u) {
      EXPECT_TRUE(host.Running("glossen32.qpi"));
      EXPECT_EQ(gGLViewVersion, 0x20001u);
    } else {
      EXPECT_FALSE(host.Running("glossen32.qpi"));
    }
    host.Stop();
  }
}

// A plug-in joined between pagecraft32 and glossen32 whose export serves
// "PageCraftWrite" at version 6 only: the newest server of a name answers
// alone.
HFT QSCALL ProvideWrite6(HFTServer, QSUns32 version, void *table) {
  return version == 6 ? static_cast<HFT>(table) : nullptr;
}
// Version 7 is looked up before the new server exists, since that server answers 7 with null. The
// same table is then served as version 6, so only the version number differs for glossen32.
QSBool QSCALL ShadowExport() {
  HFT write = HFTFindByName(QSAtomFromString(PageCraftWriteTableName), 7);
  return write && HFTServerNew(PageCraftWriteTableName, ProvideWrite6, nullptr, write) ? 1 : 0;
}
QSBool QSCALL ShadowStage2(QSUns32, QSExtHandshakeDataRec *data) {
  data->extensionName = QSAtomFromString("Shadow");
  data->exportProc = ShadowExport;
  return 1;
}
QSBool QSCALL ShadowHandshake(QSUns32, QSExtHandshakeRec *record) {
  record->secondStage = ShadowStage2;
  return 1;
}
// The entry point hands over the handshake, which names the second stage, which in turn sets the
// export procedure.
QSBool QSPLUGINCALL ShadowMain(QSUns32, QSUns32 *version, QSExtHandshakeProc *handshake, QSPlugInAppData *) {
  *version = 0x20000;
  *handshake = ShadowHandshake;
  return 1;
}

TEST(GlossenJoin, PageCraftWriteAtVersionSixOnlyFailsTheImport) {
  qstest::PlugInHost host;
  // The order matters: pagecraft32 must have exported version 7 before the shadow looks it up, and
  // the shadow must have exported before glossen32 imports.
  ASSERT_TRUE(host.Start(
      {{"pagecraft32.qpi", PageCraftPlugInMain}, {"shadow.qpi", ShadowMain}, {"glossen32.qpi", GlossenPlugInMain}}));
  ASSERT_TRUE(host.Running("shadow.qpi"));
  // These two lookups prove that the shadow answers in pagecraft32's place, so the failure below
  // can be put down to the version.
  ASSERT_EQ(HFTFindByName(QSAtomFromString(PageCraftWriteTableName), 7), nullptr);
  ASSERT_NE(HFTFindByName(QSAtomFromString(PageCraftWriteTableName), 6), nullptr);
  EXPECT_FALSE(host.Running("glossen32.qpi"));
  ASSERT_EQ(host.failures.size(), 1u);
  EXPECT_EQ(host.failures[0].plugIn, "glossen32.qpi");
  EXPECT_EQ(host.failures[0].phase, QSExtPhaseImport);
}

}  // namespace
}  // namespace gltest
