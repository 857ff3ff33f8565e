// The records of procedures that built-in code and plug-ins register with
// the viewer: tools, annotation handlers, action handlers and transition
// handlers. Each begins with its size in bytes; fields are 32 bits each on
// 32-bit Windows. The registrant owns the record and keeps it alive until
// the program ends; the viewer keeps only the pointer.
#ifndef QV_HANDLERS_H
#define QV_HANDLERS_H

#include "lym_obj.h"
#include "qv_types.h"

typedef struct QVToolRec QVToolRec, *QVTool;
typedef struct QVAnnotHandlerRec QVAnnotHandlerRec, *QVAnnotHandler;
typedef struct QVTransHandlerRec QVTransHandlerRec, *QVTransHandler;
typedef struct QVActionHandlerProcsRec QVActionHandlerProcsRec, *QVActionHandlerProcs;
// The viewer's registration entry of one action type (opaque).
typedef struct QVActionHandlerRec *QVActionHandler;

// A tool: 52 bytes for the built-in tools; DoLeave is read only when the
// size is above 48. A record without GetType is ignored at registration.
struct QVToolRec {
  QSUns32 size;
  void(QSCALL *Activate)(QVTool tool, QSBool persistent);
  void(QSCALL *Deactivate)(QVTool tool);
  QSBool(QSCALL *DoClick)(QVTool tool, QVPageView pageView, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clickCount);
  QSBool(QSCALL *AdjustCursor)(QVTool tool, QVPageView pageView, QSInt32 x, QSInt32 y);
  QSBool(QSCALL *DoKeyDown)(QVTool tool, QSInt32 key, QSInt32 flags);
  QSAtom(QSCALL *GetType)(QVTool tool);
  QSBool(QSCALL *IsPersistent)(QVTool tool);
  QSInt32 cursorKind;
  QSBool(QSCALL *ComputeEnabled)(void *clientData);
  void *computeEnabledData;
  void *reserved;
  void(QSCALL *DoLeave)(QVTool tool, QVPageView pageView);
};

// An annotation handler: 72 bytes for the built-in handlers. Annotations
// are passed as their object value; device coordinates and booleans in
// 32-bit slots.
struct QVAnnotHandlerRec {
  QSUns32 size;
  QSUns32 flags;
  QSBool(QSCALL *DoClick)(QVAnnotHandler h, LymObj annot, QVPageView pageView, QSInt32 x, QSInt32 y, QSInt32 flags,
                          QSInt32 clickCount);
  QSBool(QSCALL *AdjustCursor)(QVAnnotHandler h, LymObj annot, QVPageView pageView, QSInt32 x, QSInt32 y);
  QSBool(QSCALL *PtInAnnotViewBBox)(QVAnnotHandler h, QVPageView pageView, LymObj annot, QSInt32 x, QSInt32 y);
  void(QSCALL *GetAnnotViewBBox)(QVAnnotHandler h, QVPageView pageView, LymObj annot, QSDevRect *rect);
  void(QSCALL *NotifyAnnotRemovedFromSelection)(QVAnnotHandler h, LymObj annot, QVPageView pageView);
  void(QSCALL *NotifyAnnotAddedToSelection)(QVAnnotHandler h, LymObj annot, QVPageView pageView);
  void(QSCALL *DrawAnnot)(QVAnnotHandler h, LymObj annot, QVPageView pageView);
  void *reserved36;
  QSAtom(QSCALL *GetType)(QVAnnotHandler h);
  void(QSCALL *Destroy)(QVAnnotHandler h);
  QSInt16(QSCALL *DoProperties)(QVAnnotHandler h, LymObj annot, QVDoc doc);
  QSBool(QSCALL *DoKeyDown)(QVAnnotHandler h, LymObj annot, QSInt32 key, QSInt32 flags);
  QSFixed(QSCALL *GetLayer)(QVAnnotHandler h, LymObj annot);
  void(QSCALL *CursorEnter)(QVAnnotHandler h, LymObj annot, QVPageView pageView);
  void(QSCALL *CursorExit)(QVAnnotHandler h, LymObj annot, QVPageView pageView);
  void *reserved68;
};

#ifdef __cplusplus
extern "C" {
#endif

// The handler's entry called with the arguments as given, when the record
// has it (set, and covered by the record's size); the properties call
// answers the entry's result, 0 without one. Errors pass through.
void QVAnnotHandlerNotifyRemovedFromSelection(QVAnnotHandler h, LymObj annot, QVPageView pageView);
void QVAnnotHandlerNotifyAddedToSelection(QVAnnotHandler h, LymObj annot, QVPageView pageView);
QSInt16 QVAnnotHandlerDoProperties(QVAnnotHandler h, LymObj annot, QVDoc doc);

#ifdef __cplusplus
}
#endif

// An action handler's procedures: a size word (32) and seven procedures,
// each optional. Client data is the value given at registration.
typedef QSInt32(QSCALL *QVActionTextProc)(void *clientData, LymObj action, char *buffer, QSInt32 size, QVDoc doc);
struct QVActionHandlerProcsRec {
  QSUns32 size;
  void(QSCALL *Perform)(void *clientData, LymObj action, QVDoc doc);
  void(QSCALL *DoProperties)(void *clientData, LymObj action, QVDoc doc);
  void(QSCALL *NewAction)(void *clientData, LymObj action, QVDoc doc);
  QVActionTextProc GetButtonText;
  QVActionTextProc GetInstructions;
  QVActionTextProc GetSummary;
  QVActionTextProc GetDetails;
};

// A transition handler: 48 bytes for the built-in records.
struct QVTransHandlerRec {
  QSUns32 size;
  QSAtom(QSCALL *GetType)(QVTransHandler h);
  void(QSCALL *Perform)(QVTransHandler h, LymObj transition, void *source, void *destination, QSFixed duration);
  QSInt32(QSCALL *GetOptionText)(QVTransHandler h, LymObj transition, char *buffer, QSInt32 size);
  QSInt32(QSCALL *GetOptionName)(QVTransHandler h, QSInt32 index, char *buffer, QSInt32 size);
  void(QSCALL *InitTrans)(QVTransHandler h, LymObj transition);
  void(QSCALL *SetOption)(QVTransHandler h, const char *option, LymObj transition);
  void *reserved[5];
};

#endif
