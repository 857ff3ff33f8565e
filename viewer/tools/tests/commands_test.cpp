// The built-in menus after start-up and their commands run against
// documents opened from files: the File and Edit menus, enabled states
// without a document, for a document, a dead one and one that may not be
// changed, Save turning into Save As, page moving, layouts, zoom items and
// the pop-ups acting on their own document, and the Window menu's titles.
#include <string>
#include <vector>

#include "doc_priv.h"
#include "pd_doc.h"
#include "qs_test_tools.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_tool_buttons.h"
#include "qv_window.h"
#include "qv_toolbar.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::gSaveAses;
using qvtools_test::gSaves;
using qvtools_test::PagesFile;
using qvtools_test::ToolsApp;

// The test compares this list whole and in order, so adding, removing or moving a File item means
// editing it here too. The names beginning with "end" are separators, whose title reads back as
// "-".
const std::vector<std::string> kFileItems = {"Open",
                                             "Close",
                                             "endFileAccessGroup",
                                             "Save",
                                             "SaveAs",
                                             "endSaveGroup",
                                             "Import",
                                             "Export",
                                             "endImportExportGroup",
                                             "DocInfo",
                                             "endDocInfoGroup",
                                             "Print",
                                             "PageSetup",
                                             "endPrintGroup",
                                             "Prefs",
                                             "endPreferencesGroup",
                                             "RecentFile1",
                                             "endRecentFileGroup",
                                             "Quit"};
const std::vector<std::string> kEditItems = {"Undo",  "endUndoGroup", "Cut",          "Copy",      "Paste",
                                             "Clear", "SelectAll",    "endEditGroup", "Properties"};

// The reference taken by the lookup is dropped before returning, so the caller holds none of its
// own and must not release the result. It stays usable only while the menu bar keeps the menu. A
// name that is not found gives null, which is passed on without a release.
QVMenu Menu(const char *name) {
  QVMenu menu = QVMenubarAcquireMenuByName(QVAppGetMenubar(), name);
  if (menu) QVMenuRelease(menu);
  return menu;
}

TEST_F(ToolsApp, TheMenuBarHoldsTheBuiltInMenusWithTheirItems) {
  QVMenubar bar = QVAppGetMenubar();
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> menus;
  // Each menu is acquired by its index, so each turn of the loop owes one release. The name is
  // copied into a string first and does not depend on the menu afterwards.
  for (QSInt32 i = 0; i < QVMenubarGetNumMenus(bar); i++) {
    QVMenu menu = QVMenubarAcquireMenuByIndex(bar, i);
    menus.push_back(QSAtomGetString(QVMenuGetName(menu)));
    QVMenuRelease(menu);
  }
  // The empty Extensions menu is pruned once the plug-ins have started.
  EXPECT_EQ(menus, (std::vector<std::string>{"File", "Edit", "Document", "View", "Tools", "Window", "Help"}));
  EXPECT_EQ(ItemNames(Menu("File")), kFileItems);
  EXPECT_EQ(ItemNames(Menu("Edit")), kEditItems);
  // DocInfo is not among the seven menus of the bar checked above, but an item of File with a
  // submenu. Finding it here shows that the lookup by name reaches submenus as well.
  EXPECT_EQ(ItemNames(Menu("DocInfo")),
            (std::vector<std::string>{"GeneralInfo", "endGeneralInfoGroup", "OpenInfo", "FontsInfo", "SecurityInfo"}));
  const std::vector<std::string> tools = ItemNames(Menu("Tools"));
  // This has to stop the test on failure: with fewer than nine items, begin() + 9 below would run
  // past the end of the vector. Items after the ninth are allowed and not compared.
  ASSERT_GE(tools.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(tools.begin(), tools.begin() + 9),
            (std::vector<std::string>{"Hand", "ZoomIn", "ZoomOut", "SelectText", "SelectGraphics", "Note", "Link",
                                      "Thread", "endToolsGroup"}));
  char title[32];
  QVMenuGetTitle(Menu("File"), title, sizeof title);
  EXPECT_STREQ(title, "&File");

  // Titles and shortcuts from the language strings, help texts, flags.
  QSInt16 key, mods;
  EXPECT_EQ(Title(Item("Open")), "&Open...");
  EXPECT_TRUE(QVMenuItemGetShortcut(Item("Open"), &key, &mods));
  EXPECT_EQ(key, 'O');
  EXPECT_EQ(mods, QVMenuModControl);
  // The search is given a small 'q', while the key of Open reads back as a capital 'O'. The item
  // found comes with a reference, which is released after the comparison.
  QVMenuItem quit = QVMenubarFindItemByShortcut(bar, 'q', QVMenuModControl);
  EXPECT_EQ(quit, Item("Quit"));
  QVMenuItemRelease(quit);
  // An empty help text and no help text are different results: GeneralInfo gives an empty string,
  // Open a null pointer. EXPECT_STREQ tells the two apart, since it does not take null as equal to
  // "".
  EXPECT_STREQ(QVMenuItemGetHelpText(Item("Close")), "Closes the document");
  EXPECT_STREQ(QVMenuItemGetHelpText(Item("GeneralInfo")), "");
  EXPECT_EQ(QVMenuItemGetHelpText(Item("Open")), nullptr);
  EXPECT_EQ(QVMenuItemGetFlags(Item("Cut")), 1u);
  EXPECT_EQ(QVMenuItemGetFlags(Item("Clear")), 0u);
  EXPECT_TRUE(QVMenuItemHasSubmenu(Item("Import")));
  EXPECT_EQ(Title(Item("endSaveGroup")), "-");
}

