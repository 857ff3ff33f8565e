// Forwarders to the platform's dialog table and the dialog depth.
#include "app_priv.h"
#include "qs_error.h"
#include "qv_shell.h"

namespace {

// Counts the counted dialogs now running, not just whether one is up: a counted dialog opened from
// another makes it 2, and it must fall back to 1, not 0, when the inner one closes.
QSInt32 gDialogDepth;
QVFindAgainProc gFindAgain;

// Callers such as QVDocGeneralInfoCmd write changes only on answer 0, so a missing dialog leaves
// the document as it was.
constexpr QSInt16 kNoDialog = 3;

// Calls the entry, or answers 3 when the platform has none. A counted
// dialog adds to the depth while it runs, also when it raises.
template <class Proc, class... Args>
QSInt16 Run(Proc proc, bool counted, Args... args) {
  if (!proc) return kNoDialog;
  // An uncounted dialog leaves the depth alone, so QVAppIsPlatformDialogUp does not see it while
  // it runs.
  if (!counted) return proc(args...);
  gDialogDepth++;
  auto done = QSScopeExit([] { gDialogDepth--; });
  return proc(args...);
}

// Looks the table up anew at each call, so no entry is kept here. A null entry is for the user of
// the macro to handle: Run answers 3 for it, and QVDialogFindAgain has its own fallback.
#define DIALOG(field) QV_PLAT_ENTRY(QVDialogGetPlatProcs(), QVDialogProcs, field)

}  // namespace

QSInt16 QVDialogSaveFile(void *request) { return Run(DIALOG(SaveFile), false, request); }
QSInt16 QVDialogOpenFile(void *request) { return Run(DIALOG(OpenFile), false, request); }
QSInt16 QVDialogAbout(void) { return Run(DIALOG(About), true); }
QSInt16 QVDialogGeneralPrefs(void *request) { return Run(DIALOG(GeneralPrefs), true, request); }
QSInt16 QVDialogNotePrefs(void *request) { return Run(DIALOG(NotePrefs), true, request); }
QSInt16 QVDialogFullScreenPrefs(void *request) { return Run(DIALOG(FullScreenPrefs), true, request); }
QSInt16 QVDialogDocInfo(QVDoc doc, void *request) { return Run(DIALOG(DocInfo), true, doc, request); }
QSInt16 QVDialogOpenInfo(QVDoc doc, void *request) { return Run(DIALOG(OpenInfo), true, doc, request); }
QSInt16 QVDialogCreateThumbs(QVDoc doc) { return Run(DIALOG(CreateThumbs), true, doc); }
QSInt16 QVDialogArticles(QVDoc doc) { return Run(DIALOG(Articles), true, doc); }
QSInt16 QVDialogCropPages(QVDoc doc, void *request) { return Run(DIALOG(CropPages), true, doc, request); }
QSInt16 QVDialogDeletePages(QVDoc doc, void *request) { return Run(DIALOG(DeletePages), true, doc, request); }
QSInt16 QVDialogRotatePages(QVDoc doc, void *request) { return Run(DIALOG(RotatePages), true, doc, request); }
QSInt16 QVDialogExtractPages(QVDoc doc, void *request) { return Run(DIALOG(ExtractPages), true, doc, request); }
QSInt16 QVDialogInsertPages(QVDoc doc, void *request) { return Run(DIALOG(InsertPages), true, doc, request); }
QSInt16 QVDialogReplacePages(QVDoc doc, void *request) { return Run(DIALOG(ReplacePages), true, doc, request); }
QSInt16 QVDialogGoToPage(QVDoc doc, void *request) { return Run(DIALOG(GoToPage), true, doc, request); }
QSInt16 QVDialogZoomTo(QVDoc doc, void *request) { return Run(DIALOG(ZoomTo), true, doc, request); }
QSInt16 QVDialogNoteProperties(QVDoc doc, void *request) { return Run(DIALOG(NoteProperties), true, doc, request); }
QSInt16 QVDialogArticleProperties(QVDoc doc, void *request) {
  return Run(DIALOG(ArticleProperties), true, doc, request);
}
QSInt16 QVDialogFind(QVDoc doc, void *value1, void *value2) { return Run(DIALOG(Find), false, doc, value1, value2); }
QSInt16 QVDialogLinkProperties(QVDoc doc, void *request) { return Run(DIALOG(LinkProperties), false, doc, request); }
QSInt16 QVDialogBookmarkProperties(QVDoc doc, void *request) {
  return Run(DIALOG(BookmarkProperties), false, doc, request);
}
QSInt16 QVDialogFontsInfo(QVDoc doc, void *request) { return Run(DIALOG(FontsInfo), false, doc, request); }
QSInt16 QVDialogSecurityInfo(QVDoc doc, void *value1, void *value2) {
  return Run(DIALOG(SecurityInfo), false, doc, value1, value2);
}
QSInt16 QVAppDoPageSetup(void) { return Run(DIALOG(PrintSetup), false); }
QSInt16 QVDialogPrint(QVDoc doc, QSInt32 flags) { return Run(DIALOG(Print), false, doc, flags); }
QSInt16 QVDialogArticleTool(void *request) { return Run(DIALOG(ArticleTool), false, request); }
QSInt16 QVDialogAction(QVDoc doc, void *request) { return Run(DIALOG(ActionDialog), false, doc, request); }

// The platform's own entry comes first and its answer is passed on unchanged. Without one the
// registered procedure is tried, and a nonzero result from it is answered as 0.
QSInt16 QVDialogFindAgain(QVDoc doc) {
  if (auto find = DIALOG(FindAgain)) return find(doc);
  if (gFindAgain && gFindAgain(doc)) return 0;
  // Reached when neither way found anything: 2 with a platform table installed, 0 with none at
  // all.
  return QVDialogGetPlatProcs() ? 2 : 0;
}

// Keeps one procedure: a later call replaces the earlier one, and null takes it out, since
// QVDialogFindAgain tests it before calling.
void QVDialogSetFindAgainProc(QVFindAgainProc proc) { gFindAgain = proc; }

// True only for dialogs run as counted. The file, find, print and font dialogs, for example, do
// not show here even while they are open.
QSBool QVAppIsPlatformDialogUp(void) { return gDialogDepth > 0; }
