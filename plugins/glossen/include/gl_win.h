// What glossen32's windows share under Windows: the module their resources
// come from, and a guard that keeps errors inside a window procedure.
#ifndef GL_WIN_H
#define GL_WIN_H

#include <windows.h>

#include "gl_host.h"

// The plug-in's module, or the program's when none is set (tests).
inline HINSTANCE GLModuleHandle() { return gGLModule ? (HINSTANCE)gGLModule : GetModuleHandleA(nullptr); }

// Runs body; an error raised through the host or thrown stops there.
template <class F>
void GLSafely(F &&body) {
  try {
    if (QSPlugInCore)
      QSPlugInTry([&] { body(); });
    else
      body();
  } catch (...) {
  }
}

#endif
