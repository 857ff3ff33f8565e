// The application's services on Windows: the registry behind the
// registration repair, shortcuts and file names of documents to open,
// Launch actions through the system's shell, the display's figures and the
// memory handed to the viewer core.
#include "shell_services_win.h"

#include <cderr.h>
#include <commdlg.h>
#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qv_alert.h"
#include "pd_doc.h"
#include "print_job.h"
#include "qv_doc.h"
#include "qv_app.h"
#include "qv_doc_commands.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "shell_app.h"
#include "shell_plat_utils.h"
#include "shell_settings.h"

namespace {

constexpr QSInt32 kBeepModal = 5;

// A Key is the HKEY carried as a number, and 0 means that no key was opened.
HKEY AsHkey(ShellRegistry::Key key) { return reinterpret_cast<HKEY>(key); }
ShellRegistry::Key AsKey(HKEY key) { return reinterpret_cast<ShellRegistry::Key>(key); }

HWND MainWindow() {
  CViewerApp *app = ShellGetApp();
  return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

bool AskWithMessageBox(const std::string &question) {
  // No is the default button: a Launch goes ahead only when the user says
  // so.
  return MessageBoxA(MainWindow(), question.c_str(), "", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES;
}

}  // namespace

/* ---- The registry ---- */

ShellWinRegistry::~ShellWinRegistry() = default;

// Read and write access are asked for together, so a key that can be read but not written counts
// as not opened and gives 0.
ShellRegistry::Key ShellWinRegistry::Open(Key parent, const std::string &name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(AsHkey(parent), name.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return 0;
  return AsKey(key);
}

// An existing key is opened rather than replaced, so its values and subkeys stay.
ShellRegistry::Key ShellWinRegistry::Create(Key parent, const std::string &name) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(AsHkey(parent), name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  return AsKey(key);
}

void ShellWinRegistry::Close(Key key) {
  if (key) RegCloseKey(AsHkey(key));
}

// Any failure, including the normal end of the list, gives false and leaves name untouched.
// Callers count index up from 0; deleting a subkey in between shifts the ones after it.
bool ShellWinRegistry::EnumKey(Key key, uint32_t index, std::string *name) {
  char text[262] = "";
  DWORD size = sizeof text;
  if (RegEnumKeyExA(AsHkey(key), index, text, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
  // On success size holds the length without the closing zero.
  name->assign(text, size < sizeof text ? size : sizeof text - 1);
  return true;
}

// Reads the key's unnamed value. One that needs more than limit bytes fails instead of being cut,
// and types other than the two string types are refused. REG_EXPAND_SZ text is returned with its
// variables unexpanded.
bool ShellWinRegistry::QueryDefault(Key key, size_t limit, std::string *value) {
  std::string buffer(limit + 1, '\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(limit);
  if (RegQueryValueExA(AsHkey(key), nullptr, nullptr, &type, reinterpret_cast<BYTE *>(&buffer[0]), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  buffer.resize(size < limit ? size : limit);
  // Assigning through c_str ends the text at its first zero. With "abc" stored as 4 bytes, the
  // buffer is resized to 4 and value becomes the 3 letters.
  value->assign(buffer.c_str());
  return true;
}

bool ShellWinRegistry::SetDefault(Key key, const std::string &value) {
  // For REG_SZ the size counts the closing zero, hence the added 1.
  return RegSetValueExA(AsHkey(key), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool ShellWinRegistry::DeleteKey(Key parent, const std::string &name) {
  // On NT systems this call refuses a key that still has subkeys, so they have to be deleted
  // first.
  return RegDeleteKeyA(AsHkey(parent), name.c_str()) == ERROR_SUCCESS;
}

void RepairOleRegistration() {
  ShellWinRegistry registry;
  // HKEY_CLASSES_ROOT is a predefined handle, so it is neither opened nor closed here.
  ShellRepairOleRegistration(registry, AsKey(HKEY_CLASSES_ROOT));
}

/* ---- Documents to open ---- */

std::string ResolveShortcut(HWND owner, const char *linkPath) {
  if (!linkPath) return std::string();
  // A success, even when COM was already initialized on this thread, must be matched by one
  // CoUninitialize. After a failure there must be none, though the link object may still be
  // creatable if COM runs in another mode.
  const HRESULT init = CoInitialize(nullptr);
  std::string result;
  IShellLinkA *link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void **>(&link)))) {
    IPersistFile *file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
      WCHAR wide[MAX_PATH] = L"";
      // The conversion returns 0 when the path does not fit in MAX_PATH characters, and the result
      // then stays empty.
      if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0 && SUCCEEDED(file->Load(wide, 0)) &&
          SUCCEEDED(link->Resolve(owner, SLR_ANY_MATCH))) {
        char target[MAX_PATH] = "";
        // GetPath can succeed without delivering a path, for example for a link to something that
        // is not a file, so the first character is tested as well.
        if (SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_SHORTPATH)) && *target) result = target;
      }
      file->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return result;
}

// A shortcut gives its target, or its own path when it cannot be resolved. For other paths the
// directory entry supplies the name as found on disk, and a path that is not found comes back
// unchanged.
std::string ShellResolveOpenPath(HWND owner, const char *path) {
  if (!path) return std::string();
  if (ShellIsShortcutPath(path)) {
    const std::string target = ResolveShortcut(owner, path);
    return target.empty() ? std::string(path) : target;
  }
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  return ShellPathWithFoundName(path, found.cFileName);
}

// Returns null for a null path, while the application is modal, or when opening raises an error,
// since doc is then never assigned.
QVDoc CViewerApp::OpenViewerDocument(const char *path) {
  if (!path) return nullptr;
  if (QVAppIsModal()) {
    QVSysBeep(kBeepModal);
    return nullptr;
  }
  CloseSplash();
  const std::string name = ShellResolveOpenPath(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, path);
  QVDoc doc = nullptr;
  (void)QSBoundary([&] {
    QSPathName pathName = QSPathFromCString(name.c_str());
    if (!pathName) return;
    // The guard is set up before the open call, so the path name is released whether the open
    // returns or raises.
    auto release = QSScopeExit([&] { QSFileSysReleasePath(QSGetDefaultFileSys(), pathName); });
    doc = QVDocOpenFromFile(pathName, QSGetDefaultFileSys(), nullptr);
  });
  return doc;
}

/* ---- Launch actions ---- */

bool (*gShellLaunchAsk)(const std::string &question) = AskWithMessageBox;

// Bundles the system calls that ShellLaunch works through. The confirmation goes through
// gShellLaunchAsk, and a null pointer there counts as a refusal.
ShellLaunchOps ShellWinLaunchOps() {
  ShellLaunchOps ops;
  ops.confirm = [](const ShellLaunchRequest &request) {
    return gShellLaunchAsk && gShellLaunchAsk(ShellLaunchQuestion(request));
  };
  ops.exists = [](const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A directory does not count as an existing file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  // In the document's place or beside it, as other documents that actions
  // name open.
  ops.openInside = [](const std::string &path, QSFileSys fileSys, LymObj action, QVDoc doc) {
    (void)ShellOpenForLaunch(path, fileSys, action, doc);
  };
  ops.execute = [](const std::string &operation, const std::string &file, const std::string &parameters,
                   const std::string &directory) {
    char full[MAX_PATH] = "";
    // The file is made absolute so that ShellExecute gets one definite file instead of searching
    // for a bare name. A return of MAX_PATH or more is the size that would have been needed, not a
    // length written, so the launch is given up.
    const DWORD n = GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return false;
    // Empty strings are passed as null; a null operation selects the file type's default verb.
    const HINSTANCE result = ShellExecuteA(nullptr, operation.empty() ? nullptr : operation.c_str(), full,
                                           parameters.empty() ? nullptr : parameters.c_str(),
                                           directory.empty() ? nullptr : directory.c_str(), SW_SHOW);
    // ShellExecute reports success by a value above 32; lower values are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
  };
  ops.alert = [](const std::string &message) { (void)QVAlertNote(message.c_str()); };
  return ops;
}

void QSCALL ShellLaunchAction(void *, LymObj action, QVDoc doc) {
  QSBoundaryIgnore([&] { ShellLaunch(action, doc, ShellWinLaunchOps()); });
}

QSBool QSCALL ShellConfirmAction(QVDoc doc, LymObj action, QSAtom, void *) {
  QSBool yes = 0;
  // The answer starts as no, so a question that is not reached, or fails on the way, refuses the
  // action.
  QSBoundaryIgnore([&] {
    ShellLaunchRequest request;
    (void)ShellReadLaunchRequest(action, doc, &request);
    yes = gShellLaunchAsk && gShellLaunchAsk(ShellLaunchQuestion(request));
  });
  return yes;
}

QSBool QSCALL ShellConfirmPrintFile(QVDoc, QSFileSys fileSys, QSPathName path, void *) {
  QSBool yes = 0;
  QSBoundaryIgnore([&] {
    // A file outside the default file system is refused without asking. A null file system is
    // taken as the default one.
    if (!path || (fileSys && fileSys != QSGetDefaultFileSys())) return;
    const char *text = static_cast<const char *>(path);
    char full[MAX_PATH] = "";
    // The user is shown the full path, so a relative name cannot hide which file would be printed.
    // A path too long for the buffer is refused.
    const DWORD n = GetFullPathNameA(text, MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return;
    yes = gShellLaunchAsk && gShellLaunchAsk(ShellPrintFileQuestion(full));
  });
  return yes;
}

void ShellRegisterConfirmations() {
  QVAppSetActionConfirmProc(ShellConfirmAction, nullptr);
  QVAppSetPrintFileConfirmProc(ShellConfirmPrintFile, nullptr);
}

/* ---- Printer services ---- */

namespace {

// The extended error means something only after a false return, where 0 stands for the user's
// cancel.
BOOL RunPrintDlg(PRINTDLGA *dialog, DWORD *error) {
  const BOOL ok = PrintDlgA(dialog);
  *error = ok ? 0 : CommDlgExtendedError();
  return ok;
}

}  // namespace

// PrintSetup calls through this pointer without a null test, so unlike gShellLaunchAsk it must
// hold a function at all times.
BOOL (*gShellRunPrintDialog)(PRINTDLGA *dialog, DWORD *error) = RunPrintDlg;

bool CViewerApp::PrintSetup() {
  HWND owner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  // Each call fills the structure from the current members, so a run after ResetDefaultPrinter
  // hands the dialog null records.
  auto run = [&] {
    PRINTDLGA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.hDevMode = printerDevMode;
    dialog.hDevNames = printerDevNames;
    dialog.Flags =
        PD_PRINTSETUP | PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOSELECTION | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE;
    DWORD error = 0;
    // The dialog runs inside its own boundary so that an error raised there cannot skip
    // QVAppEndModal and leave the application modal.
    QVAppBeginModal(nullptr);
    BOOL ok = FALSE;
    (void)QSBoundary([&] { ok = gShellRunPrintDialog(&dialog, &error); });
    QVAppEndModal();
    // The dialog may have made new records in place of the ones given.
    printerDevMode = dialog.hDevMode;
    printerDevNames = dialog.hDevNames;
    // The records are taken over before this test, so they are updated after a cancel or failure
    // too. An error raised before a code was stored leaves ok false and error 0, which reads as
    // Cancel. The two Stale codes mean that the saved records no longer match an installed
    // printer.
    if (ok) return ShellDialogOutcome::Ok;
    if (error == 0) return ShellDialogOutcome::Cancel;
    return error == PDERR_DNDMMISMATCH || error == PDERR_PRINTERNOTFOUND ? ShellDialogOutcome::Stale
                                                                         : ShellDialogOutcome::Failed;
  };
  return ShellPrintSetupFlow(
      run, [&] { ResetDefaultPrinter(); }, [&] { PlatReportPrintDialogError(owner); });
}

void CViewerApp::ResetDefaultPrinter() {
  // Without records the framework's dialog starts from the system's
  // default printer and its default settings.
  if (printerDevMode) GlobalFree(printerDevMode);
  // Both handles are owned by the application object and are set to null below, so a second call
  // frees nothing.
  if (printerDevNames) GlobalFree(printerDevNames);
  printerDevMode = nullptr;
  printerDevNames = nullptr;
}

// Reads the "device" entry of the "windows" section, which holds printer, driver and port
// separated by commas. At most 99 characters are kept.
void CViewerApp::ReadDefaultPrinter() {
  char text[100] = "";
  ::GetProfileStringA("windows", "device", "", text, sizeof text);
  defaultPrinter = text;
}

// Returns 1 in every case, a null document included, so the result says nothing about whether
// printing worked.
QSInt32 PlatPrintDocToPrinter(QVDoc doc, const char *printer, const char *driver, const char *port) {
  if (!doc) return 1;
  QVPrinterSpec spec{};
  spec.size = sizeof spec;
  // Text beyond 63 characters is cut and the field stays terminated. A null argument leaves the
  // field empty, as spec starts zeroed.
  auto copy = [](char(&field)[64], const char *text) {
    if (text) std::snprintf(field, sizeof field, "%s", text);
  };
  copy(spec.driverName, driver);
  copy(spec.deviceName, printer);
  copy(spec.portName, port);
  QVDocPrintParams params{};
  params.size = sizeof params;
  params.firstPage = 0;
  // Pages count from 0, so a document of 10 pages prints 0 to 9.
  params.lastPage = PDDocGetNumPages(QVDocGetPDDoc(doc)) - 1;
  params.psLevel = 1;
  params.binaryOK = 0;
  params.shrinkToFit = QVAppGetPreference(qvpShrinkToFit) != 0;
  params.emitToPrinter = 1;
  params.printer = &spec;
  QVDocPrintPagesWithParams(doc, &params);
  return 1;
}

/* ---- System colours ---- */

void CViewerApp::UpdateSysColors() {
  // The position in this table is the number passed to QVSysSetColor: 0 sets the highlight colour,
  // 6 the button highlight. Reordering the entries would assign the wrong colours.
  static const int kColors[7] = {COLOR_HIGHLIGHT, COLOR_BTNFACE,     COLOR_BTNSHADOW,   COLOR_BTNTEXT,
                                 COLOR_SCROLLBAR, COLOR_WINDOWFRAME, COLOR_BTNHIGHLIGHT};
  for (int i = 0; i < 7; ++i) {
    QVColor color{};
    PlatColorFromCOLORREF(GetSysColor(kColors[i]), &color);
    QVSysSetColor(i, &color);
  }
}

/* ---- Display and memory ---- */

void PlatGetDisplayInfo(int16_t *depthClass, int16_t *width, int16_t *height) {
  // All results start at -1, which is what the caller gets when either device context cannot be
  // made. Each pointer may be null.
  if (depthClass) *depthClass = -1;
  if (width) *width = -1;
  if (height) *height = -1;
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memory = display ? CreateCompatibleDC(display) : nullptr;
  if (display && memory) {
    // Depth is bits per pixel times planes: 1 bit on 4 planes gives 4, and 8 bits on 1 plane gives
    // 8.
    const int bits = GetDeviceCaps(display, BITSPIXEL) * GetDeviceCaps(display, PLANES);
    if (depthClass) *depthClass = static_cast<int16_t>(ShellDepthClassForBits(bits));
    if (width) *width = static_cast<int16_t>(GetDeviceCaps(memory, HORZRES));
    if (height) *height = static_cast<int16_t>(GetDeviceCaps(memory, VERTRES));
  }
  if (memory) DeleteDC(memory);
  if (display) DeleteDC(display);
}

QSInt32 ShellImageCacheSize(const std::string &settingsPath) {
  // The cache is off by default, and only the value 1 turns it on; 2, for instance, does not.
  const bool enabled = GetPrivateProfileIntA(SHELL_SETTINGS_SECTION, "EnableImageCache", 0, settingsPath.c_str()) == 1;
  return ShellImageCacheSizeFor(enabled, QSMemAvailable());
}
