// The application object: instance data, strings of the resource module and the message loop.
#include "fw_win.h"

#include <algorithm>

namespace {
// Set by the CFwApp constructor and cleared by its destructor; the free functions here reach the
// application through it and must cope with null.
CFwApp *g_app = nullptr;
}

CFwApp *FwGetApp() { return g_app; }

// Without an application, or before it has a resource module, the program's own module serves.
HINSTANCE FwGetResourceHandle() {
  if (g_app && g_app->ResourceHandle()) return g_app->ResourceHandle();
  return GetModuleHandleA(nullptr);
}

void FwSetResourceHandle(HINSTANCE module) {
  if (g_app) g_app->SetResourceHandle(module);
}

std::string FwLoadString(UINT id) {
  // LoadString cannot say how long a string is: grow until it fits.
  std::string text;
  // Tries 256, 1024, 4096, 16384 and 65536 characters in turn.
  for (int size = 256; size <= 65536; size *= 4) {
    text.assign(static_cast<size_t>(size), '\0');
    int n = LoadStringA(FwGetResourceHandle(), id, text.data(), size);
    if (n <= 0) return std::string();
    // LoadString cuts a long string without saying so. A count of 255 in a buffer of 256 may be a
    // cut string, so it is read again with more room.
    if (n < size - 1) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
  }
  return text;
}

void FwInitInstanceData(HINSTANCE instance, const char *cmdLine, int showCommand) {
  if (!g_app) return;
  g_app->m_hInstance = instance;
  // A resource module chosen before start-up is kept.
  if (!g_app->ResourceHandle()) g_app->SetResourceHandle(instance);
  g_app->m_cmdLine = cmdLine ? cmdLine : "";
  g_app->m_nCmdShow = showCommand;
}

// Needs an application object constructed beforehand. InitApplication runs only when there is no
// previous instance; if InitInstance refuses, ExitInstance supplies the exit code and the message
// loop is not entered.
int FwWinMain(HINSTANCE instance, HINSTANCE previous, const char *cmdLine, int showCommand) {
  if (!g_app) return -1;
  FwInitInstanceData(instance, cmdLine, showCommand);
  if (!previous && !g_app->InitApplication()) return -1;
  if (!g_app->InitInstance()) return g_app->ExitInstance();
  return g_app->Run();
}

// The object built last becomes the current application.
CFwApp::CFwApp(const char *appName) {
  if (appName) m_appName = appName;
  g_app = this;
}

// Deletes the document templates, which belong to the application once they are added.
CFwApp::~CFwApp() {
  for (CFwDocTemplate *t : templates_) delete t;
  templates_.clear();
  // A newer application may have taken the place, and its pointer must survive.
  if (g_app == this) g_app = nullptr;
}

bool CFwApp::InitApplication() { return true; }

bool CFwApp::InitInstance() { return true; }

// After WM_QUIT the current message holds the code given to PostQuitMessage in wParam.
int CFwApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

// WM_QUIT makes GetMessage return zero and stays in m_msgCur, where ExitInstance reads it. A
// message claimed by PreTranslateMessage is neither translated nor dispatched.
bool CFwApp::PumpMessage() {
  if (!GetMessageA(&m_msgCur, nullptr, 0, 0)) return false;
  if (!PreTranslateMessage(&m_msgCur)) {
    TranslateMessage(&m_msgCur);
    DispatchMessageA(&m_msgCur);
  }
  return true;
}

bool CFwApp::IsIdleMessage(const MSG *msg) {
  // Mouse moves that do not move, painting and the caret's blink do not
  // start another round of idle work.
  if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
    // Windows can send a mouse move without any movement. The same message at the same point is
    // therefore no reason for idle work, while a new position is recorded and counts.
    if (msg->message == lastMouseMsg_ && msg->pt.x == lastMousePos_.x && msg->pt.y == lastMousePos_.y) return false;
    lastMousePos_ = msg->pt;
    lastMouseMsg_ = msg->message;
    return true;
  }
  return msg->message != WM_PAINT && msg->message != 0x0118;
}

