// The scan dialog: set-up from the registry, device selection and
// configuration, the scan loop's messages, the next-page prompt, and the
// end of a scan handed to the page builder.
#include <cstdio>
#include <cstring>
#include <new>

#include "scan_loop.h"
#include "scan_win.h"
#include "sweeper.h"

namespace {

// Runs the scan dialog as a chain of window messages over one shared state, g. Start allocates the
// buffers, starts the server and restores the stored choices; OK leads to StartScan, which opens
// the server's job and reports the outcome to gLoop. The loop acts through Actions, whose posted
// messages come back to ScanDlgProc and run ScanStep, while acknowledgements arrive as posted
// records. Finish closes the job and passes the page files on, either to the page builder or to
// the test window. CleanUp frees everything and may run twice, so it clears what it frees.
constexpr UINT kCleanUp = 1662;
constexpr int kDeviceField = 1012, kSelect = 1003, kConfigure = 1004, kFlip = 1013, kList = 1000;
constexpr int kBrowse = 1002, kName = 1009, kPath = 1010;
// The size in bytes of the device, directory and base buffers; registry reads into them are given
// one less.
constexpr size_t kText = 255;

void Log(const char *text) { PLUGIN_LOG(text, 1); }

// The names the dialogs use: the plug-in's, or the test window's.
struct Names {
  // The two sets are switched as a whole, so the test window's stored settings stay apart from the
  // plug-in's.
  const char *title, *product, *section, *device, *support, *type;
};
const Names kPlugInNames = {"Orvane Quillon Scan", kScanProduct,   kScanSection,
                            "1.0\\Default",        "1.0\\Support", "1.0\\Type"};
const Names kTesterNames = {"Tovik", "Tovik", "Preferences", "1.0\\DefaultScanner32", "1.0\\Support32", "1.0\\Type32"};
const Names &N() { return ScanTester() ? kTesterNames : kPlugInNames; }

void ErrorBox(QSUns16 status, const char *text) {
  if (ScanTester())
    TesterErrorBox(status, text);
  else
    ScanErrorBox(status, text);
}
void WaitCursor(bool on) {
  if (!ScanTester()) ScanWaitCursor(on);
}
QSUns16 Language() { return ScanTester() ? TesterModuleLanguage() : ScanModuleLanguage(); }
// The test window's templates: selection 8, next-page prompt 7, status 4.
int DialogId(int id) {
  if (!ScanTester()) return PlugInLocalDialogId(id);
  return id == 1007 ? 8 : id == 1006 ? 7 : id == 1003 ? 4 : id;
}

class Actions : public ScanLoopActions {
 public:
  void PostScanStep(bool flip) override;
  int Prompt(QSUns16 flags) override;
  void ShowError(QSUns16 status, const char *text) override { ErrorBox(status, text); }
  void ShowListFull(const char *file) override {
    MessageBoxA(nullptr, "bogus", nullptr, MB_OK);
    // The page is not kept: nor is its file.
    if (file && *file) DeleteFileA(file);
  }
  void Finish(bool make, bool reorder) override;
  void Log(const char *text) override { PLUGIN_LOG(text, 1); }
};

// One set per process, made at the dialog's start and freed by its
// clean-up.
struct State {
  HWND dialog = nullptr;
  HINSTANCE instance = nullptr;
  // Null before Start and after CleanUp; the message handlers test it to ignore scan steps that
  // arrive too late.
  TovikRequestBlock *record = nullptr;
  // Three blocks of kText bytes from PlugInAlloc, given back with PlugInFree in CleanUp.
  char *device = nullptr, *directory = nullptr, *base = nullptr;
  // Zero until Start registers them. The dialog procedure therefore also checks that a message is
  // not 0, or WM_NULL would match.
  UINT ackMessage = 0, scanMessage = 0;
  TovikClient *client = nullptr;
  // False when bit 0x01 of the device's pluginFlavor is set; ScanStep then opens no status
  // display.
  bool showProgress = true;
  QSUns16 type = TovikSingleSidedPage;
  bool editing = false;             // the Name field is being set back
  char claimed[MAX_PATH + 1] = "";  // the file that holds the page files' base name
} g;

// Stands before gLoop because the loop is built with a reference to it, and objects in one source
// are constructed in order.
Actions gActions;
ScanLoop gLoop(gActions);

// Wipes the window handles, texts and procedure pointers alike. Callers fill in what they need
// afterwards, and the client sets the procedures again in Run.
void EmptyRecord() {
  if (g.record) std::memset(g.record, 0, sizeof(TovikRequestBlock));
}

// Cuts a text that is too long, always terminates it, and treats null as "".
void CopyText(char *to, size_t size, const char *from) { std::snprintf(to, size, "%s", from ? from : ""); }

// Tries prefixes of 1, 2, 3 and more characters with "..." after them, and stops at the first that
// is as wide as the field. If the name runs out first, it is shown whole without the dots.
void ScanFitDeviceName(HWND dialog, const char *name) {
  HWND field = GetDlgItem(dialog, kDeviceField);
  const bool empty = !name || !*name;
  // Neither scanning nor configuring makes sense without a device, so both buttons follow the
  // name.
  EnableWindow(GetDlgItem(dialog, IDOK), !empty);
  EnableWindow(GetDlgItem(dialog, kConfigure), !empty);
  if (empty) {
    SetWindowTextA(field, "<No device selected>");
  } else {
    RECT box{};
    GetWindowRect(field, &box);
    HDC dc = GetDC(dialog);
    // A fresh device context has the system font; measuring with the dialog's own font gives the
    // widths the field will really show.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    const size_t length = std::strlen(name);
    // Room for a name of 255 characters at most, three dots and the terminator.
    char shown[kText + 4];
    size_t i = 1;
    for (;; ++i) {
      std::snprintf(shown, sizeof shown, "%.*s...", static_cast<int>(i), name);
      SIZE extent{};
      GetTextExtentPoint32A(dc, shown, static_cast<int>(std::strlen(shown)), &extent);
      if (i >= length || extent.cx >= box.right - box.left) break;
    }
    if (i >= length) CopyText(shown, sizeof shown, name);
    // The dialog's font must be out of the context before it is released.
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    SetWindowTextA(field, shown);
  }
  // Paints now, because the callers may go on to a slow server call during which no paint message
  // is handled.
  UpdateWindow(dialog);
}

// Uses the answer CheckDevice left in the record. A pluginFlavor of 2, for example, keeps the
// progress display and disables Configure.
void ApplyFlavors(HWND dialog) {
  g.showProgress = (g.record->pluginFlavor & 0x01) == 0;
  EnableWindow(GetDlgItem(dialog, kConfigure), (g.record->pluginFlavor & 0x02) == 0 && g.device && *g.device);
  // Relies on the four button ids being consecutive, as do the other loops over them.
  for (int button = ScanButtonSingleSidedPage; button <= ScanButtonDoubleSidedStack; ++button)
    EnableWindow(GetDlgItem(dialog, button), ScanTypeEnabled(g.record->documentFlavor, button));
}

// Remembers the device's abilities as three numbers in a fixed order, such as "3,7,2", so the next
// Start can set the buttons from the registry. The order must match the one ScanParseSupport
// expects.
void WriteSupport() {
  char text[60];
  std::snprintf(text, sizeof text, "%d,%d,%d", g.record->documentFlavor, g.record->pixelFlavor, g.record->pluginFlavor);
  PlugInRegSetString(N().product, N().section, N().support, text);
}

// Asks the server about g.device and leaves status and flavors in the record, replacing what it
// held. With a null window the instance is null as well and the Identifier put to the server is 0.
void CheckDevice(HWND window) {
  EmptyRecord();
  g.record->context = window;
  g.record->window = window;
  g.record->instance = window ? g.instance : nullptr;
  CopyText(g.record->device, sizeof g.record->device, g.device);
  TovikClientInfo(g.client, g.record);
}

bool PageFileName();
void TesterFields(HWND dialog);

// Returns false after it has ended the dialog itself. What was allocated by then is not freed
// here: CleanUp does that when the window is destroyed.
bool Start(HWND dialog) {
  g.dialog = dialog;
  g.instance = ScanTester() ? ScanTesterInstance() : static_cast<HINSTANCE>(gPlugInModule);
  SetWindowTextA(dialog, N().title);
  g.record = static_cast<TovikRequestBlock *>(PlugInAlloc(sizeof(TovikRequestBlock)));
  g.device = static_cast<char *>(PlugInAlloc(kText));
  g.directory = static_cast<char *>(PlugInAlloc(kText));
  g.base = static_cast<char *>(PlugInAlloc(kText));
  g.ackMessage = RegisterWindowMessageA("Tovik:Ack:Message");
  g.scanMessage = RegisterWindowMessageA("Tovik:Scan:Message");
  bool started = false;
  // Starting the server and asking it about the stored device take a while.
  WaitCursor(true);
  // If one of the four blocks could not be allocated, no client is made and started stays false,
  // so that case shares the failure path below.
  if (g.record && g.device && g.directory && g.base) g.client = new (std::nothrow) TovikClient(&started);
  if (!started) {
    WaitCursor(false);
    // A missing part of the install was named already.
    const bool told = g.client && g.client->told;
    // The told flag had to be copied out first, since it goes with the object.
    delete g.client;
    g.client = nullptr;
    Log("Unable to start OLE server");
    if (!told) ErrorBox(ScanTester() ? 990 : 19, nullptr);
    EndDialog(dialog, 1);
    return false;
  }
  PlugInRegGetString(N().product, N().section, N().device, "", g.device, kText - 1);
  ScanFitDeviceName(dialog, g.device);
  if (*g.device) {
    CheckDevice(nullptr);
    if (g.record->status != TovikStatusSuccess) {
      // A stored device that no longer answers is forgotten together with its abilities, so the
      // read further down finds "0,0,0".
      PlugInRegSetString(N().product, N().section, N().device, "");
      PlugInRegSetString(N().product, N().section, N().support, "0,0,0");
    }
  }
  WaitCursor(false);
  // Drops the answer just received: the flavors used from here on are the stored ones, which
  // Select wrote when the device was chosen.
  EmptyRecord();
  char support[101] = "";
  PlugInRegGetString(N().product, N().section, N().support, "0,0,0", support, 100);
  ScanFlavors flavors;
  ScanParseSupport(support, &flavors);
  g.record->documentFlavor = flavors.documentFlavor;
  g.record->pixelFlavor = flavors.pixelFlavor;
  g.record->pluginFlavor = flavors.pluginFlavor;
  g.showProgress = (flavors.pluginFlavor & 0x01) == 0;
  // Only ever disables. Whether Configure may be used at all was settled by ScanFitDeviceName from
  // the device name.
  if (flavors.pluginFlavor & 0x02) EnableWindow(GetDlgItem(dialog, kConfigure), FALSE);
  // A documentFlavor of 0 leaves the four buttons as the template has them.
  if (flavors.documentFlavor != 0)
    for (int button = ScanButtonSingleSidedPage; button <= ScanButtonDoubleSidedStack; ++button)
      if (!ScanTypeEnabled(flavors.documentFlavor, button)) EnableWindow(GetDlgItem(dialog, button), FALSE);
  g.type = ScanStartType(PlugInRegGetInt(N().product, N().section, N().type, 1), flavors.documentFlavor);

  // A Name field exists in the test window's template only, so its presence decides where the page
  // files' folder and base name come from.
  if (GetDlgItem(dialog, kName)) {
    TesterFields(dialog);
  } else if (!PageFileName()) {
    Log("Unable to name the page files");
    ErrorBox(TovikStatusDiskFull, nullptr);
    EndDialog(dialog, 1);
    return false;
  }

  CheckRadioButton(dialog, ScanButtonSingleSidedPage, ScanButtonDoubleSidedStack, ScanButtonOfType(g.type));
  PlugInCenterWindow(dialog);
  // The dialog procedure returns 0 for WM_INITDIALOG, so the system keeps this focus. With no
  // device OK is disabled, and the focus goes to Select instead.
  SetFocus(GetDlgItem(dialog, IsWindowEnabled(GetDlgItem(dialog, IDOK)) ? IDOK : kSelect));
  return true;
}

// Page files: a file the system names and creates in the user's temporary
// folder claims the base name for this dialog.
bool PageFileName() {
  // The claimed file stays on disk while the dialog lives, so no other dialog is given the same
  // name; CleanUp deletes it.
  if (!ScanPageFileBase(g.claimed, sizeof g.claimed, g.directory, g.base, kText)) return false;
  char line[MAX_PATH + 40];
  std::snprintf(line, sizeof line, "Scan page file claimed: %s", g.claimed);
  Log(line);
  return true;
}

// The test window's Name field holds 8 characters for a page type and 6
// for a stack, cut when a stack is chosen.
void LimitName(HWND dialog, QSUns16 type, bool cut) {
  // The plug-in's own template has no such field, so the call does nothing there.
  HWND name = GetDlgItem(dialog, kName);
  if (!name) return;
  const int limit = type == TovikSingleSidedStack || type == TovikDoubleSidedStack ? 6 : 8;
  if (cut && limit == 6) {
    char text[kText + 1] = "";
    GetWindowTextA(name, text, sizeof text);
    if (std::strlen(text) > 6) {
      // "SCANNED1" becomes "SCANNE".
      text[6] = 0;
      SetWindowTextA(name, text);
    }
  }
  // The limit applies to typing and does not shorten text already in the field, hence the cut
  // above.
  SendMessageA(name, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
}

void TesterFields(HWND dialog) {
  PlugInRegGetString(N().product, N().section, "1.0\\Path32", "C:\\", g.directory, kText - 1);
  SetDlgItemTextA(dialog, kPath, g.directory);
  SetDlgItemTextA(dialog, kName, "NEW");
  // "NEW" is shorter than either limit, so nothing needs cutting.
  LimitName(dialog, g.type, false);
}

// A Name holding a character a file name cannot take loses every ".",
// "/", ":" and backslash; the caret moves one position left.
void NameUpdated(HWND dialog) {
  // Setting the text below sends EN_UPDATE again and would re-enter this function; the flag stops
  // that.
  if (g.editing) return;
  HWND name = GetDlgItem(dialog, kName);
  char text[kText + 1] = "";
  GetWindowTextA(name, text, sizeof text);
  if (!std::strpbrk(text, ":.\\/*?")) return;
  DWORD start = 0, end = 0;
  SendMessageA(name, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // Compacts the text in place: to never passes from, so no character is overwritten before it is
  // read. "A:B.C" becomes "ABC".
  size_t to = 0;
  for (size_t from = 0; text[from]; ++from)
    if (!std::strchr(".:/\\", text[from])) text[to++] = text[from];
  text[to] = 0;
  g.editing = true;
  SetWindowTextA(name, text);
  g.editing = false;
  // A caret at 3 moves to 2, and one at 0 stays. Setting the text puts the caret at the start, so
  // it has to be placed again.
  const DWORD caret = start > 0 ? start - 1 : 0;
  SendMessageA(name, EM_SETSEL, caret, caret);
}

void Browse(HWND dialog) {
  Log("ScanDlgProc.Browse");
  char path[kText + 1] = "";
  GetDlgItemTextA(dialog, kPath, path, sizeof path);
  const char *chosen = TesterBrowse(dialog, path);
  // Null means no folder was chosen, and then neither the field nor the registry changes.
  if (!chosen) return;
  Log(chosen);
  SetDlgItemTextA(dialog, kPath, chosen);
  PlugInRegSetString(N().product, N().section, "1.0\\Path32", chosen);
}

// Carries two strings through the single parameter of a dialog. It may live on the caller's stack
// because the dialog is modal.
struct SelectPair {
  const char *current;
  const char *list;
};

// Returns a positive number only when the user left the list with OK. The choice itself is passed
// on through the registry, not through the result.
INT_PTR ScanSelectDevice(HWND dialog) {
  Log("Select");
  EmptyRecord();
  g.record->context = dialog;
  g.record->window = dialog;
  g.record->instance = g.instance;
  g.record->language = Language();
  WaitCursor(true);
  char *list = TovikClientList(g.client, g.record);
  WaitCursor(false);
  INT_PTR result = 0;
  if (!list || !*list) {
    Log("Select no devices");
    ErrorBox(ScanTester() ? 995 : 15, nullptr);
  } else {
    SelectPair pair = {g.device, list};
    result = DialogBoxParamA(g.instance, MAKEINTRESOURCEA(DialogId(1007)), dialog, SelectDlgProc,
                             reinterpret_cast<LPARAM>(&pair));
  }
  PlugInFree(list);
  // DialogBoxParam gives -1 when the dialog cannot be made; callers see that as no choice.
  return result > 0 ? result : 0;
}

// Picks up the name SelectDlgProc stored, asks the server about that device, then adjusts the
// buttons and stores its abilities for the next start.
void Select(HWND dialog) {
  if (!ScanSelectDevice(dialog)) return;
  PlugInRegGetString(N().product, N().section, N().device, "", g.device, kText - 1);
  ScanFitDeviceName(dialog, g.device);
  CheckDevice(nullptr);
  if (g.record->status != TovikStatusSuccess) return;
  ApplyFlavors(dialog);
  // A page type chosen for the former device may not exist on the new one. The choice then falls
  // back to single-sided pages, and g.type must follow the button.
  if (!IsWindowEnabled(GetDlgItem(dialog, ScanButtonOfType(g.type)))) {
    CheckDlgButton(dialog, ScanButtonOfType(g.type), BST_UNCHECKED);
    CheckDlgButton(dialog, ScanButtonSingleSidedPage, BST_CHECKED);
    g.type = TovikSingleSidedPage;
  }
  WriteSupport();
}

void Configure(HWND dialog) {
  Log("ScanDlgProc.Configure");
  EmptyRecord();
  g.record->context = dialog;
  g.record->window = dialog;
  g.record->instance = g.instance;
  g.record->language = Language();
  CopyText(g.record->product, sizeof g.record->product, N().title);
  CopyText(g.record->device, sizeof g.record->device, g.device);
  g.record->pixelFlavor = 7;
  TovikClientConfigure(g.client, g.record);
  if (g.record->status != TovikStatusSuccess) {
    Log("ScanDlgProc.Configure failure");
    // The text is the one the server gave, copied into the record by CopyError, and is empty when
    // there was none.
    ErrorBox(g.record->status, g.record->error);
  }
}

void BringOwnerForward(HWND dialog) {
  if (HWND owner = GetWindow(dialog, GW_OWNER)) {
    BringWindowToTop(owner);
    SetForegroundWindow(owner);
    SetActiveWindow(owner);
  }
}

// Collects the choices, hides the dialog and opens the job. The dialog stays alive though hidden,
// because the following steps arrive as messages to its window.
void StartScan(HWND dialog) {
  Log("ScanDlgProc.Start");
  // Stands if no button is checked.
  QSUns16 type = TovikSingleSidedPage;
  for (int button = ScanButtonSingleSidedPage; button <= ScanButtonDoubleSidedStack; ++button)
    if (IsDlgButtonChecked(dialog, button) == BST_CHECKED) type = ScanTypeOfButton(button);
  g.type = type;
  if (HWND name = GetDlgItem(dialog, kName)) {
    char path[kText + 1] = "";
    // An empty Path field keeps the folder already in g.directory.
    if (GetDlgItemTextA(dialog, kPath, path, sizeof path) > 0) CopyText(g.directory, kText, path);
    GetWindowTextA(name, g.base, static_cast<int>(kText));
  }
  // Comes before the open, so that its outcome, passed to Opened below, meets a loop already set
  // for this type.
  gLoop.Reset(type);
  PlugInRegSetInt(N().product, N().section, N().type, type);
  Log("Scan");
  EmptyRecord();
  g.record->context = dialog;
  g.record->window = dialog;
  g.record->instance = g.instance;
  g.record->language = Language();
  g.record->pixelFlavor = 7;
  g.record->documentType = type;
  CopyText(g.record->device, sizeof g.record->device, g.device);
  // Joins folder and base with exactly one backslash between them: "C:\" and "NEW" give "C:\NEW",
  // "C:\T" and "QS1A" give "C:\T\QS1A".
  const size_t n = std::strlen(g.directory);
  std::snprintf(g.record->file, sizeof g.record->file, "%s%s%s", g.directory,
                n > 0 && g.directory[n - 1] == '\\' ? "" : "\\", g.base);
  char line[600];
  std::snprintf(line, sizeof line, "Scan basename: %s", g.record->file);
  Log(line);
  CopyText(g.record->product, sizeof g.record->product, N().title);
  // Done before the dialog is hidden; otherwise the system may activate a window of another
  // program when the active one disappears.
  BringOwnerForward(dialog);
  ShowWindow(dialog, SW_HIDE);
  EnableWindow(dialog, FALSE);
  // Stays on past the end of this function; Finish turns it off.
  WaitCursor(true);
  TovikClientOpen(g.client, g.record);
  if (g.record->status == TovikStatusSuccess) CopyText(g.device, kText, g.record->device);
  // Passes the type read back from the server, not the one the user chose. A failed open goes the
  // same way, so the loop decides what follows.
  gLoop.Opened(g.record->status, g.record->documentType, g.record->error);
}

// One step per posted message, so the dialog's thread returns to its message loop between pages
// and can take in acknowledgements.
void ScanStep(HWND dialog, bool flip) {
  Log("Scan start");
  if (g.showProgress) PlugInShowStatus(1, 0, DialogId(1003), dialog, g.instance, g.device);
  // Uses the record as Open left it, without emptying it; status and error are replaced by this
  // call's answers.
  TovikClientScan(g.client, g.record, flip ? 1 : 0);
  gLoop.Scanned(g.record->status, g.record->error);
}

// Runs for kCleanUp and again for WM_DESTROY when the user cancels. Pointers and the claimed name
// are cleared after use, so the second run finds nothing left to free or delete.
void CleanUp(HWND dialog) {
  BringOwnerForward(dialog);
  delete g.client;
  g.client = nullptr;
  gLoop.FreeFiles();
  ScanAckFreeAll();
  if (*g.claimed) {
    DeleteFileA(g.claimed);
    *g.claimed = 0;
  }
  // Goes through the addresses of the three pointers, so that the members of g themselves become
  // null.
  for (char **text : {&g.base, &g.directory, &g.device}) {
    PlugInFree(*text);
    *text = nullptr;
  }
  PlugInFree(g.record);
  g.record = nullptr;
  Log("ScanDlgProc.EXIT");
}

// The test window takes over the files and the end of the dialog. The plug-in builds the document
// if asked, deletes the page files and closes the dialog, which brings on CleanUp.
void ScanFinished(HWND dialog, bool make, const char *files, bool reorder) {
  if (ScanTester()) {
    TesterFinished(dialog, make, files, reorder);
    return;
  }
  Log("Finished");
  if (make) {
    ScanWaitCursor(true);
    ScanMakePDFFile(dialog, files, reorder);
    ScanWaitCursor(false);
  }
  // Comes after the document is built from these files, and also runs when none was wanted.
  ScanDeleteFiles(files);
  Log("Finished");
  EndDialog(dialog, 0);
}

// Posted rather than sent: the loop's current call returns first, and steps do not nest inside one
// another.
void Actions::PostScanStep(bool flip) { PostMessageA(g.dialog, g.scanMessage, flip ? 1 : 0, 0); }

struct PromptParams {
  QSUns16 flags;
  const char *title;
};

// Blocks until the user answers and returns the ScanAnswer value NextDlgProc ended with, or -1
// when the dialog could not be made. The device name serves as its title.
int Actions::Prompt(QSUns16 flags) {
  PlugInShowStatus(0, -1, 0, nullptr, nullptr, nullptr);
  PromptParams params = {flags, g.device};
  return static_cast<int>(DialogBoxParamA(g.instance, MAKEINTRESOURCEA(DialogId(1006)), g.dialog, NextDlgProc,
                                          reinterpret_cast<LPARAM>(&params)));
}

void Actions::Finish(bool make, bool reorder) {
  PlugInShowStatus(0, -1, 0, nullptr, nullptr, nullptr);
  // The server's job is closed before the page files are used or deleted.
  TovikClientClose(g.client, g.record);
  ScanFinished(g.dialog, make, gLoop.Files(), reorder);
  WaitCursor(false);
}

}  // namespace

extern "C" INT_PTR CALLBACK ScanDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_INITDIALOG) {
    Start(dialog);
    return 0;
  }
  if (message == kCleanUp || message == WM_DESTROY) {
    CleanUp(dialog);
    return 0;
  }
  if (message == WM_COMMAND) {
    switch (LOWORD(first)) {
      case IDOK: StartScan(dialog); break;
      case IDCANCEL:
        // Sent, not posted, so the server is released and the files are gone before the dialog
        // ends.
        SendMessageA(dialog, kCleanUp, 0, 0);
        EndDialog(dialog, 0);
        break;
      case kSelect: Select(dialog); break;
      case kConfigure: Configure(dialog); break;
      case kBrowse:
        if (GetDlgItem(dialog, kPath)) Browse(dialog);
        break;
      case kName:
        // An edit field sends several notifications under its id; EN_UPDATE comes before the
        // changed text is drawn, so forbidden characters do not flash up.
        if (HIWORD(first) == EN_UPDATE) NameUpdated(dialog);
        break;
      case ScanButtonSingleSidedPage:
      case ScanButtonSingleSidedStack:
      case ScanButtonDoubleSidedPage:
      case ScanButtonDoubleSidedStack:
        if (HIWORD(first) == BN_CLICKED) LimitName(dialog, ScanTypeOfButton(LOWORD(first)), true);
        break;
      default: break;
    }
    return 0;
  }
  // A step posted before CleanUp can still arrive after it; the null record makes it count for
  // nothing. The first parameter carries flip.
  if (message != 0 && message == g.scanMessage && g.record) {
    ScanStep(dialog, first != 0);
    return 0;
  }
  if (message != 0 && message == g.ackMessage) {
    Log("Ack");
    // Only a record this process handed out is read and freed: anyone
    // can post this message with any number in it.
    if (ScanAckTake(reinterpret_cast<const void *>(second))) {
      auto *r = reinterpret_cast<TovikAckRecord *>(second);
      // After CleanUp the loop is not told any more, but the record is still freed.
      if (g.record) gLoop.Acknowledged(*r);
      PlugInFree(r);
    } else {
      Log("Ack not ours");
    }
    Log("Ack");
    return 0;
  }
  return 0;
}

