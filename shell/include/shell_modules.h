// The modules the shell loads at run time, each by its full path in the
// program's folder: the language module (texts, dialogs, menus and
// pictures of the user interface), the memory manager's hook and the
// printer-driver support library.
#ifndef SHELL_MODULES_H
#define SHELL_MODULES_H

#include <cstdint>

#define SHELL_LANGUAGE_MODULE "qvlang.dll"
#define SHELL_HEAP_MODULE "qvheap.dll"
#define SHELL_PSDRIVER_MODULE "qvpsdrv.dll"

// What the printer-driver query fills (fields written only on success).
struct ShellPSDriverCaps {
  int32_t capability580;  // written only when positive
  int32_t capability51;   // 0..3, any other answer stored as 0
  int16_t capability51Is3;
  int32_t capability41;  // written only when positive
};

// Fills caps from the three answers of the driver.
void ShellFillPSDriverCaps(long answer580, long answer51, long answer41, ShellPSDriverCaps *caps);

// The heap error handler's answer for a memory manager error code.
int ShellHeapErrorAnswer(int code);

#ifdef _WIN32
#include <windows.h>

// The language module, loaded by full path; null when it is missing.
HMODULE ShellLoadLanguageModule();
// Loads the memory manager's hook, registers the process and installs the
// error handler; false when the module or an entry is missing. The
// module stays loaded.
bool ShellInstallHeapHook();
BOOL PlatIsWindows95();
// The PostScript driver capabilities of a printer (Windows 95 only).
BOOL PrintQueryPSDriverCaps(const char *printer, ShellPSDriverCaps *caps);
// The part after the registry: asks the support library about the
// driver file; FALSE when it or an entry is missing or the driver does
// not open.
BOOL ShellQueryPSDriverFile(const char *driverFile, const char *printer, ShellPSDriverCaps *caps);
#endif

#endif
