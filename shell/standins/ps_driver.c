/* Stand-in for the printer-driver support library: a driver "opens" when
   its file name is not empty and answers fixed capabilities. */
#include <windows.h>

static int g_open;

__declspec(dllexport) int InitDrv16(const char *driverFile) {
  g_open = driverFile && driverFile[0];
  return g_open;
}

__declspec(dllexport) long DeviceCapabilitiesEx16(const char *printer, int port, int flags, int capability,
                                                  void *output) {
  (void)printer;
  (void)port;
  (void)flags;
  (void)output;
  if (!g_open) return -1;
  switch (capability) {
    case 580: return 2;
    case 51: return 3;
    case 41: return 1;
    default: return -1;
  }
}

__declspec(dllexport) void TerminateDrv16(void) { g_open = 0; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