struct EnabledCase {
  const char *item;
  bool enabled;
};

// A mismatch does not end the loop, so one run reports each wrong item of the table. The item's
// name and the text in when are added to the failure, as the line number would be the same for all
// cases.
void ExpectEnabled(const std::vector<EnabledCase> &cases, const char *when) {
  for (const EnabledCase &c : cases) EXPECT_EQ(ToolsApp::Enabled(c.item), c.enabled) << c.item << " " << when;
}

// The steps build on one another: first no document, then an unchanged one, then one with unsaved
// changes, and last the same document marked dead. The counters and flags of one step carry over
// into the next.
TEST_F(ToolsApp, EnabledStatesFollowTheDocument) {
  // clang-format off
  ExpectEnabled({
    {"Open", true}, {"Save", false}, {"SaveAs", false}, {"Print", false}, {"DocInfo", false},
    {"Export", false}, {"PageSetup", false}, {"Prefs", true}, {"GeneralPrefs", true}, {"NotePrefs", true},
    {"FullScreenPrefs", true}, {"Quit", true}, {"RecentFile1", true}, {"NextPage", false}, {"FitPage", false},
    {"Cascade", false}, {"CloseAll", false}, {"ShowHideToolBar", true}, {"About", true}, {"HelpDoc3", true},
  }, "without a document");
  // clang-format on
  QVMenuItemExecute(Item("RecentFile1"));  // a placeholder does nothing

  // The document opens on its first page of three, which is why FirstPage is off and NextPage on
  // in the table below. Save is off because nothing has changed yet, while SaveAs needs no change.
  QVDoc doc = Open("three.pdf", PagesFile(3));
  ASSERT_NE(doc, nullptr);
  // clang-format off
  ExpectEnabled({
    {"Save", false}, {"SaveAs", true}, {"Print", true}, {"DocInfo", true}, {"Export", true},
    {"ExportNotes", true}, {"ImportNotes", true}, {"PageSetup", true}, {"CropPages", true},
    {"DeletePages", true}, {"GoToPage", true}, {"Cascade", true}, {"CloseAll", true}, {"FirstPage", false},
    {"NextPage", true}, {"ArticleThreads", false}, {"SetBookmarkDest", false},
  }, "with a document");
  // clang-format on

  // Unsaved changes enable Save; a document that must be written whole
  // saves as.
  PDDocSetFlags(QVDocGetPDDoc(doc), PDDocNeedsSave);
  // The test reads two counters, one for plain saves and one for saves under a new name. They are
  // not reset between the two choices: gSaves still being 1 after the second one shows that only
  // the other path ran.
  EXPECT_TRUE(Enabled("Save"));
  Choose("Save");
  EXPECT_EQ(gSaves, 1);
  EXPECT_EQ(gSaveAses, 0);
  PDDocSetFlags(QVDocGetPDDoc(doc), PDDocRequiresFullSave);
  Choose("Save");
  EXPECT_EQ(gSaves, 1);
  EXPECT_EQ(gSaveAses, 1);

  // A dead document counts as none.
  QVDocSetDead(doc, 1);
  // PDDocNeedsSave is still set from the step before, so Save would be on for a living document.
  // That it is off here can only come from the dead mark.
  for (const char *name : {"Save", "SaveAs", "Print", "DocInfo", "Export", "CropPages", "NextPage", "FitPage",
                           "ActualSize", "PageOnly", "Find"})
    EXPECT_FALSE(Enabled(name)) << name << " of a dead document";
  // Choosing a disabled item must do nothing. The page is read only after the document is alive
  // again, and it must still be page 0; had the command run, it would be page 1.
  Choose("NextPage");
  QVDocSetDead(doc, 0);
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(doc)), 0);
  PDDocClearFlags(QVDocGetPDDoc(doc), PDDocNeedsSave | PDDocRequiresFullSave);
}

