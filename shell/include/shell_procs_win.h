// The shell's modal states, dialog parents and interface font on Windows:
// what the shell's dialogs and the platform tables share.
#ifndef SHELL_PROCS_WIN_H
#define SHELL_PROCS_WIN_H

#ifndef _WIN32
#error "shell_procs_win.h is for Windows builds"
#endif

#include <windows.h>

#include "fw_win.h"
#include "qv_types.h"
#include "shell_procs.h"

// A modal state owned by that window. A document shown in another
// program's window keeps the owner on its own stack and nothing is
// disabled; otherwise the shell's stack takes it and the application's
// modeless windows are disabled. Every begin is counted (IsBusy).
void PlatBeginModalForDoc(CFwWnd *dialog, QVDoc doc);
void PlatBeginModalForDocHwnd(HWND owner, QVDoc doc);
void PlatEndModalForDoc(QVDoc doc);
// The parent of a dialog about the document (none: the application's);
// also slot 4 of the "Win" table.
extern "C" HWND QSCALL WinGetDialogParent(QVDoc doc);
// The framework's window object of the same handle (none stays none).
CFwWnd *PlatGetDialogParentWnd(QVDoc doc);
// The shell's modal-owner stack and count.
const ShellModalStack &ShellGetModalStack();

// The main window's size while full screen lasts (its size limits), and
// whether full screen is ending now (the document frames' limits wait).
SIZE ShellFullScreenSize();
bool ShellFullScreenEnding();

// The program's interface font record, made from the system's interface
// font on first use.
const QVUIFontInfo &ShellGetUIFontRecord();

#endif
