// The built-in action handlers (GoTo, GoToR, Launch, Thread, Hide, Named),
// the guarded calls of a handler's optional procedures, the action
// requests handed to the action and link dialogs, and the routines the
// handlers share with the shell's launch procedure.
#ifndef QV_ACTION_HANDLERS_H
#define QV_ACTION_HANDLERS_H

#include "qs_filesys.h"
#include "qv_handlers.h"
#include "qv_link_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registers the six built-in handlers in that order (start-up).
void QVRegisterBuiltInActionHandlers(void);
// Goes to the destination (a named one resolved through the document) in
// the document's page view, keeping its zoom where the destination gives
// none; the page view reports its own errors. "QuilView" slot 239.
void QSCALL QVDocPerformGoToDest(QVDoc doc, LymObj dest);

// The entry's procedures record has NewAction.
QSBool QVActionHandlerIsUserChoosable(QVActionHandler handler);
// The procedure's result, each under its own frame; 0 without the
// procedure or when it raised.
QSInt32 QVActionHandlerGetButtonText(QVActionHandler handler, LymObj action, char *buffer, QSInt32 size, QVDoc doc);
QSInt32 QVActionHandlerGetInstructions(QVActionHandler handler, LymObj action, char *buffer, QSInt32 size, QVDoc doc);
QSInt32 QVActionHandlerGetSummary(QVActionHandler handler, LymObj action, char *buffer, QSInt32 size, QVDoc doc);
QSInt32 QVActionHandlerGetDetails(QVActionHandler handler, LymObj action, char *buffer, QSInt32 size, QVDoc doc);

// A request for the action (zeroed and filled; a new one when none is
// given, freed again when filling it fails); frees it and every request
// chained behind it.
QVActionRequest *QVActionRequestNew(QVDoc doc, LymObj action, QVActionRequest *request);
void QVActionRequestFreeChain(QVActionRequest *request);
// Runs the platform action dialog on the action; true when the user
// accepted a change, the action then replaced by the edited one (or the
// null object when that is not a valid action).
QSBool QVDocDoActionDialog(QVDoc doc, LymObj *action, void *reserved);

// The action's F: true when it is a valid file specification; its text in
// the buffer (terminated within the size), its path (released by the
// caller through the file system) and file system. Errors are reported
// for the document (context 13) and give false.
QSBool QVActionGetFileSpec(QVDoc doc, LymObj action, char *buffer, QSInt32 size, QSPathName *path, QSFileSys *fileSys);
// The Win dictionary's F, D, O ("open" when missing) and P, each buffer
// emptied first and filled truncated; false without Win or on a wrong
// type (reported, context 13).
QSBool QVLaunchActionGetWinParams(QVDoc doc, LymObj action, char *file, QSInt32 fileSize, char *dir, QSInt32 dirSize,
                                  char *op, QSInt32 opSize, char *params, QSInt32 paramsSize);
// Shortens the text in place to at most maxLength characters: the head
// from the start offset, "...", the separator and the last component
// (its end only when that is still too long). Widths under 8 leave the
// text as it is.
void QVAbbreviatePath(char *text, QSInt32 maxLength, char separator, QSInt32 start);

#ifdef __cplusplus
}
#endif

#endif
