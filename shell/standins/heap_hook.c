/* Stand-in for the memory manager the start-up registers with: it keeps
   the registration and the error handler, and reports an error code to
   the handler on request (tests), answering the handler's answer. */
#include <windows.h>

typedef int(__cdecl *QvHeapErrorHandler)(int code);

static LONG g_registered;
static QvHeapErrorHandler g_handler;

__declspec(dllexport) int QvHeapRegisterTask(void) { return (int)InterlockedIncrement(&g_registered); }

__declspec(dllexport) QvHeapErrorHandler QvHeapSetErrorHandler(QvHeapErrorHandler handler) {
  QvHeapErrorHandler previous = g_handler;
  g_handler = handler;
  return previous;
}

/* -1 when no handler is installed. */
__declspec(dllexport) int QvHeapReportError(int code) { return g_handler ? g_handler(code) : -1; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