int CFwApp::Run() {
  bool idle = true;
  long count = 0;
  for (;;) {
    // Idle work runs while the queue is empty, until OnIdle answers false. With the OnIdle below
    // that means two calls, for 0 and 1; then PumpMessage waits for the next message.
    while (idle && !PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE))
      if (!OnIdle(count++)) idle = false;
    do {
      if (!PumpMessage()) return ExitInstance();
      // m_msgCur still holds the message just handled; one that counts starts a new round of idle
      // work from 0.
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        count = 0;
      }
    } while (PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

// The first call of a round updates the main frame's commands and those of the active frame, if
// that is a different window. Answering false on the second call ends the round.
bool CFwApp::OnIdle(long count) {
  if (count > 0) return false;
  if (auto *frame = dynamic_cast<CFwFrameWnd *>(m_pMainWnd)) {
    frame->OnIdleUpdateCmdUI();
    if (CFwFrameWnd *active = frame->GetActiveFrame(); active && active != frame) active->OnIdleUpdateCmdUI();
  }
  return true;
}

bool CFwApp::PreTranslateMessage(MSG *msg) {
  // Offer the message to the framework windows from the target up to the
  // main window.
  HWND mainHwnd = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  for (HWND h = msg->hwnd; h; h = GetParent(h)) {
    if (CFwWnd *wnd = CFwWnd::FromHandle(h); wnd && wnd->PreTranslateMessage(msg)) return true;
    // The main window has just had its turn in the line above, so leaving here keeps it from being
    // asked again below.
    if (h == mainHwnd) return false;
  }
  // Reached when the climb did not pass the main window, for example for a message without a
  // window.
  if (m_pMainWnd && m_pMainWnd->m_hWnd && m_pMainWnd->PreTranslateMessage(msg)) return true;
  return false;
}

int CFwApp::DoMessageBox(const char *prompt, UINT type, UINT) {
  HWND owner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  return ::MessageBoxA(owner, prompt ? prompt : "", m_appName.c_str(), type);
}

// Calls nest by count: after +1, +1, -1 the wait cursor stays, and the second -1 brings back the
// earlier one.
void CFwApp::DoWaitCursor(int step) {
  waitCount_ += step;
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  if (waitCount_ > 0) {
    HCURSOR previous = SetCursor(wait);
    // A nested call finds the wait cursor already showing; recording that would lose the cursor to
    // restore.
    if (previous != wait) cursorBeforeWait_ = previous;
  } else {
    waitCount_ = 0;
    SetCursor(cursorBeforeWait_ ? cursorBeforeWait_ : LoadCursorA(nullptr, IDC_ARROW));
  }
}

FW_BEGIN_MESSAGE_MAP(CFwApp, CFwCmdTarget)
FW_ON_COMMAND(FW_CMD_EXIT, OnAppExit)
FW_END_MESSAGE_MAP()

void CFwApp::OnAppExit(unsigned) {
  // Sends WM_CLOSE instead of destroying the window, so its own close handling decides.
  if (m_pMainWnd && m_pMainWnd->m_hWnd) SendMessageA(m_pMainWnd->m_hWnd, WM_CLOSE, 0, 0);
}

void CFwApp::OnWndProcException() { DoMessageBox("An internal error occurred.", MB_OK | MB_ICONSTOP, 0); }

// Takes ownership. Null and repeated templates are ignored; a repeated one would be deleted twice
// by the destructor.
void CFwApp::AddDocTemplate(CFwDocTemplate *docTemplate) {
  if (docTemplate && std::find(templates_.begin(), templates_.end(), docTemplate) == templates_.end())
    templates_.push_back(docTemplate);
}

CFwDoc *CFwApp::OpenDocumentFile(const char *path) {
  CFwDocTemplate *best = nullptr;
  int bestMatch = CFwDocTemplate::kNoAttempt;
  for (CFwDocTemplate *t : templates_) {
    int match = t->MatchDocType(path);
    // Only a strictly better match replaces the choice, so the template added first wins a tie.
    // One that answers kNoAttempt is not chosen.
    if (match > bestMatch) {
      bestMatch = match;
      best = t;
    }
  }
  return best ? best->OpenDocumentFile(path) : nullptr;
}

void CFwApp::CloseAllDocuments() {
  for (CFwDocTemplate *t : templates_) t->CloseAllDocuments();
}

UINT CFwApp::GetProfileInt(const char *section, const char *key, int defaultValue) {
  return GetPrivateProfileIntA(section, key, defaultValue, m_profileName.c_str());
}

std::string CFwApp::GetProfileString(const char *section, const char *key, const char *defaultValue) {
  // Longer values are cut to 4095 characters plus the terminator.
  char buffer[4096];
  buffer[0] = 0;
  GetPrivateProfileStringA(section, key, defaultValue ? defaultValue : "", buffer, sizeof buffer,
                           m_profileName.c_str());
  return buffer;
}

bool CFwApp::WriteProfileInt(const char *section, const char *key, int value) {
  // The longest int, -2147483648, takes 11 characters and a terminator, so 16 are enough.
  char text[16];
  wsprintfA(text, "%d", value);
  return WriteProfileString(section, key, text);
}

bool CFwApp::WriteProfileString(const char *section, const char *key, const char *value) {
  return WritePrivateProfileStringA(section, key, value, m_profileName.c_str()) != 0;
}

// Applies to the whole process, so it belongs before any library is loaded by name. Such loads
// then search the system folder only, which is why FwLoadModuleBeside passes a full path and flags
// of its own.
void FwSetSafeDllSearch() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

std::wstring FwProgramFolder() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A result that fills the buffer means the path was cut, which is treated like a failure.
  if (n == 0 || n >= path.size()) return std::wstring();
  path.resize(n);
  size_t slash = path.find_last_of(L"\\/");
  // The trailing separator is kept, so a file name can be appended directly.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

HMODULE FwLoadModuleBeside(const char *fileName) {
  if (!fileName || !*fileName) return nullptr;
  // Only a plain file name: no folders, no drive.
  for (const char *p = fileName; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return nullptr;
  std::wstring folder = FwProgramFolder();
  if (folder.empty()) return nullptr;
  int n = MultiByteToWideChar(CP_ACP, 0, fileName, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  std::wstring name(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, fileName, -1, name.data(), n);
  // The count from the conversion includes the terminator, which must not become part of the path.
  name.resize(static_cast<size_t>(n - 1));
  std::wstring full = folder + name;
  // The search flag for the library's own folder needs a full path; it lets the library find what
  // it depends on beside itself.
  return LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}