extern "C" INT_PTR CALLBACK SelectDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_INITDIALOG) {
    Log("SelectDlgProc.InitDialog");
    const auto *pair = reinterpret_cast<const SelectPair *>(second);
    HWND list = GetDlgItem(dialog, kList);
    int selected = -1;
    int index = 0;
    // Steps over each name and its NUL until it meets the empty name that ends the list. For A,
    // NUL, B, C, NUL, NUL the steps are 2 and 3, ending on the last NUL.
    for (const char *name = pair->list; *name; name += std::strlen(name) + 1, ++index) {
      Log(name);
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // Compares as many characters as the current name has, ignoring case, and the first match
      // wins. An empty current name matches the first entry, so that one is preselected.
      if (selected < 0 && pair->current && _strnicmp(name, pair->current, std::strlen(pair->current)) == 0)
        selected = index;
    }
    if (selected >= 0) SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    PlugInCenterWindow(dialog);
    SetFocus(GetDlgItem(dialog, IDOK));
    return FALSE;
  }
  if (message == WM_COMMAND && LOWORD(first) == IDOK) {
    HWND list = GetDlgItem(dialog, kList);
    LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (at != LB_ERR) {
      char name[kText + 1] = "";
      // LB_GETTEXT is not told the buffer's size, so the length is checked first: 255 characters
      // and the terminator just fit.
      if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0) < static_cast<LRESULT>(sizeof name)) {
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name));
        // This is how the choice gets back: Select reads the same value after the dialog closes.
        PlugInRegSetString(N().product, N().section, N().device, name);
      }
    }
    // OK with nothing selected also ends with TRUE, and the stored device stays as it was.
    EndDialog(dialog, TRUE);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(first) == IDCANCEL) {
    EndDialog(dialog, FALSE);
    return TRUE;
  }
  return FALSE;
}

