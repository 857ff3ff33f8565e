// Selection servers and the selection of a viewer document: one server per
// selection type, registered by name atom; a document holds at most one
// selection (a type, its server and its data) at a time.
#ifndef QV_SELECTION_H
#define QV_SELECTION_H

#include "qs_atom.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void(QSCALL *QVSelectionEnumProc)(QVDoc doc, void *clientData, void *item);

// Entries in record order; any may be empty. The document's selection data
// is what GettingSelection answers.
typedef struct QVSelectionServerRec {
  QSUns32 size;
  QSAtom(QSCALL *GetType)(void);
  void *(QSCALL *GettingSelection)(QVDoc doc, void *item, QSBool highlight);
  QSInt32(QSCALL *AddToSelection)(QVDoc doc, void *data, void *item, QSBool highlight);
  void(QSCALL *LosingSelection)(QVDoc doc, void *data, QSBool highlight);
  QSInt32(QSCALL *RemoveFromSelection)(QVDoc doc, void *data, void *item);
  QSBool(QSCALL *CanSelectAll)(QVDoc doc);
  void(QSCALL *SelectAll)(QVDoc doc);
  QSBool(QSCALL *CanShowProperties)(QVDoc doc);
  void(QSCALL *ShowProperties)(QVDoc doc);
  QSBool(QSCALL *CanDelete)(QVDoc doc);
  QSBool(QSCALL *Delete)(QVDoc doc);
  QSBool(QSCALL *CanCopy)(QVDoc doc);
  void(QSCALL *Copy)(QVDoc doc);
  void(QSCALL *EnumSelection)(QVDoc doc, QVSelectionEnumProc proc, void *clientData);
} QVSelectionServerRec;

// A later server of a type replaces the earlier one; the record is kept,
// not copied. A record too small for GetType, or without it, is refused.
void QVDocRegisterSelectionServer(QVSelectionServer server);
QVSelectionServer QVDocGetSelectionServerByType(QSAtom type);  // [none]

// False when no server has the type. Otherwise the old selection is given
// up (its server's LosingSelection) and the new one stored and announced.
QSBool QVDocSetSelection(QVDoc doc, QSAtom type, void *item, QSBool highlight);
// Adds to (removes from) a selection of that type: the server's answer (the
// count of items), 0 when the document's selection is of another type.
QSInt32 QVDocAddToSelection(QVDoc doc, QSAtom type, void *item, QSBool highlight);
QSInt32 QVDocRemoveFromSelection(QVDoc doc, QSAtom type, void *item);
// True; the old server's LosingSelection runs after the selection is reset.
QSBool QVDocClearSelection(QVDoc doc, QSBool highlight);
QSAtom QVDocGetSelectionType(QVDoc doc);  // -1 when none
void *QVDocGetSelection(QVDoc doc);
void *QVDocGetSelectionIfType(QVDoc doc, QSAtom type);
QVSelectionServer QVDocGetSelectionServer(QVDoc doc);  // [none]
// The server's SelectAll of that type.
void QVDocSelectAllOfType(QVDoc doc, QSAtom type);
QSBool QVDocCanDeleteSelection(QVDoc doc);
// The server's Delete; false when refused or without a selection.
QSBool QVDocDeleteSelection(QVDoc doc);
void QVDocEnumSelection(QVDoc doc, QVSelectionEnumProc proc, void *clientData);
// A closing document forgets its selection (given up without highlight).
void QVDocForgetSelection(QVDoc doc);
// Every server forgotten (tests and shut-down).
void QVSelectionServersReset(void);

#ifdef __cplusplus
}
#endif

#endif
