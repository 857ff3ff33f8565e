// The modules the shell loads by full path: the language module, the heap hook, the driver support.
#include "shell_modules.h"

#include <string>

#include "fw_win.h"

namespace {

// A plain function with the __cdecl convention, because the heap module calls it through a pointer
// of exactly that type.
int __cdecl HeapErrorHandler(int code) { return ShellHeapErrorAnswer(code); }

// Reads a text value and always ends it with a zero on success. On false the buffer must not be
// used: the key or value is missing, is not text, or does not fit.
bool ReadRegistryText(HKEY root, const std::string &path, const char *value, char *out, DWORD size) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // One byte is held back for the zero, so a 129-byte buffer takes 128 bytes of data.
  DWORD got = size - 1;
  LONG rc = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE *>(out), &got);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  out[got < size ? got : size - 1] = 0;
  return true;
}

}  // namespace

HMODULE ShellLoadLanguageModule() { return FwLoadModuleBeside(SHELL_LANGUAGE_MODULE); }

bool ShellInstallHeapHook() {
  // On success the module stays loaded, since it keeps a pointer to the handler and must be there
  // to call it.
  HMODULE module = FwLoadModuleBeside(SHELL_HEAP_MODULE);
  if (!module) return false;
  using Register = int (*)();
  using Handler = int(__cdecl *)(int);
  using SetHandler = Handler (*)(Handler);
  auto reg = reinterpret_cast<Register>(reinterpret_cast<void *>(GetProcAddress(module, "QvHeapRegisterTask")));
  auto set = reinterpret_cast<SetHandler>(reinterpret_cast<void *>(GetProcAddress(module, "QvHeapSetErrorHandler")));
  if (!reg || !set) {
    // Both functions are needed; with either missing, nothing is installed and the module is let
    // go.
    FreeLibrary(module);
    return false;
  }
  reg();
  set(&HeapErrorHandler);
  return true;
}

BOOL PlatIsWindows95() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return FALSE;
  // This platform value covers the whole Windows 95 family, not the NT line.
  return info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

// Loads the driver support for this one question. The caps are filled in only when all three
// functions exist and the start succeeds.
BOOL ShellQueryPSDriverFile(const char *driverFile, const char *printer, ShellPSDriverCaps *caps) {
  HMODULE module = FwLoadModuleBeside(SHELL_PSDRIVER_MODULE);
  if (!module) return FALSE;
  using Init = int (*)(const char *);
  using Caps = long (*)(const char *, int, int, int, void *);
  using Term = void (*)();
  auto init = reinterpret_cast<Init>(reinterpret_cast<void *>(GetProcAddress(module, "InitDrv16")));
  auto query = reinterpret_cast<Caps>(reinterpret_cast<void *>(GetProcAddress(module, "DeviceCapabilitiesEx16")));
  auto term = reinterpret_cast<Term>(reinterpret_cast<void *>(GetProcAddress(module, "TerminateDrv16")));
  BOOL ok = FALSE;
  // A non-zero answer means started; from here on term has to run before the module is freed.
  if (init && query && term && init(driverFile) != 0) {
    long a580 = query(printer, 0, 2, 580, nullptr);
    long a51 = query(printer, 0, 2, 51, nullptr);
    long a41 = query(printer, 0, 2, 41, nullptr);
    ShellFillPSDriverCaps(a580, a51, a41, caps);
    term();
    ok = TRUE;
  }
  FreeLibrary(module);
  return ok;
}

// Goes from printer name to driver name to driver file through two registry reads, the second key
// being built from the first answer. Any miss, a null argument or another Windows family gives
// FALSE.
BOOL PrintQueryPSDriverCaps(const char *printer, ShellPSDriverCaps *caps) {
  if (!printer || !caps || !PlatIsWindows95()) return FALSE;
  char driver[129], file[129];
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE,
                        std::string("System\\CurrentControlSet\\control\\Print\\Printers\\") + printer,
                        "Printer Driver", driver, sizeof driver))
    return FALSE;
  if (!ReadRegistryText(
          HKEY_LOCAL_MACHINE,
          std::string("System\\CurrentControlSet\\control\\Print\\Environments\\Windows 4.0\\Drivers\\") + driver,
          "Driver", file, sizeof file))
    return FALSE;
  return ShellQueryPSDriverFile(file, printer, caps);
}
