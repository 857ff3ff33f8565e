// Selection servers and the selection of a viewer document: one server per
// selection type, registered by name atom; a document holds at most one
// selection (a type, its server and its data) at a time. The edit commands
// (close, undo, cut, copy, paste, clear, select all) act on that selection
// or on the document's command-target view.
#ifndef QV_SELECTION_H
#define QV_SELECTION_H

#include "qs_atom.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void(QSCALL *QVSelectionEnumProc)(QVDoc doc, void *clientData, void *item);

// Entries in record order; any but GetType may be empty. data is the
// document's current selection data, whose meaning and lifetime belong to
// the server. A test whose entry is empty answers true when its action
// entry is set; an empty action makes the action unavailable.
typedef struct QVSelectionServerRec {
  QSUns32 size;
  QSAtom(QSCALL *GetType)(void);
  void(QSCALL *GettingSelection)(QVDoc doc, void *data, QSBool highlight);
  void *(QSCALL *AddToSelection)(QVDoc doc, void *data, void *item, QSBool highlight);  // the new data
  void(QSCALL *LosingSelection)(QVDoc doc, void *data, QSBool highlight);
  void *(QSCALL *RemoveFromSelection)(QVDoc doc, void *data, void *item, QSBool highlight);  // the new data
  QSBool(QSCALL *CanSelectAll)(QVDoc doc, void *data);
  void(QSCALL *SelectAll)(QVDoc doc, void *data);
  QSBool(QSCALL *CanProperties)(QVDoc doc, void *data);
  void(QSCALL *Properties)(QVDoc doc, void *data);
  QSBool(QSCALL *CanDelete)(QVDoc doc, void *data);
  QSBool(QSCALL *Delete)(QVDoc doc, void *data);  // true when the selection is gone
  QSBool(QSCALL *CanCopy)(QVDoc doc, void *data);
  QSBool(QSCALL *Copy)(QVDoc doc, void *data);  // true when something was copied
  void(QSCALL *EnumSelection)(QVDoc doc, void *data, QVSelectionEnumProc proc, void *clientData);
  void(QSCALL *ShowSelection)(QVDoc doc, void *data);
  QSBool(QSCALL *CanCut)(QVDoc doc, void *data);
  QSBool(QSCALL *Cut)(QVDoc doc, void *data);  // true when the selection is gone
  QSBool(QSCALL *CanPaste)(QVDoc doc);
  void(QSCALL *Paste)(QVDoc doc);
  QSBool(QSCALL *KeyDown)(QVDoc doc, void *data, QSInt32 key, QSInt32 flags);  // true when used
  void(QSCALL *HighlightSelection)(QVDoc doc, void *data);
} QVSelectionServerRec;

// The edit commands by number.
enum {
  QVEditClose = 523,
  QVEditUndo = 541,
  QVEditCut = 543,
  QVEditCopy = 544,
  QVEditPaste = 545,
  QVEditClear = 546,
  QVEditSelectAll = 547
};

// Raises 0x40000003 for a null record, one whose size does not cover every
// entry or exceeds 65535, or one without GetType. A later server of a type
// takes the earlier one's place; the record is kept, not copied.
void QSCALL QVDocRegisterSelectionServer(QVSelectionServer server);
QVSelectionServer QSCALL QVDocGetSelectionServerByType(QSAtom type);  // [none]

// False (nothing changed, nothing sent) when no server has the type.
// Otherwise: notification 9 for an old selection, the old server's
// LosingSelection with highlight 1, the new server's GettingSelection with
// the caller's flag, notification 10.
QSBool QSCALL QVDocSetSelection(QVDoc doc, QSAtom type, void *data, QSBool highlight);
// True; notification 9 and LosingSelection with the caller's flag.
QSBool QSCALL QVDocClearSelection(QVDoc doc, QSBool highlight);
// Only for a selection of that type whose server has the entry: its
// answer becomes the data and notification 52 is sent; otherwise false.
QSBool QVDocAddToSelection(QVDoc doc, QSAtom type, void *item, QSBool highlight);
QSBool QVDocRemoveFromSelection(QVDoc doc, QSAtom type, void *item, QSBool highlight);
QSAtom QSCALL QVDocGetSelectionType(QVDoc doc);  // -1 when none
void *QSCALL QVDocGetSelection(QVDoc doc);
void *QVDocGetSelectionIfType(QVDoc doc, QSAtom type);
QVSelectionServer QVDocGetSelectionServer(QVDoc doc);  // [none]
// The server of the selection; without one the "Bitmap" server while the
// "SelectGraphics" tool is active, else the "Text" server; [none].
QVSelectionServer QVDocGetDefaultSelectionServer(QVDoc doc);
QSBool QVSelectionServerCanPaste(QVSelectionServer server, QVDoc doc);

void QSCALL QVDocShowSelection(QVDoc doc);
void QVDocRunHighlightSelection(QVDoc doc);
// The server's KeyDown; false without one.
QSBool QVDocSelectionKeyDown(QVDoc doc, QSInt32 key, QSInt32 flags);
QSBool QVDocCanDoSelectionProperties(QVDoc doc);
void QSCALL QVDocDoSelectionProperties(QVDoc doc);
// The server's EnumSelection; a server without it gives its data as one
// item; nothing without a selection.
void QSCALL QVDocEnumSelection(QVDoc doc, QVSelectionEnumProc proc, void *clientData);

// The edit commands. Copy and Cut run inside a clipboard transaction;
// errors of the server's Copy or Cut end it as failed and are raised again.
QSBool QVDocCanCopySelection(QVDoc doc);
void QSCALL QVDocCopySelection(QVDoc doc);
QSBool QVDocCanCutSelection(QVDoc doc);
void QVDocCutSelection(QVDoc doc);
QSBool QVDocCanDeleteSelection(QVDoc doc);
// The Clear command: true when the selection is gone (the server has
// disposed of it; no notification, no LosingSelection).
QSBool QSCALL QVDocDeleteSelection(QVDoc doc);
QSBool QVDocCanSelectAll(QVDoc doc);
void QVDocSelectAll(QVDoc doc);
QSBool QVDocCanPaste(QVDoc doc);
void QVDocPaste(QVDoc doc);
// By number; an unknown number does nothing and is disabled.
void QVDocDoEditCommand(QVDoc doc, QSInt32 command);
QSBool QVDocIsEditCommandEnabled(QVDoc doc, QSInt32 command);

// While set, the edit commands go to the view's attributes (undo 13, cut
// 14, copy 15, paste 16, clear 17, select all 11) instead of the selection.
void QVDocSetCommandTargetView(QVDoc doc, QVView view);
QVView QVDocGetCommandTargetView(QVDoc doc);
// Whether annotations, links, bookmarks and notes may be changed.
QSBool QVDocIsEditable(QVDoc doc);

// A closing document forgets its selection (given up without highlight).
void QVDocForgetSelection(QVDoc doc);
// Every server and selection forgotten (tests and shut-down).
void QVSelectionServersReset(void);

#ifdef __cplusplus
}
#endif

#endif
