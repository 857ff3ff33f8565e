// The page-view and document slots the text tool and its selection server
// call, by type: their headers reach into the platform layer.
#ifndef GL_TOOL_VIEW_H
#define GL_TOOL_VIEW_H

#include "gl_host.h"
#include "qv_idle.h"
#include "qv_menu.h"
#include "qv_window.h"

using GLPageViewDrawProc = void(QSCALL *)(QVPageView pageView, QSDevRect *rect, void *clientData);

// Token pasting needs only the selector constant, not the procedure's declaration, so the type is
// written by hand and nothing checks it: arguments, result and QSCALL must match the slot. gGLView
// is read at each use and is null until the handshake.
#define GL_PV(proc, ...) GLSlot<__VA_ARGS__>(gGLView, proc##SEL)
// Expands to the procedure pointer itself; the arguments follow, as in GL_PV_GETQVDOC(pageView).
#define GL_PV_GETQVDOC GL_PV(QVPageViewGetQVDoc, QVDoc(QSCALL *)(QVPageView))
#define GL_PV_GETPAGENUM GL_PV(QVPageViewGetPageNum, QSInt32(QSCALL *)(QVPageView))
#define GL_PV_SETPAGENUM GL_PV(QVPageViewSetPageNum, QSInt32(QSCALL *)(QVPageView, QSInt32))
#define GL_PV_ISPAGEVISIBLE GL_PV(QVPageViewIsPageVisible, QSBool(QSCALL *)(QVPageView, QSInt32))
#define GL_PV_INVALIDATE GL_PV(QVPageViewInvalidateRect, void(QSCALL *)(QVPageView, const QSDevRect *))
#define GL_PV_REGISTERDRAW GL_PV(QVPageViewRegisterDrawProc, void(QSCALL *)(GLPageViewDrawProc, void *))
// Takes no client data, unlike the registration, so the procedure alone names what to remove.
#define GL_PV_UNREGISTERDRAW GL_PV(QVPageViewUnregisterDrawProc, void(QSCALL *)(GLPageViewDrawProc))
#define GL_PV_BEGINOP GL_PV(QVPageViewBeginOperation, void(QSCALL *)(QVPageView))
#define GL_PV_ENDOP GL_PV(QVPageViewEndOperation, void(QSCALL *)(QVPageView))
#define GL_PV_GOTO GL_PV(QVPageViewGoTo, void(QSCALL *)(QVPageView, QSInt32))
// Both coordinates are QSInt16, so a wider value is narrowed at the call.
#define GL_PV_SCROLLTO GL_PV(QVPageViewScrollTo, void(QSCALL *)(QVPageView, QSInt16, QSInt16))
#define GL_PV_APERTURE GL_PV(QVPageViewGetAperture, void(QSCALL *)(QVPageView, QSDevRect *))
#define GL_PV_DEVRECTTOPAGE \
  GL_PV(QVPageViewDeviceRectToPage, void(QSCALL *)(QVPageView, const QSDevRect *, QSFixedRect *))
#define GL_PV_DEVPOINTTOPAGE \
  GL_PV(QVPageViewDevicePointToPage, void(QSCALL *)(QVPageView, QSInt16, QSInt16, QSFixedPoint *))
// Takes a document, yet its slot is in the same gGLView table.
#define GL_DOC_GETWINDOW GL_PV(QVDocGetWindow, QVWindow(QSCALL *)(QVDoc))
#define GL_DOC_ISEXTERNAL GL_PV(QVDocIsExternal, QSBool(QSCALL *)(QVDoc))

#endif
