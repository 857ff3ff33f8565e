// How glossen32 reaches the host and pagecraft32: "Core" (QSPlugInCore),
// the host tables its handshake looks up and the content-editing tables its
// import takes, each through its slots, never by a direct call:
//   GL_MODEL(PDPageGetRotate)(page);
//   GL_READ(PDETextGetNumRuns)(text);
//   GL_WRITE(PDEContentAddElem)(content, index, element);
//   GL_SUPPORT(MemAlloc, QSMemAlloc)(size);
#ifndef GL_HOST_H
#define GL_HOST_H

#include "lym_doc.h"
#include "lym_obj.h"
#include "lym_slots.h"
#include "pagecraft.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_model_slots.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pde_clip.h"
#include "pde_content.h"
#include "pde_element.h"
#include "pde_gstate.h"
#include "pde_marked.h"
#include "pde_object.h"
#include "pde_path.h"
#include "pde_text.h"
#include "qs_fixed.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qs_plugin.h"
#include "qv_app.h"
#include "qv_pageview_track.h"
#include "qv_selection.h"
#include "qv_sys.h"
#include "qv_viewer_slots.h"

// Null until the handshake (host tables) or the import (the others).
extern HFT gGLSupport;
extern HFT gGLLym;
extern HFT gGLModel;
extern HFT gGLView;
extern HFT gGLWin;
extern HFT gGLRead;
extern HFT gGLWrite;
extern HFT gGLSysFont;
extern QSUns32 gGLSupportVersion;
extern QSUns32 gGLLymVersion;
extern QSUns32 gGLModelVersion;
extern QSUns32 gGLViewVersion;
extern QSUns32 gGLWinVersion;

template <class F>
inline F GLSlot(HFT table, QSInt32 sel) {
  return reinterpret_cast<F>(table[sel]);
}

#define GL_LYM(proc) GLSlot<decltype(&proc)>(gGLLym, proc##SEL)
#define GL_MODEL(proc) GLSlot<decltype(&proc)>(gGLModel, proc##SEL)
#define GL_VIEW(proc) GLSlot<decltype(&proc)>(gGLView, proc##SEL)
#define GL_READ(proc) GLSlot<decltype(&proc)>(gGLRead, proc##SEL)
#define GL_WRITE(proc) GLSlot<decltype(&proc)>(gGLWrite, proc##SEL)
#define GL_SUPPORT(sel, proc) GLSlot<decltype(&proc)>(gGLSupport, QSSupport##sel##Sel)
// Viewer slots whose headers reach into the platform layer, by type.
#define GL_VIEW_AS(proc, type) GLSlot<type>(gGLView, proc##SEL)
using GLQVAlertProc = QSInt16(QSCALL *)(QSInt16 icon, const char *message, const char *button1, const char *button2,
                                        const char *button3, QSBool beep);
using GLQVDocGetPDDocProc = PDDoc(QSCALL *)(QVDoc doc);
using GLQVDocGetPageViewProc = QVPageView(QSCALL *)(QVDoc doc);
using GLQVPageViewGetPageProc = PDPage(QSCALL *)(QVPageView view);
using GLQVPageViewDrawNowProc = void(QSCALL *)(QVPageView view);
using GLQVPageViewRectToDeviceProc = void(QSCALL *)(QVPageView view, const QSFixedRect *rect, QSDevRect *out);
#define GL_CORE(sel, type) GLSlot<type>(QSPlugInCore, QSCore##sel##Sel)

// The extension the host made of this plug-in.
extern QSExtension gGLSelf;
extern void *gGLMainWindow;
extern void *gGLModule;

// The callable the host keeps for a procedure of this plug-in.
void *GLCallable(void *procedure);
QSAtom GLAtom(const char *text);

// Memory through "QuilSupport": GLAlloc answers null when there is none.
void *GLAlloc(QSUns32 size);
void GLFree(void *block);

#endif
