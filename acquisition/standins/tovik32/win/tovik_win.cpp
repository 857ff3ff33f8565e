// The stand-in's platform part on Windows: modules loaded by full path
// (their own DLLs found beside them) and listed in the library's settings
// under HKEY_LOCAL_MACHINE; page files made exclusively in the user's
// temporary folder.
#include <windows.h>

#include "tovik32.h"
#include "tovik_priv.h"

namespace {
// Loads device modules, finds them through the registry, registers those of a folder and writes
// page files. TovikLoadModule keeps one record per loaded path, and TovikReleaseModules frees them
// all together. TovikRegisterModules writes the registry values that TovikInstalledModules later
// reads back as paths to load. Modules and page numbers are kept in plain globals without a lock.
struct Loaded {
  std::string path;
  HMODULE module;
  TovikEntryProc entry;
};
std::vector<Loaded> gLoaded;
unsigned gPageNumber = 0;

// Where the library keeps its device modules: one text value per module,
// its full path (the value's name is the module's file name).
const char kModulesKey[] = "SOFTWARE\\Orvane\\Tovik\\Modules";

// Accepts a drive path such as "C:\x" or "C:/x", or one starting with two backslashes. "C:x" is
// refused because it depends on the drive's current folder. Setting bit 0x20 folds capitals to
// small letters, and the tests stop at the terminator of a short string.
bool FullPath(const char *path) {
  return path && ((((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                   (path[2] == '\\' || path[2] == '/')) ||
                  (path[0] == '\\' && path[1] == '\\'));
}

// A device module carries the resource "TOVIK" 0 of three words 3, 1, 0.
bool IsDeviceModule(const std::string &path) {
  // Mapping the file as data lets its resource be read without running the module's start-up code.
  HMODULE data = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!data) return false;
  bool is = false;
  if (HRSRC found = FindResourceA(data, MAKEINTRESOURCEA(0), "TOVIK")) {
    HGLOBAL loaded = LoadResource(data, found);
    // The words are stored low byte first, so 3, 1, 0 appear as the bytes 3 0 1 0 0 0. They lie
    // inside the mapped file and must be compared before FreeLibrary.
    const auto *words = static_cast<const unsigned char *>(loaded ? LockResource(loaded) : nullptr);
    is = words && SizeofResource(data, found) >= 6 && words[0] == 3 && words[1] == 0 && words[2] == 1 &&
         words[3] == 0 && words[4] == 0 && words[5] == 0;
  }
  FreeLibrary(data);
  return is;
}
}  // namespace

TovikEntryProc TovikLoadModule(const char *fullPath) {
  if (!FullPath(fullPath)) return nullptr;
  // A path already loaded, compared without regard to case, gives back its entry without a second
  // LoadLibrary, so one FreeLibrary per record is enough.
  for (const Loaded &loaded : gLoaded)
    if (lstrcmpiA(loaded.path.c_str(), fullPath) == 0) return loaded.entry;
  // Keeps Windows from showing an error box when a module can't be loaded. The mode belongs to the
  // whole process, so the old one is put back at once.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExA(fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(oldMode);
  if (!module) return nullptr;
  auto entry = reinterpret_cast<TovikEntryProc>(reinterpret_cast<void *>(GetProcAddress(module, "ENTRYPOINT")));
  if (!entry) {
    FreeLibrary(module);
    return nullptr;
  }
  gLoaded.push_back({fullPath, module, entry});
  return entry;
}

// Entry pointers handed out earlier are invalid after this, so callers must drop theirs, as
// TovikUseModule does before it calls here.
void TovikReleaseModules() {
  for (const Loaded &loaded : gLoaded) FreeLibrary(loaded.module);
  gLoaded.clear();
}

std::vector<std::string> TovikInstalledModules() {
  std::vector<std::string> paths;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kModulesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return paths;
  // Looks at no more than 64 values. One that is too long, not plain text or not a full path is
  // skipped but still uses up its index.
  for (DWORD i = 0; i < 64; ++i) {
    char name[MAX_PATH + 1], value[MAX_PATH + 1];
    // Registry text need not end in a NUL, so one byte of the buffer is held back for the
    // terminator added below.
    DWORD nameSize = sizeof name, valueSize = sizeof value - 1, type = 0;
    LONG done = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE *>(value), &valueSize);
    if (done == ERROR_NO_MORE_ITEMS) break;
    if (done != ERROR_SUCCESS || type != REG_SZ) continue;
    value[valueSize < sizeof value ? valueSize : sizeof value - 1] = 0;
    if (FullPath(value)) paths.push_back(value);
  }
  RegCloseKey(key);
  return paths;
}

extern "C" QSBool TOVIKCALL TovikRegisterModules(const char *folder, QSBool add) {
  if (!FullPath(folder)) return false;
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kModulesKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  std::string base = folder;
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  bool ok = true;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((base + "*.dll").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::string path = base + found.cFileName;
      if (!IsDeviceModule(path)) continue;
      // The earlier result is joined after the call, so one failure is remembered while the
      // remaining modules are still written.
      if (add)
        ok = RegSetValueExA(key, found.cFileName, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                            static_cast<DWORD>(path.size() + 1)) == ERROR_SUCCESS &&
             ok;
      else
        RegDeleteValueA(key, found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  DWORD values = 0;
  const bool empty = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                     values == 0;
  RegCloseKey(key);
  // The key goes only when removing has left it without values; other folders' modules keep it
  // alive.
  if (!add && empty) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kModulesKey);
  return ok;
}

std::string TovikWritePageFile(const std::string &bytes) {
  char folder[MAX_PATH + 1] = "";
  DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n > MAX_PATH) return "";
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = std::string(folder) + "tvk" + std::to_string(GetCurrentProcessId()) + "_" +
                       std::to_string(++gPageNumber) + ".pdf";
    // CREATE_NEW fails if the name is taken, so an existing file is never overwritten. That error
    // alone moves on to the next number; any other ends the attempt.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return "";
    }
    size_t done = 0;
    while (done < bytes.size()) {
      // Writes at most 1 MiB at a time, so 2.5 MiB normally takes three writes. A file that ends
      // up short is deleted, not returned.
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