// The preference items, Document Info > Security and Help > About reach
// the platform's dialogs through the core's commands.
TEST_F(ToolsApp, PreferenceSecurityAndAboutItemsRunTheirDialogs) {
  // The hook is a plain function pointer, so the lambda cannot capture a local variable. A static
  // one can be used without capturing.
  static intptr_t perms;
  fake.dialog.SecurityInfo = [](QVDoc, void *permissions, void *) -> QSInt16 {
    perms = (intptr_t)permissions;
    return 0;
  };
  // The names serve twice: each menu item has the same name as the dialog call it leads to, so
  // "Dialog." plus the name finds the recorded call. Exactly one call is expected for each item.
  for (const char *name : {"GeneralPrefs", "NotePrefs", "FullScreenPrefs", "About"}) {
    Choose(name);
    EXPECT_EQ(fake.CallsTo(std::string("Dialog.") + name).size(), 1u) << name;
  }
  QVDoc doc = Open("info.pdf", PagesFile(1));
  ASSERT_NE(doc, nullptr);
  // Starting from -1 keeps a hook that never ran apart from one that was handed a value. The
  // permissions travel as a number inside the pointer argument, so the hook casts it back and
  // never follows it.
  perms = -1;
  Choose("SecurityInfo");
  EXPECT_EQ(perms, 0x3c);
}

