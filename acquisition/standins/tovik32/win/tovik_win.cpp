// The stand-in's platform part on Windows: modules loaded by full path
// (their own DLLs found beside them); page files made exclusively in the
// user's temporary folder.
#include <windows.h>

#include "tovik_priv.h"

namespace {
HMODULE gModule = nullptr;
unsigned gPageNumber = 0;

bool FullPath(const char *path) {
  return path && ((((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                   (path[2] == '\\' || path[2] == '/')) ||
                  (path[0] == '\\' && path[1] == '\\'));
}
}  // namespace

TovikEntryProc TovikLoadModule(const char *fullPath) {
  if (gModule) FreeLibrary(gModule);
  gModule = nullptr;
  if (!FullPath(fullPath)) return nullptr;
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  gModule = LoadLibraryExA(fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(oldMode);
  if (!gModule) return nullptr;
  auto entry = reinterpret_cast<TovikEntryProc>(reinterpret_cast<void *>(GetProcAddress(gModule, "ENTRYPOINT")));
  if (!entry) {
    FreeLibrary(gModule);
    gModule = nullptr;
  }
  return entry;
}

std::string TovikWritePageFile(const std::string &bytes) {
  char folder[MAX_PATH + 1] = "";
  DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n > MAX_PATH) return "";
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = std::string(folder) + "tvk" + std::to_string(GetCurrentProcessId()) + "_" +
                       std::to_string(++gPageNumber) + ".pdf";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return "";
    }
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD chunk = bytes.size() - done > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size() - done);
      DWORD wrote = 0;
      if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) break;
      done += wrote;
    }
    CloseHandle(file);
    if (done == bytes.size()) return path;
    DeleteFileA(path.c_str());
    return "";
  }
  return "";
}
