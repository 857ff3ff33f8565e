// Windows of the viewer: a creator's window handler, a platform window
// class registered by name (QVWindowClassProcs) and a root view filling
// the interior. The platform window procedure reports events through the
// dispatch operations, which call the handler (after the class's
// BeforeHandler). Rectangles are 16-bit: frames in screen coordinates,
// interiors and invalid areas window-local.
#ifndef QV_WINDOW_H
#define QV_WINDOW_H

#include "qv_types.h"

// Bit 27 of the flags: the window wants keys (always for layer 3).
#define QVWindowWantsKeyFlag 0x08000000
#define QVWindowLayerWantsKeys 3

// The creator's handler (a static record in practice). The size word is
// the record's size in bytes (60 on 32-bit Windows for a full record);
// every entry may be empty.
typedef struct QVWindowHandler {
  QSUns32 size;
  void(QSCALL *MouseDown)(QVWindow window, QSInt16 x, QSInt16 y, QSUns16 flags);  // 1
  QSBool(QSCALL *WillClose)(QVWindow window, QSBool flag);                        // 2: nonzero allows
  void(QSCALL *DidClose)(QVWindow window);                                        // 3
  void(QSCALL *DidActivate)(QVWindow window);                                     // 4
  void(QSCALL *DidBecomeKey)(QVWindow window);                                    // 5
  void(QSCALL *KeyDown)(QVWindow window, QSInt32 key, QSUns16 flags);             // 6
  void(QSCALL *DidResignKey)(QVWindow window);                                    // 7
  void(QSCALL *DidDeactivate)(QVWindow window);                                   // 8
  void(QSCALL *Draw)(QVWindow window, const QSDevRect *rect);                     // 9
  QSBool(QSCALL *WillBeResized)(QVWindow window, QSDevRect *frame);               // 10: nonzero accepts
  void(QSCALL *PerformEditCommand)(QVWindow window, QSInt32 command);             // 11
  QSBool(QSCALL *IsEditCommandEnabled)(QVWindow window, QSInt32 command);         // 12
  void *reserved13;
  void(QSCALL *DidResize)(QVWindow window, const QSDevRect *frame);  // 14
} QVWindowHandler;

#ifdef __cplusplus
extern "C" {
#endif

// Raises what creation raised after cleaning up completely.
QVWindow QVWindowCreate(QSInt32 layer, QSUns32 flags, const QVWindowHandler *handler, void *clientData,
                        const char *platClassName, void *platformThing);
QVWindow QSCALL QVWindowNew(QSInt32 layer, QSUns32 flags, const QVWindowHandler *handler, void *clientData);
QVWindow QSCALL QVWindowNewFromPlatformThing(QSInt32 layer, QSUns32 flags, const QVWindowHandler *handler,
                                             void *clientData, void *platformThing);
// Destroys the view tree first; the handler is not told.
void QSCALL QVWindowDestroy(QVWindow window);
// Asks the handler (an error there refuses); when allowed, hides the window
// and tells the handler's DidClose. Answers closed.
QSBool QSCALL QVWindowUserClose(QVWindow window, QSBool flag);

void QSCALL QVWindowMaximize(QVWindow window, QSBool maximize);
void QSCALL QVWindowShow(QVWindow window);
void QSCALL QVWindowHide(QVWindow window);
QSBool QSCALL QVWindowIsVisible(QVWindow window);
void *QSCALL QVWindowGetPlatformThing(QVWindow window);
void *QSCALL QVWindowGetOwnerData(QVWindow window);
void QSCALL QVWindowSetOwnerData(QVWindow window, void *data);
// Copies at most size - 1 characters, terminated; with no buffer answers
// the title's length.
QSInt32 QSCALL QVWindowGetTitle(QVWindow window, char *buffer, QSInt32 size);
void QSCALL QVWindowSetTitle(QVWindow window, const char *title);
void QSCALL QVWindowGetFrame(QVWindow window, QSDevRect *frame);
void QSCALL QVWindowSetFrame(QVWindow window, const QSDevRect *frame);
void QSCALL QVWindowGetInterior(QVWindow window, QSDevRect *rect);
void QSCALL QVWindowBringToFront(QVWindow window);
void QSCALL QVWindowInvalidateRect(QVWindow window, const QSDevRect *rect);
void QSCALL QVWindowDrawNow(QVWindow window);
void QSCALL QVWindowSetWantsKey(QVWindow window, QSBool wants);
QSBool QSCALL QVWindowIsKey(QVWindow window);
void QSCALL QVWindowBecomeKey(QVWindow window);
void QVWindowCenter(QVWindow window);
void *QSCALL QVWindowPlatformProc20(QVWindow window);
QSBool QSCALL QVWindowPlatformProc22(QVWindow window, void *value);
void *QSCALL QVWindowPlatformProc23(QVWindow window, void *value1, void *value2);

QSUns32 QVWindowGetFlags(QVWindow window);
QSInt32 QVWindowGetLayer(QVWindow window);
void *QVWindowGetPlatformData(QVWindow window);
const QVWindowHandler *QVWindowGetHandler(QVWindow window);
// The handler from now on (a document opened into an existing window).
void QVWindowSetHandler(QVWindow window, const QVWindowHandler *handler);
QVView QVWindowGetRootView(QVWindow window);
// Makes the root view through the platform class when there is none.
QVView QVWindowEnsureRootView(QVWindow window, const char *viewClassName, void *clientData);

// The windows in creation order; none past the end.
QVWindow QVWindowGetNth(QSInt32 index);
QSInt32 QVWindowGetCount(void);

/* ---- Dispatch from the platform ---- */
void QVWindowDispatchMouseDown(QVWindow window, QSInt16 x, QSInt16 y, QSUns16 flags);
void QVWindowDispatchDidActivate(QVWindow window);
void QVWindowDispatchDidDeactivate(QVWindow window);
void QVWindowDispatchDidBecomeKey(QVWindow window);
void QVWindowDispatchDidResignKey(QVWindow window);
void QVWindowDispatchKeyDown(QVWindow window, QSInt32 key, QSUns16 flags);
void QVWindowDispatchDraw(QVWindow window, const QSDevRect *rect);
// [1]; an error answers 1.
QSBool QVWindowDispatchWillBeResized(QVWindow window, QSDevRect *frame);
void QVWindowDispatchDidResize(QVWindow window);
void QVWindowDispatchEditCommand(QVWindow window, QSInt32 command);
QSBool QVWindowDispatchIsEditCommandEnabled(QVWindow window, QSInt32 command);  // [0]

#ifdef __cplusplus
}
#endif

#endif
