// The menus: "Quillon &Glossen..." in the About Extensions submenu and the
// Edit menu's group (Text Attributes..., Fit Text to Selection, Show Line
// Markers, Show Scribant Suspects, Find First/Next Suspect, a separator)
// after "endEditGroup" or at the end, with their execute, enabled and
// marked procedures; the permission tests and the viewer documents of a
// document.
#include "gl_menus.h"

#include "gl_commands.h"
#include "gl_editline.h"
#include "gl_ui.h"
#include "qv_menu.h"

namespace {

// Adds the plug-in's items to the host's menus and answers the host when it asks whether they are
// enabled or marked. MenusBuild finds the menu bar and makes the items, turning each procedure
// into a callable that is remembered in gCallables; MenusRelease destroys these and lets go of the
// one item still held. The enabled procedures look at the active document each time, through its
// permissions, page view and selection. Separately, the viewer document showing a given document
// is found by going through the open ones.
constexpr QSInt32 kAppend = 9999;
constexpr QSInt32 kTitleSize = 133;
constexpr QSInt32 kHeldTitleSize = 100;
constexpr PDPerms kPermModify = 0x08, kPermCopy = 0x10;

enum {
  kStrAboutExtensions = 1,
  kStrEdit = 2,
  kStrEndEditGroup = 4,
  kStrTextAttributesName = 6,
  kStrFitTextName = 7,
  kStrShowLineMarkersName = 8,
  kStrShowSuspectsName = 9,
  kStrFindSuspectName = 10,
  kStrShowSuspects = 16,
  kStrFindFirst = 17,
  kStrFindNext = 18,
  kStrAbout = 41,
  kStrTextAttributes = 43,
  kStrFitText = 44,
  kStrShowLineMarkers = 45
};

// The slot is fetched by selector and cast to F, so the compiler cannot check the signature: F
// must match the host's function exactly, calling convention included.
template <class F>
F V(QSInt32 sel) {
  return GLSlot<F>(gGLView, sel);
}

// The Find Suspect item, held to be retitled, and its two titles.
QVMenuItem gFindSuspect = nullptr;
char gFindFirst[kHeldTitleSize] = "";
char gFindNext[kHeldTitleSize] = "";

// Every callable handed to the menus, destroyed at unload.
void *gCallables[12] = {};
// The twelve places are just enough for the callables made by MenusBuild. When adding a procedure,
// enlarge the array, since Keep still returns a callable that does not fit but MenusRelease will
// not destroy it.
int gCallableCount = 0;

void *Keep(void *procedure) {
  void *callable = GLCallable(procedure);
  if (gCallableCount < (int)(sizeof gCallables / sizeof gCallables[0])) gCallables[gCallableCount++] = callable;
  return callable;
}

QVDoc ActiveDoc() { return V<QVDoc(QSCALL *)()>(QVAppGetActiveDocSEL)(); }

// No document gives null, so the lookups can be chained without a test at each step.
PDDoc PDDocOf(QVDoc doc) { return doc ? GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(doc) : nullptr; }

QVPageView PageViewOf(QVDoc doc) { return doc ? GL_VIEW_AS(QVDocGetPageView, GLQVDocGetPageViewProc)(doc) : nullptr; }

QSAtom SelectionTypeOf(QVDoc doc) { return V<QSAtom(QSCALL *)(QVDoc)>(QVDocGetSelectionTypeSEL)(doc); }

// False when no document is active, so the callers need no separate test for that.
bool Grants(PDPerms bit) {
  PDDoc doc = PDDocOf(ActiveDoc());
  return doc && (GL_MODEL(PDDocGetPermissions)(doc) & bit) != 0;
}

QSBool QSCALL AlwaysEnabled(void *) { return 1; }

QSBool QSCALL FitTextEnabled(void *) {
  if (!MayModify() || !MayCopy()) return 0;
  QVDoc doc = ActiveDoc();
  if (!doc) return 0;
  const QSAtom type = SelectionTypeOf(doc);
  // Among the plug-in's own selections a bare caret is not enough: there must be selected
  // characters to fit. A host text selection is accepted without that test.
  if (type == EditLineSelectionType())
    return GLSelectionHasSelectedChars(V<void *(QSCALL *)(QVDoc)>(QVDocGetSelectionSEL)(doc)) ? 1 : 0;
  return type == EditLineHostTextType() ? 1 : 0;
}

// "Find Next Suspect" while a line or a host text is selected.
QSBool QSCALL FindSuspectEnabled(void *) {
  auto setTitle = V<void(QSCALL *)(QVMenuItem, const char *)>(QVMenuItemSetTitleSEL);
  if (MayModify() && MayCopy()) {
    // There is an active document here, because both permission tests fail without one.
    const QSAtom type = SelectionTypeOf(ActiveDoc());
    const bool next = type == EditLineSelectionType() || type == EditLineHostTextType();
    // The title is changed as a side effect of the enabled test, so it follows the selection
    // whenever the host asks.
    if (gFindSuspect) setTitle(gFindSuspect, next ? gFindNext : gFindFirst);
    return 1;
  }
  // Without the permissions the title goes back to the first form, so an earlier "next" does not
  // linger on the disabled item.
  if (gFindSuspect) setTitle(gFindSuspect, gFindFirst);
  return 0;
}

// gGLUI may still be null, in which case the item is shown unmarked.
QSInt16 QSCALL LineMarkersMarked(void *) { return gGLUI && gGLUI->showLineMarkers ? 1 : 0; }
QSInt16 QSCALL SuspectsMarked(void *) { return GLGetShowSuspects() ? 1 : 0; }

void QSCALL AboutCommand(void *) { ShowAboutBox(); }
void QSCALL TextAttributesCommand(void *) { GLCommandTextAttributes(); }

void QSCALL FitTextCommand(void *) {
  if (QVDoc doc = ActiveDoc()) GLCommandFitText(doc);
}

void QSCALL ShowLineMarkersCommand(void *) { GLCommandShowLineMarkers(ActiveDoc()); }
void QSCALL ShowSuspectsCommand(void *) { GLSetShowSuspects(GLGetShowSuspects() ? 0 : 1); }

// The text tool is made active first.
void QSCALL FindSuspectCommand(void *) {
  QVDoc doc = ActiveDoc();
  if (!doc) return;
  QVTool active = V<QVTool(QSCALL *)()>(QVAppGetActiveToolSEL)();
  // The same atom serves as tool type, tool name and selection type. Switching is skipped when the
  // text tool is already active, and if no such tool is found the search goes ahead with the
  // current one.
  if (!active || (QSAtom)V<QSInt16(QSCALL *)(QVTool)>(QVToolGetTypeSEL)(active) != EditLineSelectionType()) {
    if (QVTool tool = V<QVTool(QSCALL *)(QSAtom)>(QVAppGetToolByNameSEL)(EditLineSelectionType()))
      V<void(QSCALL *)(QVTool, QSBool)>(QVAppSetActiveToolSEL)(tool, 0);
  }
  GLCommandFindSuspect(doc, PageViewOf(doc));
}

// A new item with its procedures (made callable), not yet in a menu.
QVMenuItem NewItem(const char *title, const char *name, void *execute, void *enabled, void *marked) {
  QVMenuItem item =
      V<QVMenuItem(QSCALL *)(const char *, const char *, QVMenu, QSBool, QSInt16, QSInt16, void *, QSExtension)>(
          QVMenuItemNewSEL)(title, name, nullptr, 0, 0, 0, nullptr, gGLSelf);
  if (!item) return nullptr;
  // The procedures arrive as plain pointers and are cast back here, so each must be a callable
  // from Keep whose signature fits the role it is passed for.
  if (execute)
    V<void(QSCALL *)(QVMenuItem, QVMenuExecuteProc, void *)>(QVMenuItemSetExecuteProcSEL)(
        item, reinterpret_cast<QVMenuExecuteProc>(execute), nullptr);
  if (enabled)
    V<void(QSCALL *)(QVMenuItem, QVMenuComputeEnabledProc, void *)>(QVMenuItemSetComputeEnabledProcSEL)(
        item, reinterpret_cast<QVMenuComputeEnabledProc>(enabled), nullptr);
  if (marked)
    V<void(QSCALL *)(QVMenuItem, QVMenuComputeMarkedProc, void *)>(QVMenuItemSetComputeMarkedProcSEL)(
        item, reinterpret_cast<QVMenuComputeMarkedProc>(marked), nullptr);
  // The caller owns the returned item and must release it or hold on to it.
  return item;
}

void AddAboutItem(QVMenubar bar, void *alwaysEnabled) {
  auto releaseItem = V<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL);
  char text[kTitleSize];
  QVMenuItem about = V<QVMenuItem(QSCALL *)(QVMenubar, const char *)>(QVMenubarAcquireMenuItemByNameSEL)(
      bar, LoadPluginString(kStrAboutExtensions, text, kTitleSize));
  if (!about) return;
  QVMenu submenu = V<QVMenu(QSCALL *)(QVMenuItem)>(QVMenuItemAcquireSubmenuSEL)(about);
  // Needed only to reach the submenu, so it is released at once, also when there is no submenu.
  releaseItem(about);
  if (!submenu) return;
  QVMenuItem item = NewItem(LoadPluginString(kStrAbout, text, kTitleSize), "Glossen:About",
                            Keep(reinterpret_cast<void *>(AboutCommand)), alwaysEnabled, nullptr);
  if (item) {
    V<void(QSCALL *)(QVMenu, QVMenuItem, QSInt32)>(QVMenuAddMenuItemSEL)(submenu, item, kAppend);
    // The menu has the item now, so only the reference from its creation is given back.
    releaseItem(item);
  }
  V<void(QSCALL *)(QVMenu)>(QVMenuReleaseSEL)(submenu);
}