// A document opened into an existing window of the "QVWindow" type: the
// window takes the document-window handler, so closing it asks about
// unsaved changes and closes the document, and its keys reach the document.
TEST_F(ToolsApp, AnExistingQVWindowBecomesADocumentWindow) {
  QVWindow window = QVWindowNew(1, 0xee000000u, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const std::string path = folder.Write("own.pdf", PagesFile(3));
  // The braces zero the whole record, so options not named below stay off. A value such as
  // typeName or viewClass goes together with its own "Given" field, and size tells the callee how
  // large the caller's record is.
  QVDocOpenParams params{};
  params.size = sizeof params;
  params.typeGiven = 1;
  params.typeName = "QVWindow";
  params.window = window;
  params.viewClassGiven = 1;
  params.viewClass = "QVPageView";
  QSPathName pathName = QSPathFromCString(path.c_str());
  QVDoc doc = QVDocOpenFromFileWithParams(pathName, nullptr, nullptr, &params);
  // The path is released before the result is checked, so a failed open, which ends the test at
  // the next line, does not leak it.
  QSFileSysReleasePath(nullptr, pathName);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(QVDocGetWindow(doc), window);
  const QVWindowHandler *handler = QVWindowGetHandler(window);
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->WillClose && handler->DidClose && handler->KeyDown);

  QVPageView pv = QVDocGetPageView(doc);
  ASSERT_NE(pv, nullptr);
  // Key 5 (Help) opens the help document through the shell.
  QVWindowDispatchKeyDown(window, 5, 0);
  EXPECT_EQ(fake.CallsTo("Shell.OpenHelpDoc").size(), 1u);

  // Unsaved changes: Cancel keeps the window and the document.
  PDDocSetFlags(QVDocGetPDDoc(doc), PDDocNeedsSave);
  // The count is taken while the document is open. It must be unchanged after the refused close
  // and one lower after the close that goes through.
  const QSInt32 before = QVAppGetNumDocs();
  fake.answers["Alert.AskToSave"] = 3;
  EXPECT_FALSE(QVWindowUserClose(window, 0));
  EXPECT_EQ(fake.CallsTo("Alert.AskToSave").size(), 1u);
  EXPECT_EQ(QVAppGetNumDocs(), before);
  // Without changes the close goes through and the document goes too.
  PDDocClearFlags(QVDocGetPDDoc(doc), PDDocNeedsSave);
  EXPECT_TRUE(QVWindowUserClose(window, 0));
  // The total is still 1, the question from the refused close, so the second close did not ask.
  // From here on doc and window must not be used, as both have been closed.
  EXPECT_EQ(fake.CallsTo("Alert.AskToSave").size(), 1u);
  EXPECT_EQ(QVAppGetNumDocs(), before - 1);
}

TEST_F(ToolsApp, ADocumentThatMayNotChangeDisablesItsChanges) {
  // The last argument makes the document one that may not be changed. The table then splits the
  // commands: those that would alter it are off, while those that only read it or write somewhere
  // else, such as ExportNotes, SaveAs and Print, stay on.
  QVDoc doc = Open("locked.pdf", PagesFile(2), true);
  ASSERT_NE(doc, nullptr);
  // clang-format off
  ExpectEnabled({
    {"CropPages", false}, {"RotatePages", false}, {"InsertPages", false}, {"DeletePages", false},
    {"OpenInfo", false}, {"ImportNotes", false}, {"CreateAllThumbs", false}, {"NewBookmark", false},
    {"ExportNotes", true}, {"SaveAs", true}, {"Print", true}, {"GeneralInfo", true},
  }, "that may not change");
  // clang-format on
}

TEST_F(ToolsApp, WithTheMostDocumentsOpenNewDocumentsAreOff) {
  QVDoc doc = Open("max.pdf", PagesFile(2));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(Enabled("ExtractPages"));
  EXPECT_TRUE(Enabled("CreateNotesFile"));
  // The old limit is put back at the end, because a preference belongs to the application and not
  // to the document. The checks in between are EXPECTs, which do not leave the test early, so the
  // last line is reached even if one fails.
  const QVPrefValue old = QVAppGetPreference(qvpMaxOpenDocuments);
  // One document is open already, so a limit of 1 is reached at once without opening more files.
  QVAppSetPreference(qvpMaxOpenDocuments, 1);
  EXPECT_FALSE(Enabled("ExtractPages"));
  EXPECT_FALSE(Enabled("CreateNotesFile"));
  // Opening closes a document of the viewer's own windows.
  EXPECT_TRUE(Enabled("Open"));
  EXPECT_TRUE(Enabled("HelpDoc1"));
  QVAppSetPreference(qvpMaxOpenDocuments, old);
}

