// The dialog table and the security dialog table as the shell fills them:
// the tables the program registers. Entries whose dialogs are not built yet
// stay empty: the core then answers 3 (or false for the security entries).
#include "dialogs_priv.h"
#include "print_request.h"
#include "print_win.h"
#include "shell_print.h"

namespace {

// File > Print runs the print job.
QSInt16 QSCALL Print(QVDoc doc, QSInt32) { return PrintDoCommand(doc); }

void FillDialogProcs(QVDialogProcs *procs) {
  procs->SaveFile = ShellDialogSaveFile;
  procs->OpenFile = ShellDialogOpenFile;
  procs->About = ShellDialogAbout;
  procs->About3 = ShellDialogAboutAgain;
  procs->GeneralPrefs = ShellDialogGeneralPrefs;
  procs->NotePrefs = ShellDialogNotePrefs;
  procs->FullScreenPrefs = ShellDialogFullScreenPrefs;
  procs->Find = ShellDialogFind;
  procs->DeletePages = ShellDialogDeletePages;
  procs->RotatePages = ShellDialogRotatePages;
  procs->ExtractPages = ShellDialogExtractPages;
  procs->InsertPages = ShellDialogInsertPages;
  procs->ReplacePages = ShellDialogReplacePages;
  procs->CropPages = ShellDialogCropPages;
  procs->GoToPage = ShellDialogGoToPage;
  procs->ZoomTo = ShellDialogZoomTo;
  procs->CreateThumbs = ShellDialogCreateThumbs;
  procs->DocInfo = ShellDialogDocInfo;
  procs->OpenInfo = ShellDialogOpenInfo;
  procs->FontsInfo = ShellDialogFontsInfo;
  procs->SecurityInfo = ShellDialogSecurityInfo;
  procs->NoteProperties = ShellDialogNoteProperties;
  procs->ArticleProperties = ShellDialogArticleProperties;
  procs->ArticleTool = ShellDialogArticleTool;
  procs->Articles = ShellDialogArticles;
  procs->ActionDialog = ShellDialogAction;
  procs->BookmarkProperties = ShellDialogBookmarkProperties;
  procs->LinkProperties = ShellDialogLinkProperties;
  procs->Print = Print;
  procs->PrintSetup = ShellPrintSetupCommand;
  // FindAgain stays empty: the core repeats the last search itself.
}

QVDialogProcs MakeDialogProcs() {
  QVDialogProcs procs{};
  procs.size = sizeof procs;
  FillDialogProcs(&procs);
  return procs;
}

QVSecurityDialogProcs MakeSecurityProcs() {
  QVSecurityDialogProcs procs{};
  procs.size = sizeof procs;
  procs.AskPassword = ShellAskPassword;
  procs.SecuritySettings = ShellSecuritySettings;
  procs.ChooseSecurity = ShellChooseSecurity;
  return procs;
}

}  // namespace

const QVDialogProcs gShellDialogProcs = MakeDialogProcs();
const QVSecurityDialogProcs gShellSecurityDialogProcs = MakeSecurityProcs();