void AddEditItems(QVMenubar bar) {
  auto releaseItem = V<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL);
  auto add = V<void(QSCALL *)(QVMenu, QVMenuItem, QSInt32)>(QVMenuAddMenuItemSEL);
  char title[kTitleSize], name[kTitleSize];
  QVMenu edit = V<QVMenu(QSCALL *)(QVMenubar, const char *)>(QVMenubarAcquireMenuByNameSEL)(
      bar, LoadPluginString(kStrEdit, name, kTitleSize));
  if (!edit) return;
  // Used when the end marker is missing, or is found in the menu bar but not in the Edit menu,
  // where its index is negative.
  QSInt32 at = kAppend;
  if (QVMenuItem end = V<QVMenuItem(QSCALL *)(QVMenubar, const char *)>(QVMenubarAcquireMenuItemByNameSEL)(
          bar, LoadPluginString(kStrEndEditGroup, name, kTitleSize))) {
    const QSInt32 index = V<QSInt32(QSCALL *)(QVMenu, QVMenuItem)>(QVMenuGetMenuItemIndexSEL)(edit, end);
    if (index >= 0) at = index + 1;
    releaseItem(end);
  }
  // One callable shared by three items, so that it takes a single place in gCallables.
  void *common = Keep(reinterpret_cast<void *>(MenusCommonEnabled));
  struct Row {
    int title, name;
    void *execute, *enabled, *marked;
  };
  // Inserted in this order at the same index: the menu then reads the other
  // way round from there, or this way at the end.
  const Row rows[] = {
      {-1, -1, nullptr, nullptr, nullptr},
      {kStrFindFirst, kStrFindSuspectName, Keep(reinterpret_cast<void *>(FindSuspectCommand)),
       Keep(reinterpret_cast<void *>(FindSuspectEnabled)), nullptr},
      {kStrShowSuspects, kStrShowSuspectsName, Keep(reinterpret_cast<void *>(ShowSuspectsCommand)), common,
       Keep(reinterpret_cast<void *>(SuspectsMarked))},
      {kStrShowLineMarkers, kStrShowLineMarkersName, Keep(reinterpret_cast<void *>(ShowLineMarkersCommand)), common,
       Keep(reinterpret_cast<void *>(LineMarkersMarked))},
      {kStrFitText, kStrFitTextName, Keep(reinterpret_cast<void *>(FitTextCommand)),
       Keep(reinterpret_cast<void *>(FitTextEnabled)), nullptr},
      {kStrTextAttributes, kStrTextAttributesName, Keep(reinterpret_cast<void *>(TextAttributesCommand)), common,
       nullptr},
  };
  // With the marker at index 6 each item goes in at 7 and pushes the earlier ones down, so Text
  // Attributes ends up at 7 and the separator at 12.
  for (const Row &row : rows) {
    QVMenuItem item = row.title < 0
                          ? NewItem("-", nullptr, nullptr, nullptr, nullptr)
                          : NewItem(LoadPluginString(row.title, title, kTitleSize),
                                    LoadPluginString(row.name, name, kTitleSize), row.execute, row.enabled, row.marked);
    if (!item) continue;
    add(edit, item, at);
    // This reference is kept rather than released, because FindSuspectEnabled retitles the item
    // later; MenusRelease gives it back.
    if (row.name == kStrFindSuspectName)
      gFindSuspect = item;
    else
      releaseItem(item);
  }
  V<void(QSCALL *)(QVMenu)>(QVMenuReleaseSEL)(edit);
}

