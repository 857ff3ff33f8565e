// The records the platform's note and article-list dialogs show and
// change (the action and link records are the viewer's), and the
// procedures of the action and link handling the action and link dialogs
// call back (registered by the layer that owns them; while none are
// registered the dialogs keep the record's action and only end the edit).
#ifndef QV_EDIT_RECORDS_H
#define QV_EDIT_RECORDS_H

#include "lym_obj.h"
#include "qv_link_records.h"
#include "qv_types.h"

// The note properties dialog's record (dialog table slot 19).
typedef struct QVNotePropsRec {
  char date[50];    // shown only
  char author[34];  // the label, at most 31 characters from the dialog
  QVColor color;
  LymObj annot;
  const char *caption;  // the window title, or none
  QSInt16 readOnly;
} QVNotePropsRec;

// The list chooser's request (dialog table slot 30). The enumerator fills
// the list by calling add with each text and the list; add answers whether
// to go on.
typedef QSBool(QSCALL *QVListAddProc)(const char *text, void *list);
typedef void(QSCALL *QVListEnumProc)(void *clientData, QVListAddProc add, void *list);
typedef struct QVListRequest {
  const char *title;
  const char *prompt;  // two further texts the platform may show
  const char *note;
  QSInt16 fillMode;  // 1: filled by the enumerator
  QVListEnumProc enumerate;
  void *clientData;
  char *chosen;  // in: preselected or none; out: a new copy (QSMemAlloc), the old one freed
} QVListRequest;

// The action and link handling behind the dialogs. Texts answered are new
// copies (QSMemAlloc) the dialog frees; any entry may be empty.
typedef struct QVEditDialogProcs {
  QSUns32 size;
  // The text of the request's type: no action, go to a view, a handler's
  // name, or unknown.
  char *(QSCALL *GetTypeText)(QVActionRequest *request);
  // The device-independent path of a remote go-to's file, or none.
  char *(QSCALL *GetFileText)(QVActionRequest *request);
  // Makes the request's action fit the chosen type; may answer a new
  // magnification text.
  char *(QSCALL *SetType)(QVActionRequest *request, const char *previous, const char *chosen, const char *file,
                          const char *magnification);
  void(QSCALL *DoProperties)(QVActionRequest *request);
  char *(QSCALL *ZoomChoiceOfAction)(QVActionRequest *request);
  char *(QSCALL *ZoomChoiceOfView)(const char *current);
  char *(QSCALL *ZoomChoiceDescription)(const char *magnification);
  void(QSCALL *ApplyZoomChoice)(const char *magnification);
  void(QSCALL *SetDestFromZoomChoice)(QVActionRequest *request, const char *magnification);
  // The document's path relative to the base document's, or none.
  char *(QSCALL *RelativeDocName)(QVDoc base, QVDoc doc);
  // Nonzero when the link may be accepted.
  QSInt16(QSCALL *CheckLink)(QVLinkProps *link);
  // End the modeless edits (accepted 1 applies); they forget the edit
  // window and free the record.
  QSInt16(QSCALL *EndLinkEdit)(QVDoc doc, QVLinkProps *link, QSInt16 accepted);
  void(QSCALL *EndBookmarkEdit)(QVDoc doc, QVActionRequest *request, QSInt16 accepted);
} QVEditDialogProcs;

#ifdef __cplusplus
extern "C" {
#endif

// The record is used in place (none withdraws it).
void QVAppSetEditDialogProcs(const QVEditDialogProcs *procs);
const QVEditDialogProcs *QVAppGetEditDialogProcs(void);

#ifdef __cplusplus
}
#endif

#endif