TEST_F(ToolsApp, PageItemsMoveThroughTheDocumentAndOnePageDisablesThem) {
  QVDoc one = Open("one.pdf", PagesFile(1));
  ASSERT_NE(one, nullptr);
  for (const char *name :
       {"DeletePages", "GoToPage", "OneColumn", "TwoColumns", "FirstPage", "PrevPage", "NextPage", "LastPage"})
    EXPECT_FALSE(Enabled(name)) << name;
  // Of the layouts only SinglePage stays on: with one page there is nothing to set in columns.
  EXPECT_TRUE(Enabled("SinglePage"));

  // The one-page document is still open, but the commands now act on this newer one. Page numbers
  // count from 0, so the last of four pages is 3.
  QVDoc doc = Open("four.pdf", PagesFile(4));
  ASSERT_NE(doc, nullptr);
  QVPageView pv = QVDocGetPageView(doc);
  Choose("NextPage");
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  Choose("LastPage");
  EXPECT_EQ(QVPageViewGetPageNum(pv), 3);
  EXPECT_FALSE(Enabled("NextPage"));
  EXPECT_TRUE(Enabled("PrevPage"));
  Choose("FirstPage");
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
  // The go-to-page dialog is not there: nothing changes.
  Choose("GoToPage");
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
}

TEST_F(ToolsApp, LayoutItemsMarkTheLayoutAndFitVisibleNeedsSinglePage) {
  QVDoc doc = Open("layout.pdf", PagesFile(3));
  ASSERT_NE(doc, nullptr);
  QVPageView pv = QVDocGetPageView(doc);
  EXPECT_TRUE(Marked("SinglePage"));
  EXPECT_FALSE(Marked("TwoColumns"));
  // The TwoColumns item stands for two layout modes. It is marked for QVLayoutTwoColumns, set
  // directly here, and also for QVLayoutTwoColumnsFirstAlone, which is the mode that choosing the
  // item sets. A check against just one of them would lose the mark.
  QVPageViewSetLayoutMode(pv, QVLayoutTwoColumns);
  EXPECT_TRUE(Marked("TwoColumns"));
  EXPECT_FALSE(Marked("SinglePage"));
  Choose("TwoColumns");
  EXPECT_EQ(QVPageViewGetLayoutMode(pv), QVLayoutTwoColumnsFirstAlone);
  EXPECT_TRUE(Marked("TwoColumns"));
  Choose("OneColumn");
  EXPECT_EQ(QVPageViewGetLayoutMode(pv), QVLayoutOneColumn);
  EXPECT_TRUE(Marked("OneColumn"));

  // The menu's FitVisible wants a single page; the button does not.
  EXPECT_FALSE(Enabled("FitVisible"));
  // The layout is still OneColumn here, which turns the menu item off. The button of the same name
  // does not share that condition, so the two need separate enabling rules.
  QVToolButton button = QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("FitVisible"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(QVToolButtonIsEnabled(button));
  Choose("SinglePage");
  EXPECT_EQ(QVPageViewGetLayoutMode(pv), QVLayoutSinglePage);
  EXPECT_TRUE(Enabled("FitVisible"));
  Choose("FitVisible");
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomFitVisibleWidth);
  EXPECT_TRUE(Marked("FitVisible"));
  EXPECT_FALSE(Marked("FitPage"));
}

TEST_F(ToolsApp, ZoomButtonsToggleTheirFit) {
  QVDoc doc = Open("zoom.pdf", PagesFile(2));
  ASSERT_NE(doc, nullptr);
  QVPageView pv = QVDocGetPageView(doc);
  QVToolBar bar = QVAppGetToolBar();
  QVToolButton fitWidth = QVToolBarGetButtonByName(bar, QSAtomFromString("FitVisible"));
  QVToolButton fitPage = QVToolBarGetButtonByName(bar, QSAtomFromString("FitPage"));
  ASSERT_TRUE(fitWidth && fitPage);

  Choose("ActualSize");
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomNoVary);
  // Zoom is a fixed-point number with 16 bits after the point, so 0x10000 is 1.0, or 100 %, and
  // 0x20000 is 200 %.
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x10000);
  // Despite its name, a plain click on this button fits the page width. A second click goes back
  // to a fixed zoom, and a click with Ctrl held fits the visible width. The button is marked in
  // both fit types.
  QVToolButtonExecute(fitWidth);
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomFitWidth);
  EXPECT_TRUE(QVToolButtonIsMarked(fitWidth));
  QVToolButtonExecute(fitWidth);
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomNoVary);
  fake.answers["Sys.GetModifiers"] = QVModCtrl;
  QVToolButtonExecute(fitWidth);
  // The faked answer lasts until it is replaced, so Ctrl is let go right after the click.
  // Otherwise the clicks on fitPage below would count as Ctrl clicks too.
  fake.answers["Sys.GetModifiers"] = 0;
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomFitVisibleWidth);
  EXPECT_TRUE(QVToolButtonIsMarked(fitWidth));

  QVToolButtonExecute(fitPage);
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomFitPage);
  EXPECT_TRUE(QVToolButtonIsMarked(fitPage));
  // Leaving the fit changes only the zoom type. The scale that the fit had reached is kept, so the
  // page does not jump back to 100 %.
  const QSFixed fitted = QVPageViewGetZoom(pv);
  QVToolButtonExecute(fitPage);
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomNoVary);
  EXPECT_EQ(QVPageViewGetZoom(pv), fitted);
}