extern "C" INT_PTR CALLBACK NextDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_INITDIALOG) {
    const auto *params = reinterpret_cast<const PromptParams *>(second);
    // The loop's flags say which answers are open at this point; the other buttons are disabled.
    EnableWindow(GetDlgItem(dialog, IDOK), (params->flags & ScanPromptOk) != 0);
    EnableWindow(GetDlgItem(dialog, kFlip), (params->flags & ScanPromptFlip) != 0);
    EnableWindow(GetDlgItem(dialog, IDCANCEL), (params->flags & ScanPromptDone) != 0);
    if (params->title) SetWindowTextA(dialog, params->title);
    PlugInCenterWindow(dialog);
    SetFocus(GetDlgItem(dialog, IDOK));
    // FALSE tells the system that the focus was set here and must not be moved to the first
    // control.
    return FALSE;
  }
  if (message == WM_COMMAND) {
    switch (LOWORD(first)) {
      case IDOK: EndDialog(dialog, ScanAnswerOk); return TRUE;
      case IDCANCEL:
        // Esc is Done only where Done is offered.
        if (IsWindowEnabled(GetDlgItem(dialog, IDCANCEL))) EndDialog(dialog, ScanAnswerDone);
        return TRUE;
      case kFlip: EndDialog(dialog, ScanAnswerFlip); return TRUE;
      default: break;
    }
  }
  return FALSE;
}

