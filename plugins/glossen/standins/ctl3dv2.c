/* A stand-in of the optional 3-D controls library: the four procedures
   the plug-ins call. A dialog it subclasses is marked with the window
   property "Ctl3dSubclassed". Built with GL_CTL3D_PARTIAL it lacks
   Ctl3dSubclassCtl, as a library the plug-ins must refuse. */
#include <windows.h>

__declspec(dllexport) BOOL WINAPI Ctl3dRegister(HINSTANCE module) { return module != NULL; }

__declspec(dllexport) BOOL WINAPI Ctl3dUnregister(HINSTANCE module) { return module != NULL; }

__declspec(dllexport) BOOL WINAPI Ctl3dSubclassDlgEx(HWND dialog, DWORD flags) {
  return flags && SetPropA(dialog, "Ctl3dSubclassed", (HANDLE)1);
}

#ifndef GL_CTL3D_PARTIAL
__declspec(dllexport) BOOL WINAPI Ctl3dSubclassCtl(HWND control) { return control != NULL; }
#endif
