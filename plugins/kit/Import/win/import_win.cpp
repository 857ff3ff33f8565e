// The import's Windows side: the toolkit's libraries loaded by full path
// from the plug-in's folder and their procedures by ordinal, the status
// dialogs, Esc, the open-file dialog, the append-or-new question and the
// files.
#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "snapload.h"

namespace {

// Fetches one procedure by its ordinal, which goes in place of the name. F comes from the field it
// fills, so that field's declaration alone decides the signature. A missing ordinal leaves null
// there and answers false.
template <class F>
bool Take(HMODULE library, int ordinal, F *out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal))));
  return *out != nullptr;
}

// The folder comes without a closing backslash, or empty on failure. gPlugInModule has to be set
// first, because a null module would name the program's file instead.
std::string PlugInFolder() {
  char path[MAX_PATH + 1] = "";
  const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(gPlugInModule), path, MAX_PATH);
  // A length that reaches the limit means the path was cut short, so it is refused rather than
  // used.
  if (n == 0 || n >= MAX_PATH) return "";
  char *slash = std::strrchr(path, '\\');
  if (!slash) return "";
  *slash = 0;
  return path;
}

const ConvertToolkit *Toolkit() {
  static ConvertToolkit kit{};
  static int state = 0;  // 0 not tried, 1 loaded, -1 missing
  if (state) return state > 0 ? &kit : nullptr;
  // Set before anything is tried, so each early return below counts as the final answer and later
  // calls give null without loading again.
  state = -1;
  const std::string folder = PlugInFolder();
  if (folder.empty()) return nullptr;
  // With a full path, this flag makes Windows look for the library's own dependencies in the
  // library's folder and not in the program's.
  HMODULE dflt = LoadLibraryExA((folder + "\\pixdfltn.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  HMODULE mdl = LoadLibraryExA((folder + "\\pixmdln.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!dflt || !mdl) {
    PLUGIN_LOG("ConvertOpen toolkit missing", 0);
    return nullptr;
  }
  // The chain stops at the first ordinal that is missing. The half-filled table then stays
  // private, since callers get null while state is -1.
  const bool all = Take(dflt, PixOrdInit, &kit.dfltInit) && Take(dflt, PixOrdDone, &kit.dfltDone) &&
                   Take(mdl, PixmOrdInitialize, &kit.pixmInit) && Take(mdl, PixmOrdDone, &kit.pixmDone) &&
                   Take(dflt, PixOrdPipeInit, &kit.pipeInit) && Take(dflt, PixOrdPipeDone, &kit.pipeDone) &&
                   Take(dflt, PixOrdDrvLoad, &kit.load) && Take(dflt, PixOrdDrvLoadNamed, &kit.loadNamed) &&
                   Take(dflt, PixOrdDrvUnload, &kit.unload) && Take(mdl, PixmOrdPageNew, &kit.pageNew) &&
                   Take(mdl, PixmOrdPageFree, &kit.pageFree) && Take(mdl, PixmOrdGetTag, &kit.pageGetTag) &&
                   Take(dflt, PixOrdDrvInitialize, &kit.bindPage) && Take(dflt, PixOrdRunStart, &kit.runStart) &&
                   Take(dflt, PixOrdRunStep, &kit.runStep) && Take(dflt, PixOrdRunEnd, &kit.runEnd) &&
                   Take(dflt, PixOrdPipeBuild, &kit.pipeBuild) && Take(dflt, PixOrdPipeAppend, &kit.pipeAppend) &&
                   Take(dflt, PixOrdPipeTakeApart, &kit.pipeTakeApart) && Take(dflt, PixOrdPipeUnload, &kit.pipeUnload);
  if (!all) return nullptr;
  state = 1;
  return &kit;
}

void ShowStatus(QSInt16 show, QSInt16 percent, QSInt32 templateId) {
  // The template id is looked up only for showing; hiding passes 0.
  PlugInShowStatus(show, percent, show ? PlugInLocalDialogId(templateId) : 0, static_cast<HWND>(gPlugInMainWindow),
                   static_cast<HINSTANCE>(gPlugInModule), nullptr);
}
// The high bit says the key is down now, the low bit that it was pressed since the last query, so
// a short tap between two queries is noticed as well.
bool Escape() { return (GetAsyncKeyState(VK_ESCAPE) & 0x8001) != 0; }
bool Exists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }
bool WriteAlone(const char *path) {
  // Share mode 0 makes the open fail while another handle to the file is open, and OPEN_EXISTING
  // makes it fail for a missing file instead of creating one.
  HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}
