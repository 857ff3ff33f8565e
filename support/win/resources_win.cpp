// Resources of the program module and of the resource library beside it.
#include "resource_table_priv.h"

#include <windows.h>

#include <string.h>

namespace {

void *CopyFrom(HMODULE module, const char *type, const char *name, QSInt32 *outSize) {
  const char *kind = strcmp(type, "RCDATA") == 0 ? reinterpret_cast<const char *>(RT_RCDATA) : type;
  HRSRC info = FindResourceA(module, name, kind);
  if (!info) return nullptr;
  HGLOBAL loaded = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const void *data = loaded ? LockResource(loaded) : nullptr;
  return QSResourceCopy(data, size, outSize);
}

}  // namespace

void *QSPlatformResourceCopy(QSResourceModule module, const char *type, const char *name, QSInt32 *outSize) {
  if (module == QSResourceModule::Program) return CopyFrom(GetModuleHandleA(nullptr), type, name, outSize);
  // The library is the file QUILRES.DLL in the program's folder. It is
  // mapped as data only: none of its code runs.
  char path[MAX_PATH + 16];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  char *slash = strrchr(path, '\\');
  char *other = strrchr(path, '/');
  if (other > slash) slash = other;
  if (!slash) return nullptr;
  strcpy(slash + 1, "QUILRES.DLL");
  HMODULE library = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!library) return nullptr;
  void *copy = CopyFrom(library, type, name, outSize);
  FreeLibrary(library);
  return copy;
}
