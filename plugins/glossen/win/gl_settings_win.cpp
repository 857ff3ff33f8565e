// The settings reader's platform calls on Windows.
#include <windows.h>

#include "gl_settings_plat.h"

bool GLPlatModulePath(void *module, char *buffer, QSInt32 size) {
  const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(module), buffer, (DWORD)size);
  // A return equal to size means the path was cut short, which counts as failure. The path is
  // taken as OEM text and handed out as ANSI; GLPlatFileExists converts the other way.
  if (n == 0 || n >= (DWORD)size) return false;
  OemToCharA(buffer, buffer);
  return true;
}

bool GLPlatFileExists(const char *path) {
  char oem[MAX_PATH];
  // At most 259 characters plus the terminator fit into oem.
  if (lstrlenA(path) >= MAX_PATH) return false;
  CharToOemA(path, oem);
  return GetFileAttributesA(oem) != INVALID_FILE_ATTRIBUTES;
}

QSInt32 GLPlatProfileString(const char *section, const char *key, const char *fallback, char *buffer, QSInt32 size,
                            const char *file) {
  return (QSInt32)GetPrivateProfileStringA(section, key, fallback, buffer, (DWORD)size, file);
}