// Carries the question into the enumeration and the answer out. Only one of the two documents is
// set, and pdDoc decides if it is not null.
struct DocSearch {
  PDDoc pdDoc;
  LymDoc lymDoc;
  QVDoc found;
};

QSBool QSCALL MatchDoc(QVDoc doc, void *clientData) {
  auto *search = static_cast<DocSearch *>(clientData);
  PDDoc shown = PDDocOf(doc);
  const bool match =
      search->pdDoc ? shown == search->pdDoc : shown && GL_MODEL(PDDocGetLymDoc)(shown) == search->lymDoc;
  if (match) search->found = doc;
  // 0 ends the enumeration at the first match and 1 asks for the next document.
  return match ? 0 : 1;
}

QVDoc FindViewerDoc(DocSearch search) {
  // With nothing to look for, the comparison in MatchDoc would have no meaning.
  if (!search.pdDoc && !search.lymDoc) return nullptr;
  void *callable = GLCallable(reinterpret_cast<void *>(MatchDoc));
  // An error is caught here so that the callable below is destroyed in either case; the caller
  // then simply gets null.
  const QSErrorCode code = QSPlugInTry([&] {
    V<void(QSCALL *)(QVDocEnumProc, void *)>(QVAppEnumDocsSEL)(reinterpret_cast<QVDocEnumProc>(callable), &search);
  });
  GL_CORE(CallbackDestroy, void(QSCALL *)(void *))(callable);
  return code ? nullptr : search.found;
}

}  // namespace

