// The tables glossen32 takes from the host and from pagecraft32.
#include "gl_host.h"
#include "qs_plugin_entry.h"

// Holds the function tables, their versions and the handles that the plug-in calls through, all
// null or zero until they are set. GLAlloc and GLFree need gGLSupport, and GLCallable ties each
// procedure to gGLSelf, so these must be set first.
HFT gGLSupport = nullptr;
HFT gGLLym = nullptr;
HFT gGLModel = nullptr;
HFT gGLView = nullptr;
HFT gGLWin = nullptr;
HFT gGLRead = nullptr;
HFT gGLWrite = nullptr;
HFT gGLSysFont = nullptr;
QSUns32 gGLSupportVersion = 0;
QSUns32 gGLLymVersion = 0;
QSUns32 gGLModelVersion = 0;
QSUns32 gGLViewVersion = 0;
QSUns32 gGLWinVersion = 0;

QSExtension gGLSelf = nullptr;
void *gGLMainWindow = nullptr;
void *gGLModule = nullptr;

void *GLCallable(void *procedure) { return QSPlugInCallable(gGLSelf, procedure); }

QSAtom GLAtom(const char *text) { return GL_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }

void *GLAlloc(QSUns32 size) { return GL_SUPPORT(MemAlloc, QSMemAlloc)(size); }

// Null is accepted, so a buffer that was never made can be passed.
void GLFree(void *block) {
  if (block) GL_SUPPORT(MemFree, QSMemFree)(block);
}