TEST_F(ToolsApp, PopUpMenusActOnTheirOwnDocumentAndMarkTheZoom) {
  QVDoc a = Open("a.pdf", PagesFile(3));
  QVDoc b = Open("b.pdf", PagesFile(3));
  ASSERT_TRUE(a && b);
  // The menus below are made for a while b is in front. A command that took the front document
  // instead of its own would change pb, which the checks on pb would show.
  QVAppSetFrontDoc(b);
  QVPageView pa = QVDocGetPageView(a), pb = QVDocGetPageView(b);
  QVPageViewZoomTo(pa, QVZoomNoVary, 0x10000);
  QVPageViewZoomTo(pb, QVZoomNoVary, 0x10000);

  QVMenu zoom = QVMenuNewFromTable(QVToolsZoomPopupTable(), a);
  ASSERT_NE(zoom, nullptr);
  // The items below are picked by position, so the test stops here if the table has another
  // length. Changing the order of the table means changing the indexes 3, 6 and 10 as well.
  ASSERT_EQ(QVMenuGetNumMenuItems(zoom), 15);
  // 100 % is the fourth item.
  EXPECT_EQ(QVMenuGetFirstMarkedIndex(zoom), 3);
  QVMenuItem twice = QVMenuAcquireMenuItemByIndex(zoom, 6);
  QVMenuItemExecute(twice);
  QVMenuItemRelease(twice);
  EXPECT_EQ(QVPageViewGetZoom(pa), 0x20000);
  EXPECT_EQ(QVPageViewGetZoom(pb), 0x10000);
  // The mark is worked out from the current zoom of the document: it moves from item 3 to item 6
  // after the change to 200 %, without the menu being built again.
  EXPECT_EQ(QVMenuGetFirstMarkedIndex(zoom), 6);

  // The fit items: a scale item brings an explicit zoom back.
  QVMenuItem fitPage = QVMenuAcquireMenuItemByIndex(zoom, 10);
  QVMenuItemExecute(fitPage);
  EXPECT_EQ(QVPageViewGetZoomType(pa), QVZoomFitPage);
  EXPECT_EQ(QVMenuGetFirstMarkedIndex(zoom), 10);
  QVMenuItemRelease(fitPage);
  QVMenuItem hundred = QVMenuAcquireMenuItemByIndex(zoom, 3);
  QVMenuItemExecute(hundred);
  EXPECT_EQ(QVPageViewGetZoomType(pa), QVZoomNoVary);
  EXPECT_EQ(QVPageViewGetZoom(pa), 0x10000);
  // The count covers every call the fake has recorded so far, and only the growth matters.
  // Choosing the zoom that is already set may add two calls at most.
  const size_t invalidations = fake.calls.size();
  QVMenuItemExecute(hundred);  // already there: nothing changes
  EXPECT_EQ(QVPageViewGetZoom(pa), 0x10000);
  EXPECT_LE(fake.calls.size() - invalidations, 2u);
  QVMenuItemRelease(hundred);
  QVMenuRelease(zoom);

  QVMenu layout = QVMenuNewFromTable(QVToolsLayoutPopupTable(), a);
  QVMenuItem two = QVMenuAcquireMenuItemByIndex(layout, 2);
  QVMenuItemExecute(two);
  QVMenuItemRelease(two);
  EXPECT_EQ(QVPageViewGetLayoutMode(pa), QVLayoutTwoColumnsFirstAlone);
  EXPECT_EQ(QVPageViewGetLayoutMode(pb), QVLayoutSinglePage);
  EXPECT_EQ(QVMenuGetFirstMarkedIndex(layout), 2);
  QVMenuRelease(layout);

  // The context menu's page items go to its document's pages, not the
  // front one's.
  QVMenu context = QVMenuNewFromTable(QVToolsContextMenuTable(), a);
  // In this table the separators have empty names, but they still take up a position. That is why
  // Cut is at index 3 and MyProperties at index 9 in the lookups below.
  EXPECT_EQ(ItemNames(context), (std::vector<std::string>{"GoBack", "GoForward", "", "Cut", "Copy", "Paste", "Clear",
                                                          "SelectAll", "", "MyProperties"}));
  QVMenuItem props = QVMenuAcquireMenuItemByIndex(context, 9);
  EXPECT_FALSE(QVMenuItemIsEnabled(props));
  QVMenuItemRelease(props);
  QSInt16 key = 0, mods = 0;
  QVMenuItem cut = QVMenuAcquireMenuItemByIndex(context, 3);
  EXPECT_FALSE(QVMenuItemGetShortcut(cut, &key, &mods));  // pop-ups take no shortcuts
  QVMenuItemRelease(cut);
  QVMenuRelease(context);
}

