// The slot procedures of the shell's dialogs, gathered into the tables by
// dialog_table.cpp.
#ifndef SHELL_DIALOGS_PRIV_H
#define SHELL_DIALOGS_PRIV_H

#include <cstddef>
#include <initializer_list>
#include <string>

#include "shell_dialogs.h"

QSInt16 QSCALL ShellDialogSaveFile(void *request);
QSInt16 QSCALL ShellDialogOpenFile(void *request);
QSInt16 QSCALL ShellDialogFind(QVDoc doc, void *, void *);
QSInt16 QSCALL ShellDialogGeneralPrefs(void *request);
QSInt16 QSCALL ShellDialogNotePrefs(void *request);
QSInt16 QSCALL ShellDialogFullScreenPrefs(void *request);
QSInt16 QSCALL ShellDialogDeletePages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogRotatePages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogExtractPages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogInsertPages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogReplacePages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogCropPages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogGoToPage(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogZoomTo(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogCreateThumbs(QVDoc doc);
QSInt16 QSCALL ShellDialogDocInfo(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogOpenInfo(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogFontsInfo(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogSecurityInfo(QVDoc doc, void *perms, void *handlerName);
QSInt16 QSCALL ShellDialogNoteProperties(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogArticleProperties(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogArticleTool(void *request);
QSInt16 QSCALL ShellDialogAction(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogBookmarkProperties(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogLinkProperties(QVDoc doc, void *request);

QSBool QSCALL ShellAskPassword(PDDoc doc, QSInt16 kind, char *password, QSInt32 size);
QSBool QSCALL ShellSecuritySettings(PDDoc doc, void *securityData);
QSBool QSCALL ShellChooseSecurity(QSInt16 *handler);

// A colour combo box of the nine colours: a name sets that colour at once,
// the last entry opens the colour chooser owned by owner.
void ShellColourChosen(HWND owner, HWND combo, QVColor *colour);

// The application's parent for dialogs about no document.
HWND ShellDialogParentForNoDoc();

// The core's user-interface string of that number (at most 255 bytes).
std::string ShellUIText(QSInt32 number);
// The application's user-interface font on the controls, on systems
// without a double-byte character set.
void ShellUseUIFont(HWND dialog, std::initializer_list<int> ids);
// Copies text into a buffer of size bytes, terminated.
void ShellCopyText(char *buffer, size_t size, const std::string &text);

#endif