// Splits the claimed file into what StartScan joins again: C:\T\QS1A.tmp gives the folder C:\T,
// without its backslash, and the base QS1A. On failure past the argument check the three outputs
// are empty and no file is left behind.
bool ScanPageFileBase(char *claimed, size_t claimedSize, char *directory, char *base, size_t size) {
  if (!claimed || claimedSize == 0 || !directory || !base || size == 0) return false;
  *claimed = *directory = *base = 0;
  char folder[MAX_PATH + 1] = "";
  const DWORD n = GetTempPathA(sizeof folder, folder);
  // A result as large as the buffer is the size needed, not a length written, so the folder text
  // cannot be used.
  if (n == 0 || n >= sizeof folder) return false;
  // With 0 the system picks a number no file in the folder has and creates
  // the file exclusively, so the name is ours until we delete it.
  char name[MAX_PATH + 1] = "";
  if (!GetTempFileNameA(folder, "QS", 0, name)) return false;
  const char *slash = std::strrchr(name, '\\');
  const size_t folderLength = slash ? static_cast<size_t>(slash - name) : 0;
  // A part that does not fit is refused rather than cut, since a cut name would mean another file.
  // The file already exists by now and has to be deleted.
  if (!slash || std::strlen(name) >= claimedSize || folderLength >= size || std::strlen(slash + 1) >= size) {
    DeleteFileA(name);
    return false;
  }
  CopyText(claimed, claimedSize, name);
  std::snprintf(directory, size, "%.*s", static_cast<int>(folderLength), name);
  CopyText(base, size, slash + 1);
  // The extension belongs to the claim file alone; the base keeps what stands before the dot.
  if (char *dot = std::strrchr(base, '.')) *dot = 0;
  return true;
}
