// Windows of the framework: the window procedure, handle map, creation and subclassing.
#include "fw_win.h"

#include "fw_win_priv.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

// Binds system windows to C++ objects and routes each message to the object that owns the handle.
// The shared state is a handle map, filled by Attach, emptied by Detach and read for each message.
// CreateEx parks its object in a thread-local, and FwWindowProc attaches it on the first message,
// so handlers already run during creation. FwCallWindowProc then calls WindowProc, which tries
// commands, notifications and the message map before DefaultProc. Teardown ends at WM_NCDESTROY:
// the object is detached first, then PostNcDestroy may delete it.
CFwTypedMap<HWND, CFwWnd *> &Windows() {
  static CFwTypedMap<HWND, CFwWnd *> map(32);
  return map;
}

// The object whose window is being created: the first message of a new
// window of a framework class attaches it.
thread_local CFwWnd *t_creating = nullptr;
// Whether the last CreateEx or dialog Create reached its window (and so
// its PostNcDestroy has run when creation failed).
thread_local bool t_attached = false;
// Points at a flag on the stack of the innermost CreateEx of this thread, so the attach can be
// reported even if the object is gone when creation returns.
thread_local bool *t_attachedOut = nullptr;

}  // namespace

LRESULT FwCallWindowProc(CFwWnd *wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG saved = wnd->current_;
  // A handler may destroy the window (and the object) from inside: the
  // object tells every call still running on it through these flags.
  bool deleted = false;
  // The object knows only the innermost flag. Each nested call keeps the previous one here and
  // passes a deletion on to it.
  bool *outer = wnd->deletedFlag_;
  wnd->deletedFlag_ = &deleted;
  wnd->current_.hwnd = hwnd;
  wnd->current_.message = message;
  wnd->current_.wParam = wParam;
  wnd->current_.lParam = lParam;
  LRESULT result = 0;
  try {
    result = wnd->WindowProc(message, wParam, lParam);
  } catch (...) {
    // Nothing may unwind through the system's dispatcher.
    if (CFwApp *app = FwGetApp()) app->OnWndProcException();
  }
  // wnd may be freed memory from here on, so this path uses locals only.
  if (deleted) {
    if (outer) *outer = true;
    return result;
  }
  // Put back before PostNcDestroy, so that a delete there marks the flag of the enclosing call and
  // not this finished one.
  wnd->deletedFlag_ = outer;
  if (message == WM_NCDESTROY) {
    wnd->Detach();
    wnd->PostNcDestroy();  // may delete wnd
    return result;
  }
  // A handler that sends another message re-enters this function. Restoring current_ lets the
  // outer handler still call Default for its own message.
  wnd->current_ = saved;
  return result;
}

LRESULT CALLBACK FwWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CFwWnd *wnd = CFwWnd::FromHandle(hwnd);
  if (!wnd) {
    wnd = t_creating;
    if (!wnd) return DefWindowProcA(hwnd, message, wParam, lParam);
    // Cleared at once, so that a further window created by a handler of this first message is not
    // bound to the same object.
    t_creating = nullptr;
    if (t_attachedOut) *t_attachedOut = true;
    wnd->Attach(hwnd);
  }
  return FwCallWindowProc(wnd, hwnd, message, wParam, lParam);
}

CFwWnd::CFwWnd() = default;

CFwWnd::~CFwWnd() {
  if (deletedFlag_) *deletedFlag_ = true;
  if (m_hWnd) {
    // A window outliving its object would reach freed memory.
    HWND hwnd = m_hWnd;
    if (superProc_) UnsubclassWindow();
    // Detached before the window is destroyed, so the closing messages no longer find this
    // half-destroyed object in the map. After UnsubclassWindow this does nothing, as the handle is
    // already null.
    Detach();
    if (IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
}

CFwWnd *CFwWnd::FromHandle(HWND hwnd) {
  CFwWnd *wnd = nullptr;
  if (hwnd && Windows().Lookup(hwnd, wnd)) return wnd;
  return nullptr;
}

void CFwWnd::Attach(HWND hwnd) {
  m_hWnd = hwnd;
  if (hwnd) Windows().SetAt(hwnd, this);
}

HWND CFwWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd) Windows().RemoveKey(hwnd);
  m_hWnd = nullptr;
  return hwnd;
}

bool CFwWnd::PreCreateWindow(CREATESTRUCTA &cs) {
  if (!cs.lpszClass) cs.lpszClass = FwRegisterClass(CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW));
  return true;
}

bool CFwWnd::CreateEx(DWORD exStyle, const char *className, const char *title, DWORD style, int x, int y, int width,
                      int height, HWND parent, HMENU menuOrId, void *param) {
  CREATESTRUCTA cs{};
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = title;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.hwndParent = parent;
  cs.hMenu = menuOrId;
  cs.hInstance = FwGetApp() ? FwGetApp()->m_hInstance : GetModuleHandleA(nullptr);
  cs.lpCreateParams = param;
  if (!PreCreateWindow(cs)) return false;
  // Creation nests when a WM_CREATE handler creates children, so the outer values are kept and put
  // back afterwards.
  CFwWnd *outer = t_creating;
  bool *outerAttached = t_attachedOut;
  bool attached = false;
  t_creating = this;
  t_attachedOut = &attached;
  HWND hwnd = CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                              cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  t_creating = outer;
  t_attachedOut = outerAttached;
  // If creation failed, PostNcDestroy may already have deleted this object, so no member is read
  // before the handle is tested.
  t_attached = attached;
  if (!hwnd) {
    // A window destroyed during its own creation has already left.
    return false;
  }
  // The class must lead to FwWindowProc; otherwise nothing attached the object and the handles
  // differ.
  return m_hWnd == hwnd;
}

