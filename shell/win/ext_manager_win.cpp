// The extension manager's Windows side: keyboard shortcuts from WM_KEYDOWN,
// and the plug-in libraries of the program's plug-in folder found, loaded,
// named and freed for the extension host.
#include "shell_ext_manager.h"

#include <cstring>
#include <string>
#include <vector>

#include "qs_error.h"
#include "qs_mem.h"
#include "qs_resource_ids.h"
#include "qs_text.h"
#include "qv_tool_buttons.h"
#include "shell_app.h"

namespace {

constexpr UINT kStrPlugInFolder = QS_STR_PLUG_IN_FOLDER, kStrPlugInExtension = QS_STR_PLUG_IN_EXTENSION;
constexpr DWORD kMaxProgramPath = 500;

// Every record handed to the host, freed at program end.
std::vector<ShellPlugInRecord *> gRecords;

std::string LanguageString(UINT id) {
  char text[256] = "";
  CViewerApp *app = ShellGetApp();
  if (app && app->languageModule) LoadStringA(app->languageModule, id, text, sizeof text);
  return text;
}

HWND MainWindow() {
  CViewerApp *app = ShellGetApp();
  return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

void FreeRecord(ShellPlugInRecord *record) {
  if (!record) return;
  if (record->module) FreeLibrary(record->module);
  QSMemFree(record->path);
  QSMemFree(record);
}

// Whether the name ends in "." and the extension exactly: a search
// pattern also matches names whose short form has that extension.
bool HasExtension(const char *name, const std::string &extension) {
  const size_t n = std::strlen(name), e = extension.size();
  return n > e + 1 && name[n - e - 1] == '.' && _stricmp(name + n - e, extension.c_str()) == 0;
}

// Only a full path names the program's own folder: a relative one would
// be looked up from the current folder.
bool IsFullPath(const char *path) {
  if (path[0] == '\\' && path[1] == '\\') return true;
  const char drive = static_cast<char>(path[0] | 0x20);
  return drive >= 'a' && drive <= 'z' && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

QSBool QSCALL LoadPlugIn(QSExtKindProcs, void *value, void **handshakeProc, QSUns32 *version) {
  auto *record = static_cast<ShellPlugInRecord *>(value);
  if (!record || !record->entry) return 1;
  QSPlugInAppData data = {MainWindow(), record->module};
  QSExtHandshakeProc handshake = nullptr;
  const QSBool result = record->entry(QSExtHandshakeVersion, version, &handshake, &data);
  if (handshakeProc) *handshakeProc = reinterpret_cast<void *>(handshake);
  return (result & 0xFFFF) ? 1 : 0;
}

void QSCALL UnloadPlugIn(QSExtKindProcs, void *value) {
  auto *record = static_cast<ShellPlugInRecord *>(value);
  if (record && record->module) {
    FreeLibrary(record->module);
    record->module = nullptr;
    record->entry = nullptr;
  }
}

QSInt32 QSCALL GetPlugInName(QSExtKindProcs, void *value, char *buffer, QSInt32 size) {
  auto *record = static_cast<const ShellPlugInRecord *>(value);
  const char *name = "???";
  if (record && record->path) {
    // The name and extension: what follows the drive and folder.
    name = record->path;
    for (const char *p = record->path; *p; ++p)
      if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  if (buffer && size > 0) QSStrLCopy(buffer, name, size);
  return static_cast<QSInt32>(std::strlen(name));
}

QVPlugInProcs gPlugInProcs = {
    static_cast<QSUns32>(sizeof(QVPlugInProcs)), LoadPlugIn, UnloadPlugIn, GetPlugInName, nullptr, nullptr};

}  // namespace

CExtensionManager *ShellGetExtensionManager() {
  CViewerApp *app = ShellGetApp();
  return app ? app->extensionManager : nullptr;
}

QSInt32 QSCALL ShellToolBarAllocateCommandId(QVToolButton) {
  CExtensionManager *manager = ShellGetExtensionManager();
  return manager ? static_cast<QSInt32>(manager->AllocCommandId()) : 0;
}

void QSCALL ShellToolBarFreeCommandId(QVToolButton button) {
  if (CExtensionManager *manager = ShellGetExtensionManager())
    manager->FreeCommandId(static_cast<uint32_t>(QVToolButtonGetCommandId(button)));
}

bool CExtensionManager::TranslateShortcut(const MSG *msg) {
  if (!msg || msg->message != WM_KEYDOWN) return false;
  // Shortcut keys are characters, and the menu bar takes a to z for their
  // capitals; the keypad's and function keys' codes (0x60 to 0x87) share
  // those numbers but are no letters: Ctrl with keypad plus is not Ctrl+K.
  if (msg->wParam >= VK_NUMPAD0 && msg->wParam <= VK_F24) return false;
  int16_t modifiers = 0;
  if (GetKeyState(VK_CONTROL) & 0x8000) modifiers |= 8;
  if (GetKeyState(VK_SHIFT) & 0x8000) modifiers |= 1;
  if (GetKeyState(VK_MENU) & 0x8000) modifiers |= 4;
  return TranslateKey(static_cast<int16_t>(msg->wParam), modifiers);
}

std::string ShellPlugInFolder() {
  char path[kMaxProgramPath + 1] = "";
  const DWORD n = GetModuleFileNameA(nullptr, path, kMaxProgramPath);
  // A path cut short names no folder of ours.
  if (n == 0 || n >= kMaxProgramPath) return std::string();
  std::string folder(path, n);
  folder.erase(folder.find_last_of('\\') + 1);
  return folder + LanguageString(kStrPlugInFolder);
}

void *QSCALL ShellEnumPlugIns(QVPlugInFoundProc proc, void *clientData) {
  const std::string folder = ShellPlugInFolder();
  const std::string extension = LanguageString(kStrPlugInExtension);
  return ShellEnumPlugInsIn(folder.c_str(), extension.c_str(), proc, clientData);
}

void *ShellEnumPlugInsIn(const char *folder, const char *extension, QVPlugInFoundProc proc, void *clientData) {
  if (!folder || !extension || !proc || !IsFullPath(folder)) return nullptr;
  const DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  const std::string pattern = std::string(folder) + "\\*." + extension;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  struct CloseSearch {
    HANDLE search;
    ~CloseSearch() { FindClose(search); }
  } close{search};

  ShellPlugInRecord *answer = nullptr;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !HasExtension(found.cFileName, extension)) continue;
    // Out of memory here goes to the caller.
    auto *record = static_cast<ShellPlugInRecord *>(QSMemCallocChecked(1, sizeof(ShellPlugInRecord)));
    QSErrorCode code = QSTry([&] {
      const std::string path = std::string(folder) + "\\" + found.cFileName;
      record->path = QSStrDupChecked(path.c_str());
      // By its full path, as the program's own modules load.
      record->module = static_cast<HMODULE>(QSPlugInLoadLibrary(record->path, &record->entry));
      if (!record->module) QSRaise(QSErrFailed);
      gRecords.reserve(gRecords.size() + 1);
      gRecords.push_back(record);
      if (!proc(record, clientData)) answer = record;
    });
    if (code) {
      if (!gRecords.empty() && gRecords.back() == record) gRecords.pop_back();
      FreeRecord(record);
    }
  } while (!answer && FindNextFileA(search, &found));
  return answer;
}

QVPlugInProcs *QSCALL ShellGetPlugInProcs() { return &gPlugInProcs; }

void ShellReleasePlugInRecords() {
  for (ShellPlugInRecord *record : gRecords) FreeRecord(record);
  gRecords.clear();
  gRecords.shrink_to_fit();
}
