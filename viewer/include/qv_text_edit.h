// The core's "QVTextEdit" and "QVExternalView" view classes.
#ifndef QV_TEXT_EDIT_H
#define QV_TEXT_EDIT_H

#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// "QVTextEdit": attributes 0 text, 1 font face (both copied), 2 size, 3
// style, 4 background and 5 text colour (addresses of QVColor values,
// copied), 6 a change procedure (QVTextEditChangeProc) and 7 its data, 10 a
// vertical scroll-bar view, 12 the most characters typing may bring in.
// Reading attribute 0 answers a copy of the text that the caller frees
// (QSMemFree), none without text. The core's view takes no typing; the
// platform's editor calls the change procedure after every change.
void QVTextEditRegisterClass(void);
typedef void(QSCALL *QVTextEditChangeProc)(QVView editor, void *clientData);
// The creation data: several lines, or one; read only.
typedef struct QVTextEditArgs {
  QSInt32 reserved;
  QSInt16 multiLine;
  QSInt16 readOnly;
} QVTextEditArgs;

// "QVExternalView": a document shown in another program's window, a tool
// bar band above (or beside) a "QVDocView". Created with the viewer
// document.
void QVExternalViewRegisterClass(void);

// The creation argument of a "QVToolBarView".
typedef struct QVToolBarViewArgs {
  QVToolBar bar;
  QVDoc doc;
  QSInt32 kind;
} QVToolBarViewArgs;

// The tool-button services the external view's extra button needs, served
// by the tool-button code; without them no extra button is made.
typedef void(QSCALL *QVToolButtonExecProc)(void *clientData);
typedef struct QVExternalButtonProcs {
  QSUns32 size;
  QVToolButton(QSCALL *New)(QSAtom name, QVBitmap icon, void *reserved1, void *reserved2);
  void(QSCALL *SetFlags)(QVToolButton button, QSUns32 flags);
  void(QSCALL *SetExecuteProc)(QVToolButton button, QVToolButtonExecProc proc, void *clientData);
  void(QSCALL *Destroy)(QVToolButton button);
} QVExternalButtonProcs;
// The record is kept, not copied; none forgets it.
void QVExternalViewSetButtonProcs(const QVExternalButtonProcs *procs);

// The tool bar's rectangle in an external view of the bounds, on the side
// given (0 top, 1 right, 2 left, 3 bottom), and the rest for the document
// view; hidden puts the tool bar at (0, 0, 0, 0).
void QVExternalViewLayout(const QVLongRect *bounds, QSInt32 side, QSBool hidden, QVLongRect *toolBar,
                          QVLongRect *docView);

#ifdef __cplusplus
}
#endif

#endif