void MenusBuild() {
  // Both titles are read before the items exist, so they are ready when the host first asks for
  // the enabled state.
  LoadPluginString(kStrFindFirst, gFindFirst, kHeldTitleSize);
  LoadPluginString(kStrFindNext, gFindNext, kHeldTitleSize);
  QVMenubar bar = V<QVMenubar(QSCALL *)()>(QVAppGetMenubarSEL)();
  if (!bar) return;
  AddAboutItem(bar, Keep(reinterpret_cast<void *>(AlwaysEnabled)));
  AddEditItems(bar);
}

// Resetting the pointer and the count makes a second call do nothing.
void MenusRelease() {
  if (gFindSuspect) V<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL)(gFindSuspect);
  gFindSuspect = nullptr;
  auto destroy = GL_CORE(CallbackDestroy, void(QSCALL *)(void *));
  for (int i = 0; i < gCallableCount; ++i)
    if (gCallables[i]) destroy(gCallables[i]);
  gCallableCount = 0;
}

QSBool QSCALL MenusCommonEnabled(void *) {
  QVDoc doc = ActiveDoc();
  // Permission to modify is not asked for, so Text Attributes and the two Show items stay
  // available in a document that may be copied from but not changed.
  return doc && PageViewOf(doc) && MayCopy() ? 1 : 0;
}

bool MayModify() { return Grants(kPermModify); }
bool MayCopy() { return Grants(kPermCopy); }

// Null in, or a document that no viewer window shows, gives null.
QVDoc ViewerDocOfPDDoc(PDDoc doc) { return FindViewerDoc({doc, nullptr, nullptr}); }
QVDoc ViewerDocOfLymDoc(LymDoc doc) { return FindViewerDoc({nullptr, doc, nullptr}); }