TEST_F(ToolsApp, ShowHideItemsFollowWhatTheyShow) {
  // The platform's bar says whether it shows.
  fake.answers["ToolBar.IsVisible"] = 1;
  // The answer of the fake is changed first, then the enabled state is asked for, and only then is
  // the title read. Keep that order in each step: the title is checked only after the item has had
  // this chance to follow the bar.
  QVMenuItem item = Item("ShowHideToolBar");
  EXPECT_TRUE(QVMenuItemIsEnabled(item));
  EXPECT_EQ(Title(item), "Hide &Tool Bar");
  Choose("ShowHideToolBar");
  EXPECT_EQ(fake.CallsTo("ToolBar.HideToolBar").size(), 1u);
  EXPECT_FALSE(QVAppGetPreference(qvpShowToolbar));
  // Hiding the bar is only recorded as a call and does not change the faked answer, so the test
  // sets the new state itself. The preference, in contrast, is changed by the command.
  fake.answers["ToolBar.IsVisible"] = 0;
  EXPECT_TRUE(QVMenuItemIsEnabled(item));
  EXPECT_EQ(Title(item), "Show &Tool Bar");
  Choose("ShowHideToolBar");
  EXPECT_TRUE(QVAppGetPreference(qvpShowToolbar));
  // Shown or hidden some other way, the title still follows the bar.
  fake.answers["ToolBar.IsVisible"] = 1;
  EXPECT_TRUE(QVMenuItemIsEnabled(item));
  EXPECT_EQ(Title(item), "Hide &Tool Bar");

  QVMenuItem clip = Item("ShowHideClipboard");
  fake.answers["Shell.IsClipViewerShown"] = 1;
  EXPECT_TRUE(QVMenuItemIsEnabled(clip));
  EXPECT_EQ(Title(clip), "Hide &Clipboard");
  fake.answers["Shell.IsClipViewerShown"] = 0;
  EXPECT_TRUE(QVMenuItemIsEnabled(clip));
  EXPECT_EQ(Title(clip), "Show &Clipboard");

  QVMenubar menubar = QVAppGetMenubar();
  // The item can still be run while the menu bar is hidden, and the second choice brings the bar
  // back. The test therefore ends with the bar showing.
  Choose("ShowHideMenuBar");
  EXPECT_FALSE(QVMenubarIsVisible(menubar));
  Choose("ShowHideMenuBar");
  EXPECT_TRUE(QVMenubarIsVisible(menubar));
}

