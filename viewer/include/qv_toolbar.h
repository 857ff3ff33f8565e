// The application's tool bar: an ordered list of tool buttons mirrored to
// the platform's tool bar and to attached views that show the buttons
// inside a window.
#ifndef QV_TOOLBAR_H
#define QV_TOOLBAR_H

#include "qv_types.h"

// Tool-bar flags of a button: where it is shown.
enum {
  QVToolBarShowMain = 1,   // the platform tool bar and normal attached views
  QVToolBarShowSmall = 2,  // small attached views (QVToolBarAttrSmall answers true)
  QVToolBarShowBoth = 3
};

// The attributes of attached tool-bar views (QVToolBarAttr...) are in
// qv_view_attrs.def.
typedef struct QVToolBarViewButton {
  QSInt32 index;  // among the buttons shown in views of that kind, from 0
  QVToolButton button;
} QVToolBarViewButton;

// What the tool bar reads of and tells a button; served by the tool-button
// code. Without it every button has flags 0, no name and command 0.
typedef struct QVToolButtonProcs {
  QSUns32 size;
  QSUns32(QSCALL *GetFlags)(QVToolButton button);
  QSAtom(QSCALL *GetName)(QVToolButton button);
  QSInt32(QSCALL *GetCommand)(QVToolButton button);
  void(QSCALL *SetToolBar)(QVToolButton button, QVToolBar bar);
} QVToolButtonProcs;

typedef QSBool(QSCALL *QVToolButtonEnumProc)(QVToolButton button, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// The record is kept, not copied; none forgets it.
void QVToolBarSetButtonProcs(const QVToolButtonProcs *procs);

// One per application: made with its platform bar, shown or hidden by
// preference 3.
QVToolBar QVToolBarNew(void);
void QVToolBarDestroy(QVToolBar bar);
QVToolBar QSCALL QVAppGetToolBar(void);
// References batch changes: the states are recomputed when the last goes.
void QVToolBarAcquire(QVToolBar bar);
void QVToolBarRelease(QVToolBar bar);
QSInt32 QSCALL QVToolBarGetNumButtons(QVToolBar bar);
// The buttons shown on the main bar, in order, until the procedure answers
// false.
void QSCALL QVToolBarEnumButtons(QVToolBar bar, QVToolButtonEnumProc proc, void *clientData);
QVToolButton QSCALL QVToolBarGetButtonByName(QVToolBar bar, QSAtom name);   // [none]
QVToolButton QVToolBarFindButtonByCommand(QVToolBar bar, QSInt32 command);  // [none]
// Before or after `other`; first or last without it. Nothing when `other`
// is not in this bar.
void QSCALL QVToolBarAddButton(QVToolBar bar, QVToolButton button, QSBool before, QVToolButton other);
void QVToolBarRemoveButton(QVToolBar bar, QVToolButton button);
void QSCALL QVToolBarUpdateButtonStates(void);
void QVToolBarShow(QVToolBar bar);
void QVToolBarHide(QVToolBar bar);
QSBool QVToolBarIsVisible(QVToolBar bar);
QVPlatToolBar QVToolBarGetPlatBar(QVToolBar bar);
void QVToolBarAttachView(QVToolBar bar, QVView view);
void QVToolBarDetachView(QVToolBar bar, QVView view);
QSInt32 QVToolBarAllocateCommandId(QVToolButton button);  // [0]
void QVToolButtonFreeCommandId(QVToolButton button);

#ifdef __cplusplus
}
#endif

#endif