bool Delete(const char *path) { return DeleteFileA(path) != 0; }
long long Size(const char *path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
  // The high half is widened before the shift, since shifting it in 32 bits would lose it: high 1
  // and low 5 give 4294967301.
  return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}
bool Truncate(const char *path, long long size) {
  HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = size;
  // The file ends where its pointer stands, so the pointer has to be moved first.
  const bool ok = SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && SetEndOfFile(f);
  CloseHandle(f);
  return ok;
}
std::string TempFolder() {
  char path[MAX_PATH + 1] = "";
  const DWORD n = GetTempPathA(MAX_PATH, path);
  if (n == 0 || n >= MAX_PATH) return "";
  std::string folder(path);
  // CreateTemp and other users can rely on the closing backslash.
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

// With 0 the system picks a number no file in the folder has and creates
// the file exclusively.
std::string CreateTemp(const std::string &folder) {
  char name[MAX_PATH + 1] = "";
  if (!GetTempFileNameA(folder.c_str(), "qii", 0, name)) return "";
  return name;
}

// The file dialog over its owner's middle, not at its corner over the
// menus (the hook's window is a child of the explorer-form dialog).
UINT_PTR CALLBACK ChooseHook(HWND hook, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) PlugInCenterWindow(GetParent(hook));
  // Zero leaves the message to the dialog's own handling.
  return 0;
}

std::string Choose(const char *filter, const char *title, const char *folder, QSInt32 *index, QSUns32 *error) {
  // One byte larger than the size given to the dialog below and filled with zeros, so the last
  // byte stays zero.
  std::vector<char> buffer(16384, 0);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = static_cast<HWND>(gPlugInMainWindow);
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = 16383;
  ofn.lpstrInitialDir = folder && *folder ? folder : nullptr;
  ofn.lpstrTitle = title;
  // With the explorer form, several chosen files come back as the folder and then the names, each
  // ended by a zero; spaces in names therefore do no harm.
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_LONGNAMES |
              OFN_EXPLORER | OFN_ENABLEHOOK;
  ofn.lpfnHook = ChooseHook;
  *error = 0;
  // A cancelled dialog also ends here, with error 0; another code means that the dialog itself
  // failed.
  if (!GetOpenFileNameA(&ofn)) {
    *error = CommDlgExtendedError();
    return "";
  }
  *index = static_cast<QSInt32>(ofn.nFilterIndex);
  size_t end = 0;
  while (end + 1 < buffer.size() && !(buffer[end] == 0 && buffer[end + 1] == 0)) ++end;
  // The list ends at the first two zeros in a row. For C:\a.bmp end is 8, so nine characters with
  // the first zero are copied and the second is added.
  return std::string(buffer.data(), end + 1) + std::string(1, '\0');
}

INT_PTR CALLBACK AskProc(HWND dialog, UINT message, WPARAM first, LPARAM) {
  if (message == WM_INITDIALOG) {
    // The second of the two buttons is preselected, so OK without a choice gives 1001.
    CheckRadioButton(dialog, 1000, 1001, 1001);
    PlugInCenterWindow(dialog);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(first) == IDOK) {
    // The value given to EndDialog becomes the result of DialogBoxParam and so of Ask.
    EndDialog(dialog, IsDlgButtonChecked(dialog, 1001) == BST_CHECKED ? 1001 : 1000);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(first) == IDCANCEL) {
    // 2 differs from both button ids, so the caller can tell a cancelled question from an answer.
    EndDialog(dialog, 2);
    return TRUE;
  }
  return FALSE;
}
QSInt32 Ask() {
  return static_cast<QSInt32>(DialogBoxParamA(static_cast<HINSTANCE>(gPlugInModule),
                                              MAKEINTRESOURCEA(PlugInLocalDialogId(1000)),
                                              static_cast<HWND>(gPlugInMainWindow), AskProc, 0));
}
bool Registry() {
  HKEY root = nullptr;
  // With no subkey this opens the classes root itself, so it only checks that this part of the
  // registry can be read.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &root) != ERROR_SUCCESS) return false;
  RegCloseKey(root);
  return true;
}

// Filled by position in the field order of ImportPlatform; functions with the same signature, such
// as Exists and Delete, could be swapped without a compile error.
const ImportPlatform kDefault = {Toolkit,  ShowStatus, Escape,     Exists, WriteAlone, Delete,  Size,
                                 Truncate, TempFolder, CreateTemp, Choose, Ask,        Registry};

}  // namespace

const ImportPlatform &ImportDefaultPlatform() { return kDefault; }