bool CFwWnd::DestroyWindow() {
  if (!m_hWnd) return false;
  // WM_NCDESTROY arrives before this call returns and may delete the object, so no member is
  // touched after it.
  return ::DestroyWindow(m_hWnd) != 0;
}

bool CFwWnd::SubclassWindow(HWND hwnd) {
  if (!hwnd || m_hWnd || FromHandle(hwnd)) return false;
  // Attached before the procedure is swapped, so the first message to reach FwWindowProc finds its
  // object.
  Attach(hwnd);
  superProc_ =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FwWindowProc)));
  return true;
}

bool CFwWnd::SubclassDlgItem(UINT id, CFwWnd *parent) {
  return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

HWND CFwWnd::UnsubclassWindow() {
  if (!m_hWnd || !superProc_) return nullptr;
  SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(superProc_));
  superProc_ = nullptr;
  return Detach();
}

LRESULT CFwWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) return 0;
  } else if (message == WM_NOTIFY) {
    LRESULT result = 0;
    if (OnNotify(wParam, lParam, &result)) return result;
  }
  FwResult result = 0;
  if (DispatchMapMessage(message, wParam, lParam, &result)) return result;
  return DefaultProc(message, wParam, lParam);
}

LRESULT CFwWnd::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The saved procedure value can be a special handle instead of an address, so it must go through
  // CallWindowProcA.
  if (superProc_) return CallWindowProcA(superProc_, m_hWnd, message, wParam, lParam);
  return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CFwWnd::Default() { return DefaultProc(current_.message, current_.wParam, current_.lParam); }

bool CFwWnd::PreTranslateMessage(MSG *) { return false; }

void CFwWnd::PostNcDestroy() {}

bool CFwWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  unsigned id = LOWORD(wParam);
  unsigned code = HIWORD(wParam);
  // With wParam 0x030003E9 from a control, the id is 1001 and the code 0x300, which goes to the
  // control map. A button click has code 0 and falls through.
  if (lParam != 0 && code != 0) return DispatchMapControl(code, id);
  // Menus, accelerators and button clicks are commands.
  return OnCmdMsg(id, FwCmdCode::Command, nullptr);
}

bool CFwWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT *result) {
  const NMHDR *header = reinterpret_cast<const NMHDR *>(lParam);
  if (!header) return false;
  FwResult r = 0;
  bool handled =
      DispatchMapNotify(header->code, static_cast<unsigned>(header->idFrom), const_cast<NMHDR *>(header), &r);
  if (handled && result) *result = r;
  return handled;
}

CFwWnd *CFwWnd::GetParentWnd() const { return m_hWnd ? FromHandle(::GetParent(m_hWnd)) : nullptr; }

CFwFrameWnd *CFwWnd::GetParentFrame() const {
  if (!m_hWnd) return nullptr;
  // GetParent gives the owner for a popup, so the walk also climbs out of dialogs. Windows without
  // an object are stepped over.
  for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h))
    if (auto *frame = dynamic_cast<CFwFrameWnd *>(FromHandle(h))) return frame;
  return nullptr;
}

bool FwLastCreateReachedWindow() { return t_attached; }

void FwSetLastCreateReachedWindow(bool reached) { t_attached = reached; }

const char *FwRegisterClass(UINT style, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::map<std::string, std::string> registered;
  char name[128];
  // The name spells out all four attributes, so equal requests share one class and different ones
  // cannot collide.
  std::snprintf(name, sizeof name, "FwWnd:%x:%p:%p:%p", style, static_cast<void *>(cursor),
                static_cast<void *>(background), static_cast<void *>(icon));
  auto it = registered.find(name);
  if (it != registered.end()) return it->second.c_str();
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = &FwWindowProc;
  wc.hInstance = FwGetApp() ? FwGetApp()->m_hInstance : GetModuleHandleA(nullptr);
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name;
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  // The map owns the returned text, and its nodes do not move, so the pointer stays good after
  // later registrations.
  return registered.emplace(name, name).first->second.c_str();
}

void CFwMenuState::Enable(bool on) {
  CFwCmdState::Enable(on);
  // index_ is a position, not a command id, so adding or removing an earlier item while this
  // object is in use would shift the target.
  EnableMenuItem(menu_, index_, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}

void CFwMenuState::SetCheck(int check) {
  CFwCmdState::SetCheck(check);
  CheckMenuItem(menu_, index_, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CFwMenuState::SetText(const char *text) {
  CFwCmdState::SetText(text);
  if (!text) return;
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<char *>(text);
  SetMenuItemInfoA(menu_, index_, TRUE, &info);
}
