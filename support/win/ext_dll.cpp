// The "PlugInFile" kind: plug-in libraries joined through their exported
// PlugInMain.
#include "qs_ext.h"

#include <windows.h>

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"
#include "qs_plugin.h"

namespace {

// One joined library. The record owns its path and one reference to the module, and it stays in
// the gFiles list after an unload, when module and entry are null.
struct PlugInFile {
  char *path;
  HMODULE module;
  QSPlugInMainProc entry;
  void *mainWindow;
  PlugInFile *next;
};

constexpr QSAtom kPlugInFileAtom = 358;  // "PlugInFile"

PlugInFile *gFiles = nullptr;

// Calls the library's entry with the main window and its own module handle. The entry fills in
// version and gives back its handshake procedure, which is passed on untyped and is null if the
// entry sets none.
QSBool QSCALL PlugInFileLoad(QSExtKindProcs, void *value, void **handshakeProc, QSUns32 *version) {
  auto *file = static_cast<PlugInFile *>(value);
  if (!file || !file->entry) return 1;
  QSPlugInAppData data = {file->mainWindow, file->module};
  QSExtHandshakeProc proc = nullptr;
  QSBool ok = file->entry(QSExtHandshakeVersion, version, &proc, &data);
  *handshakeProc = reinterpret_cast<void *>(proc);
  return ok ? 1 : 0;
}

void QSCALL PlugInFileUnload(QSExtKindProcs, void *value) {
  auto *file = static_cast<PlugInFile *>(value);
  if (file && file->module) {
    FreeLibrary(file->module);
    // Cleared so that QSPlugInFilesRelease does not free the library a second time. The path
    // stays, so the name can still be asked for.
    file->module = nullptr;
    file->entry = nullptr;
  }
}

// Gives the part after the last separator, cut to fit, but returns its full length. For
// C:\Plug\a.dll and size 4 the buffer gets "a.d" and the result is 5.
QSInt32 QSCALL PlugInFileGetName(QSExtKindProcs, void *value, char *buffer, QSInt32 size) {
  auto *file = static_cast<PlugInFile *>(value);
  const char *name = "???";
  if (file && file->path) {
    name = file->path;
    for (const char *p = file->path; *p; ++p)
      if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  QSInt32 len = (QSInt32)std::strlen(name);
  if (buffer && size > 0) {
    QSInt32 n = len < size - 1 ? len : size - 1;
    std::memcpy(buffer, name, (size_t)n);
    buffer[n] = 0;
  }
  return len;
}

QSExtKindProcsRec gProcs = {
    (QSUns32)sizeof(QSExtKindProcsRec), PlugInFileLoad, PlugInFileUnload, PlugInFileGetName, nullptr, nullptr};

// Only a full path names the file in the plug-in folder; a bare or relative
// name would have the loader search other folders.
bool IsFullPath(const char *path) {
  // The && chains stop at the first mismatch, so a text shorter than three characters is not read
  // past its terminator.
  if (path[0] == '\\' && path[1] == '\\') return true;
  // Setting bit 0x20 folds capitals to small letters. C:\x passes, but C:x does not, since it
  // depends on the drive's current folder.
  return ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace

extern "C" QSExtKindProcs QSPlugInFileKindProcs(void) { return &gProcs; }

// On success the caller owns the module reference and must free it. On failure the result and
// *entry are both null.
extern "C" void *QSPlugInLoadLibrary(const char *path, QSPlugInMainProc *entry) {
  if (!entry) return nullptr;
  *entry = nullptr;
  if (!path || !IsFullPath(path)) return nullptr;
  // No error box for a file that is not a library of this machine.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The DLLs a plug-in brings beside it are found there, and otherwise only
  // in the system's folder.
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The error mode belongs to the whole process, so it is put back before either outcome is
  // handled.
  SetErrorMode(oldMode);
  if (!module) return nullptr;
  auto proc = reinterpret_cast<QSPlugInMainProc>(reinterpret_cast<void *>(GetProcAddress(module, "PlugInMain")));
  if (!proc) {
    // A library without PlugInMain is no plug-in, and its reference is given back.
    FreeLibrary(module);
    return nullptr;
  }
  *entry = proc;
  return module;
}

extern "C" QSExtension QSPlugInFileAdd(const char *path, void *mainWindow) {
  QSPlugInMainProc entry = nullptr;
  HMODULE module = static_cast<HMODULE>(QSPlugInLoadLibrary(path, &entry));
  if (!module) return nullptr;
  PlugInFile *file = nullptr;
  QS_DURING
    size_t n = std::strlen(path);
    // Zeroed memory leaves path null until its own block exists, so the handler has a defined
    // pointer if the second allocation raises.
    file = static_cast<PlugInFile *>(QSMemCallocChecked(1, sizeof(PlugInFile)));
    file->path = static_cast<char *>(QSMemAllocChecked((QSUns32)(n + 1)));
    std::memcpy(file->path, path, n + 1);
    file->module = module;
    file->entry = entry;
    file->mainWindow = mainWindow;
    QSExtension ext = QSExtNew(kPlugInFileAtom, file);
    // Linked only once QSExtNew has succeeded, so the handler can free the record without taking
    // it out of the list.
    file->next = gFiles;
    gFiles = file;
    return ext;
    QS_HANDLER
    if (file) QSMemFree(file->path);
    QSMemFree(file);
    // Until the record is in the list, nothing else would release the module.
    FreeLibrary(module);
    QS_RERAISE();
  QS_END_HANDLER
  return nullptr;
}

// These records are the values given to QSExtNew, so the extensions must not be used through them
// after this call.
extern "C" void QSPlugInFilesRelease(void) {
  while (gFiles) {
    // Read before the record that holds it is freed.
    PlugInFile *next = gFiles->next;
    if (gFiles->module) FreeLibrary(gFiles->module);
    QSMemFree(gFiles->path);
    QSMemFree(gFiles);
    gFiles = next;
  }
}