TEST_F(ToolsApp, CloseAndQuitRefuseADocumentRunningItsPageAction) {
  QVDoc doc = Open("close.pdf", PagesFile(2));
  ASSERT_NE(doc, nullptr);
  // Close is handed on to the shell as an edit command, so the shell has to report it as enabled.
  // Otherwise the second Close, which must reach DoEditCommand, could be stopped for another
  // reason.
  fake.answers["Shell.IsEditCommandEnabled"] = 1;
  // Alerts are counted from here, so earlier ones do not matter and the refusal must add exactly
  // one.
  const size_t alerts = fake.CallsTo("Alert.AlertBox").size();
  // The flag is set straight in the document's record, to put it in the state of a running page
  // action without running one. It must be cleared before the second Close, which is expected to
  // go through.
  doc->performingAction = 1;
  Choose("Close");
  EXPECT_EQ(fake.CallsTo("Alert.AlertBox").size(), alerts + 1);
  EXPECT_TRUE(fake.CallsTo("Shell.DoEditCommand").empty());
  doc->performingAction = 0;
  Choose("Close");
  EXPECT_EQ(fake.CallsTo("Shell.DoEditCommand").size(), 1u);
}

}  // namespace

namespace {

// Files written by outside tools, whole and with their end cut off: the
// commands work on what the viewer opened.
TEST_F(ToolsApp, CommandsRunOnFilesOfOutsideTools) {
  // If either tool is not available the test returns before making any file. With gs missing, qpdf
  // is not even looked for.
  if (!qstest::RequireTool("gs") || !qstest::RequireTool("qpdf")) return;
  const std::string made = folder / "gs.pdf";
  // The program given to gs puts out four empty pages. The checks on page 3 as the last page
  // depend on this number.
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                               qstest::ShellQuote(made) + " -c '4 { showpage } repeat'"),
            0);
  const std::string streams = folder / "linear.pdf";
  ASSERT_EQ(qstest::RunCommand("qpdf --linearize --object-streams=disable " + qstest::ShellQuote(made) + " " +
                               qstest::ShellQuote(streams)),
            0);
  const std::string whole = qstest::ReadWholeFile(made);
  // This catches an output that is empty or far too short before anything is cut from it.
  ASSERT_GT(whole.size(), 200u);
  // Cut inside the cross-reference data: the file is repaired on opening.
  const std::string cut = whole.substr(0, whole.rfind("xref"));
  struct Case {
    const char *name;
    std::string bytes;
  };
  // The cut is made at the last "xref", which in a usual PDF is the end of the word "startxref".
  // The cut copy then lacks the offset of the cross-reference data and the end-of-file mark, but
  // keeps the page objects, so it must still show four pages.
  const Case cases[] = {{"gs.pdf", whole}, {"linear.pdf", qstest::ReadWholeFile(streams)}, {"cut.pdf", cut}};
  for (const Case &c : cases) {
    // The prefix keeps these names apart from gs.pdf and linear.pdf, which the tools wrote above.
    QVDoc doc = Open(std::string("copy-") + c.name, c.bytes);
    ASSERT_NE(doc, nullptr) << c.name;
    QVPageView pv = QVDocGetPageView(doc);
    EXPECT_TRUE(Enabled("DeletePages")) << c.name;
    EXPECT_TRUE(Enabled("GoToPage")) << c.name;
    Choose("LastPage");
    EXPECT_EQ(QVPageViewGetPageNum(pv), 3) << c.name;
    EXPECT_FALSE(Enabled("NextPage")) << c.name;
    Choose("TwoColumns");
    EXPECT_TRUE(Marked("TwoColumns")) << c.name;
    Choose("FitWidth");
    EXPECT_TRUE(Marked("FitWidth")) << c.name;
    // Each document is closed before the next is opened, so the commands of the next turn cannot
    // reach an earlier file.
    EXPECT_TRUE(QVDocClose(doc, 1)) << c.name;
  }
}

}  // namespace
