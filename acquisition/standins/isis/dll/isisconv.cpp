// The conversion drivers F_PIXIF, PIXMISIS, FROMPIXM and PIXFPACK: one
// code, built once per name; each copy acts as the driver its file name
// says. The loaded file is the driver's one instance.
#include <windows.h>

#include <cstring>

#include "isis_convert.h"

namespace {

HINSTANCE gInstance = nullptr;
IsisConvertDriver *gDriver = nullptr;

IsisConvertDriver *Driver() {
  if (gDriver) return gDriver;
  char path[MAX_PATH + 1] = "";
  const DWORD n = GetModuleFileNameA(gInstance, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  char *name = std::strrchr(path, '\\');
  name = name ? name + 1 : path;
  if (char *dot = std::strrchr(name, '.')) *dot = 0;
  const IsisConvertKind kind = IsisConvertKindOf(name);
  if (kind != IsisNotConverter) gDriver = IsisConvertNew(kind);
  return gDriver;
}

}  // namespace

extern "C" __declspec(dllexport) QSInt32 PIXCALL
    PixDriverEntry(void *, QSUns32 message, uintptr_t argument, void *result) {
  try {
    return IsisConvertEntry(Driver(), message, argument, result);
  } catch (...) {
    return PixResult(PixOutOfMemory);
  }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) gInstance = instance;
  if (reason == DLL_PROCESS_DETACH && gDriver) {
    IsisConvertFree(gDriver);
    gDriver = nullptr;
  }
  return TRUE;
}
