// Frames of the framework (single, MDI main and child), the control bar and the document template.
#include "fw_win.h"

#include <algorithm>

// ---- Control bars ----

CFwControlBar::CFwControlBar() = default;

// A bar that is a member of a derived frame dies before the frame's base part, so the frame's list
// is still there to be updated.
CFwControlBar::~CFwControlBar() {
  if (owner_) owner_->RemoveControlBar(this);
}

// The window starts with no size; the frame's next layout pass places it. The id becomes the child
// window id by which GetControlBar finds the bar. The owner is set only once the window exists.
bool CFwControlBar::CreateBar(CFwFrameWnd *frame, DWORD style, UINT id, Align align) {
  if (!frame || !frame->m_hWnd) return false;
  align_ = align;
  const char *cls = FwRegisterClass(0, LoadCursorA(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  if (!CreateEx(0, cls, "", style | WS_CHILD, 0, 0, 0, 0, frame->m_hWnd, reinterpret_cast<HMENU>(UINT_PTR{id})))
    return false;
  owner_ = frame;
  frame->AddControlBar(this);
  return true;
}

// The base bar is only as high as its borders: 2 above and 2 below give 4. A bar with content has
// to override this, since the layout takes the height from here.
int CFwControlBar::CalcFixedHeight() { return borders_.top + borders_.bottom; }

void CFwControlBar::OnUpdateCmdUI(CFwFrameWnd *, bool) {}

void CFwControlBar::SetBorders(int left, int top, int right, int bottom) { borders_ = RECT{left, top, right, bottom}; }

// Unlike frames and views, a bar does not delete itself with its window. It only leaves the
// frame's list, so the layout no longer counts it.
void CFwControlBar::PostNcDestroy() {
  if (owner_) owner_->RemoveControlBar(this);
  owner_ = nullptr;
}

// ---- Frames ----

FW_BEGIN_MESSAGE_MAP(CFwFrameWnd, CFwWnd)
FW_ON_MESSAGE(WM_CREATE, OnCreateMsg)
FW_ON_MESSAGE(WM_SIZE, OnSizeMsg)
FW_ON_MESSAGE(WM_CLOSE, OnCloseMsg)
FW_ON_MESSAGE(WM_DESTROY, OnDestroyMsg)
FW_ON_MESSAGE(WM_INITMENUPOPUP, OnInitMenuPopupMsg)
FW_ON_MESSAGE(WM_SETFOCUS, OnSetFocusMsg)
FW_END_MESSAGE_MAP()

CFwFrameWnd::CFwFrameWnd() = default;

CFwFrameWnd::~CFwFrameWnd() {
  // Bars that outlive the frame must not call back into it from their destructors.
  for (CFwControlBar *bar : bars_) bar->owner_ = nullptr;
}

bool CFwFrameWnd::PreCreateWindow(CREATESTRUCTA &cs) {
  // A class chosen by a derived frame is kept. The icon comes from resourceId_, so LoadFrame has
  // to set that before it creates the window.
  if (!cs.lpszClass) {
    HICON icon = resourceId_ ? LoadIconA(FwGetResourceHandle(), MAKEINTRESOURCEA(resourceId_)) : nullptr;
    cs.lpszClass = FwRegisterClass(CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW),
                                   reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1), icon);
  }
  return cs.lpszClass != nullptr;
}

// One resource id names the title string, the menu, the accelerators and the icon.
bool CFwFrameWnd::LoadFrame(UINT resourceId, DWORD style, CFwWnd *parent, CFwCreateContext *context) {
  resourceId_ = resourceId;
  HINSTANCE res = FwGetResourceHandle();
  std::string title = FwLoadString(resourceId);
  // Only the first line of the string is the title: "App\nDoc" gives "App".
  if (size_t nl = title.find('\n'); nl != std::string::npos) title.resize(nl);
  HMENU menu = LoadMenuA(res, MAKEINTRESOURCEA(resourceId));
  accelerators_ = LoadAcceleratorsA(res, MAKEINTRESOURCEA(resourceId));
  // WM_CREATE arrives inside CreateEx, so the context is set just for that call. It may live on
  // the caller's stack and must not be kept longer.
  pendingContext_ = context;
  bool ok = CreateEx(0, nullptr, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                     parent ? parent->m_hWnd : nullptr, menu);
  pendingContext_ = nullptr;
  if (!ok && menu) DestroyMenu(menu);
  return ok;
}

FwResult CFwFrameWnd::OnCreateMsg(FwWParam, FwLParam lParam) {
  auto *cs = reinterpret_cast<CREATESTRUCTA *>(lParam);
  // The default work comes first; a -1 from it, or a client that cannot be made, stops the
  // creation of the window.
  if (Default() == -1) return -1;
  CFwCreateContext *context = pendingContext_;
  // An MDI child with no pending context looks in the MDICREATESTRUCT that the system passes for
  // such windows, where lParam may carry one.
  if (!context && cs && cs->lpCreateParams && (cs->dwExStyle & WS_EX_MDICHILD)) {
    auto *mdi = static_cast<MDICREATESTRUCTA *>(cs->lpCreateParams);
    context = reinterpret_cast<CFwCreateContext *>(mdi->lParam);
  }
  if (!OnCreateClient(*cs, context)) return -1;
  RecalcLayout();
  return 0;
}

// A frame without a view factory is valid and simply starts with no view.
bool CFwFrameWnd::OnCreateClient(CREATESTRUCTA &, CFwCreateContext *context) {
  if (context && context->newView) return CreateView(context, FW_ID_FIRST_PANE) != nullptr;
  return true;
}

CFwView *CFwFrameWnd::CreateView(CFwCreateContext *context, UINT id) {
  if (!context || !context->newView) return nullptr;
  CFwView *view = context->newView();
  if (!view) return nullptr;
  if (context->doc) {
    // View and document are joined before the window is made, so the view can reach its document
    // while it handles its own creation.
    view->SetDocument(context->doc);
    context->doc->AddView(view);
  }
  RECT r{};
  GetClientRect(m_hWnd, &r);
  if (!view->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r.left, r.top,
                      r.right - r.left, r.bottom - r.top, m_hWnd, reinterpret_cast<HMENU>(UINT_PTR{id}))) {
    // A view whose window existed has removed and deleted itself.
    if (FwLastCreateReachedWindow()) return nullptr;
    if (context->doc) {
      // Removing the last view could make the document delete itself. Automatic deletion is off
      // for this step, so the caller still has a valid document after the failure.
      bool autoDelete = context->doc->AutoDelete();
      context->doc->SetAutoDelete(false);
      context->doc->RemoveView(view);
      context->doc->SetAutoDelete(autoDelete);
    }
    delete view;
    return nullptr;
  }
  view->frame_ = this;
  // Only the first view becomes active by itself; later ones need SetActiveView.
  if (!activeView_) activeView_ = view;
  return view;
}

// Places the visible bars in the order they were added and returns what is left. In a client area
// of 800 by 600, a top bar of 28 and a bottom bar of 20 leave the rows from 28 to 580.
RECT CFwFrameWnd::ClientAreaAfterBars() {
  RECT r{};
  GetClientRect(m_hWnd, &r);
  for (CFwControlBar *bar : bars_) {
    // IsWindowVisible also needs visible parents, so while the frame is hidden no bar takes up
    // space.
    if (!bar->m_hWnd || !IsWindowVisible(bar->m_hWnd)) continue;
    int h = bar->CalcFixedHeight();
    if (bar->GetAlign() == CFwControlBar::kTop) {
      MoveWindow(bar->m_hWnd, r.left, r.top, r.right - r.left, h, TRUE);
      r.top += h;
    } else {
      MoveWindow(bar->m_hWnd, r.left, r.bottom - h, r.right - r.left, h, TRUE);
      r.bottom -= h;
    }
  }
  // Bars higher than the window would leave a negative height; this makes it zero.
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void CFwFrameWnd::RecalcLayout() {
  if (!m_hWnd) return;
  RECT r = ClientAreaAfterBars();
  // A view that sits inside another window, such as a splitter pane, is placed by that window and
  // not by the frame.
  if (activeView_ && activeView_->m_hWnd && ::GetParent(activeView_->m_hWnd) == m_hWnd)
    MoveWindow(activeView_->m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

FwResult CFwFrameWnd::OnSizeMsg(FwWParam, FwLParam) {
  Default();
  // A minimized frame has no useful client area, so the old layout is kept.
  if (current_.wParam != SIZE_MINIMIZED) RecalcLayout();
  return 0;
}

void CFwFrameWnd::ActivateFrame(int showCommand) {
  // -1 means show the frame as fits: a visible one keeps its state, a hidden one is shown at
  // normal size.
  if (showCommand == -1) showCommand = IsWindowVisible(m_hWnd) ? SW_SHOW : SW_SHOWNORMAL;
  ShowWindow(m_hWnd, showCommand);
  if (IsIconic(m_hWnd) == FALSE) BringWindowToTop(m_hWnd);
}

void CFwFrameWnd::InitialUpdateFrame(CFwDoc *, bool makeVisible) {
  // The view gets its first update before the frame is shown, so the first paint already has its
  // data.
  if (activeView_) activeView_->OnInitialUpdate();
  if (makeVisible) ActivateFrame(-1);
}

void CFwFrameWnd::SetActiveView(CFwView *view) { activeView_ = view; }

CFwDoc *CFwFrameWnd::GetActiveDocument() { return activeView_ ? activeView_->GetDocument() : nullptr; }

void CFwFrameWnd::AddControlBar(CFwControlBar *bar) {
  if (bar && std::find(bars_.begin(), bars_.end(), bar) == bars_.end()) bars_.push_back(bar);
}

// A bar that is not in the list changes nothing, so the bar's PostNcDestroy and its destructor may
// both call this.
void CFwFrameWnd::RemoveControlBar(CFwControlBar *bar) {
  bars_.erase(std::remove(bars_.begin(), bars_.end(), bar), bars_.end());
}

void CFwFrameWnd::ShowControlBar(CFwControlBar *bar, bool show) {
  if (!bar || !bar->m_hWnd) return;
  // SW_SHOWNA shows the bar without activating it. The layout then gives or takes back the bar's
  // space.
  ShowWindow(bar->m_hWnd, show ? SW_SHOWNA : SW_HIDE);
  RecalcLayout();
}

CFwControlBar *CFwFrameWnd::GetControlBar(UINT id) const {
  for (CFwControlBar *bar : bars_)
    if (bar->m_hWnd && static_cast<UINT>(GetDlgCtrlID(bar->m_hWnd)) == id) return bar;
  return nullptr;
}

void CFwFrameWnd::OnIdleUpdateCmdUI() {
  // The bars ask the frame's command routing, whatever their visibility
  // (a hidden bar shown later is then already right).
  std::vector<CFwControlBar *> bars = bars_;
  for (CFwControlBar *bar : bars)
    if (bar->m_hWnd) bar->OnUpdateCmdUI(this, true);
}

bool CFwFrameWnd::OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) {
  // The active view (which passes to its document), then the frame, then
  // the application for a top-level frame.
  if (activeView_ && activeView_->OnCmdMsg(id, code, state)) return true;
  if (MapCommand(id, code, state)) return true;
  // A frame inside another frame stops here; the outer frame goes on to the application, which is
  // then not asked twice.
  if (!GetParentFrame()) {
    if (CFwApp *app = FwGetApp(); app && app->OnCmdMsg(id, code, state)) return true;
  }
  return false;
}

// True means the key became a command and must not be dispatched again.
bool CFwFrameWnd::PreTranslateMessage(MSG *msg) {
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && accelerators_)
    return TranslateAcceleratorA(m_hWnd, accelerators_, msg) != 0;
  return false;
}

// The main frame closes the documents before its own window goes.
void CFwFrameWnd::OnClose() {
  CFwApp *app = FwGetApp();
  if (app && app->m_pMainWnd == this) {
    app->CloseAllDocuments();
    DestroyWindow();
    return;
  }
  // The last frame of a document closes the document.
  CFwDoc *doc = GetActiveDocument();
  if (doc && doc->ViewCount() <= 1) {
    // A false answer from SaveModified keeps the window open. When it is true the rest is left to
    // OnCloseDocument, so the window is not destroyed here. A document with two or more views
    // loses just this window.
    if (!doc->SaveModified()) return;
    doc->OnCloseDocument();
    return;
  }
  DestroyWindow();
}

// Returns without the default work, since DefWindowProc would destroy the window even when OnClose
// chose to keep it.
FwResult CFwFrameWnd::OnCloseMsg(FwWParam, FwLParam) {
  OnClose();
  return 0;
}

FwResult CFwFrameWnd::OnDestroyMsg(FwWParam, FwLParam) { return Default(); }

FwResult CFwFrameWnd::OnSetFocusMsg(FwWParam, FwLParam) {
  // The frame passes the focus on, so that keys reach the active view.
  if (activeView_ && activeView_->m_hWnd) {
    SetFocus(activeView_->m_hWnd);
    return 0;
  }
  return Default();
}

// Each item is brought up to date just before the pop-up appears, through the same command routing
// that would carry out the command.
FwResult CFwFrameWnd::OnInitMenuPopupMsg(FwWParam wParam, FwLParam lParam) {
  Default();
  if (HIWORD(lParam)) return 0;  // the window menu
  HMENU menu = reinterpret_cast<HMENU>(wParam);
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    UINT id = GetMenuItemID(menu, i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;  // separators and pop-ups
    CFwMenuState state(menu, static_cast<UINT>(i), id);
    state.DoUpdate(this, true);
  }
  return 0;
}

// The frame deletes itself with its window, so it must come from new and must not be touched after
// this. If it was the main window, the pointer is cleared first and the message loop is told to
// end.
void CFwFrameWnd::PostNcDestroy() {
  CFwApp *app = FwGetApp();
  if (app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  delete this;
}

// ---- MDI main frame ----

CFwMdiFrameWnd::CFwMdiFrameWnd() = default;
CFwMdiFrameWnd::~CFwMdiFrameWnd() = default;

// The client window fills the space left by the bars. The system numbers the child windows from
// idFirstChild upwards, so these ids must not clash with command ids.
bool CFwMdiFrameWnd::CreateClient(HMENU windowMenu) {
  CLIENTCREATESTRUCT ccs{};
  ccs.hWindowMenu = windowMenu;
  ccs.idFirstChild = FW_ID_FIRST_MDI_CHILD;
  RECT r = ClientAreaAfterBars();
  m_hWndMDIClient = CreateWindowExA(WS_EX_CLIENTEDGE, "MDICLIENT", nullptr,
                                    WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VSCROLL | WS_HSCROLL,
                                    r.left, r.top, r.right - r.left, r.bottom - r.top, m_hWnd,
                                    reinterpret_cast<HMENU>(UINT_PTR{FW_ID_FIRST_PANE}),
                                    FwGetApp() ? FwGetApp()->m_hInstance : GetModuleHandleA(nullptr), &ccs);
  return m_hWndMDIClient != nullptr;
}

bool CFwMdiFrameWnd::OnCreateClient(CREATESTRUCTA &, CFwCreateContext *) { return CreateClient(nullptr); }

// MDI frames need DefFrameProc in place of DefWindowProc. On WM_SIZE it fits the client to the
// whole frame, which is why OnSizeMsg does its own layout after the default work.
LRESULT CFwMdiFrameWnd::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefFrameProcA(m_hWnd, m_hWndMDIClient, message, wParam, lParam);
}

// Null if there is no client window or the active child is not a CFwMdiChildWnd.
CFwMdiChildWnd *CFwMdiFrameWnd::MDIGetActive() const {
  if (!m_hWndMDIClient) return nullptr;
  HWND active = reinterpret_cast<HWND>(SendMessageA(m_hWndMDIClient, WM_MDIGETACTIVE, 0, 0));
  return dynamic_cast<CFwMdiChildWnd *>(FromHandle(active));
}

void CFwMdiFrameWnd::MDIActivate(HWND child) {
  if (m_hWndMDIClient && child) SendMessageA(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
}

void CFwMdiFrameWnd::MDICascade() {
  if (m_hWndMDIClient) SendMessageA(m_hWndMDIClient, WM_MDICASCADE, 0, 0);
}

void CFwMdiFrameWnd::MDITile(UINT how) {
  if (m_hWndMDIClient) SendMessageA(m_hWndMDIClient, WM_MDITILE, how, 0);
}

void CFwMdiFrameWnd::MDIIconArrange() {
  if (m_hWndMDIClient) SendMessageA(m_hWndMDIClient, WM_MDIICONARRANGE, 0, 0);
}

// Here the MDI client, not a view, takes the space left by the bars.
void CFwMdiFrameWnd::RecalcLayout() {
  if (!m_hWnd) return;
  RECT r = ClientAreaAfterBars();
  if (m_hWndMDIClient) MoveWindow(m_hWndMDIClient, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// With no active child the main frame itself is the answer, so callers need no null test.
CFwFrameWnd *CFwMdiFrameWnd::GetActiveFrame() {
  CFwMdiChildWnd *child = MDIGetActive();
  return child ? static_cast<CFwFrameWnd *>(child) : this;
}

CFwDoc *CFwMdiFrameWnd::GetActiveDocument() {
  CFwMdiChildWnd *child = MDIGetActive();
  return child ? child->GetActiveDocument() : nullptr;
}

bool CFwMdiFrameWnd::OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) {
  // The active child first (its view, document and itself), then this
  // frame and the application.
  if (CFwMdiChildWnd *child = MDIGetActive(); child && child->OnCmdMsg(id, code, state)) return true;
  return CFwFrameWnd::OnCmdMsg(id, code, state);
}

bool CFwMdiFrameWnd::PreTranslateMessage(MSG *msg) {
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
  // The MDI keys such as Ctrl+F4 and Ctrl+F6 come before the frame's own accelerators.
  if (m_hWndMDIClient && TranslateMDISysAccel(m_hWndMDIClient, msg)) return true;
  return accelerators_ && TranslateAcceleratorA(m_hWnd, accelerators_, msg) != 0;
}

// ---- MDI child frames ----

FW_BEGIN_MESSAGE_MAP(CFwMdiChildWnd, CFwFrameWnd)
FW_ON_MESSAGE(WM_MDIACTIVATE, OnMdiActivateMsg)
FW_ON_MESSAGE(WM_SIZE, OnChildSizeMsg)
FW_END_MESSAGE_MAP()

CFwMdiChildWnd::CFwMdiChildWnd() = default;
CFwMdiChildWnd::~CFwMdiChildWnd() = default;

bool CFwMdiChildWnd::PreCreateWindow(CREATESTRUCTA &cs) {
  // This style makes the system create an MDI child and wrap the creation data in the
  // MDICREATESTRUCT that OnCreateMsg reads.
  cs.dwExStyle |= WS_EX_MDICHILD;
  if (!cs.lpszClass) {
    HICON icon = resourceId_ ? LoadIconA(FwGetResourceHandle(), MAKEINTRESOURCEA(resourceId_)) : nullptr;
    cs.lpszClass = FwRegisterClass(CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW), nullptr, icon);
  }
  return cs.lpszClass != nullptr;
}

// If parent is not an MDI frame, the application's main window is tried. Without a client window
// there is nothing to put the child in, and the call fails before a window is made.
bool CFwMdiChildWnd::LoadFrame(UINT resourceId, DWORD style, CFwWnd *parent, CFwCreateContext *context) {
  auto *frame = dynamic_cast<CFwMdiFrameWnd *>(parent);
  if (!frame) frame = dynamic_cast<CFwMdiFrameWnd *>(FwGetApp() ? FwGetApp()->m_pMainWnd : nullptr);
  if (!frame || !frame->m_hWndMDIClient) return false;
  mdiFrame_ = frame;
  resourceId_ = resourceId;
  std::string title = FwLoadString(resourceId);
  if (size_t nl = title.find('\n'); nl != std::string::npos) title.resize(nl);
  accelerators_ = LoadAcceleratorsA(FwGetResourceHandle(), MAKEINTRESOURCEA(resourceId));
  pendingContext_ = context;
  // Children are made visible by ActivateFrame.
  bool ok = CreateEx(0, nullptr, title.c_str(), (style | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN) & ~WS_VISIBLE,
                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, frame->m_hWndMDIClient, nullptr);
  pendingContext_ = nullptr;
  return ok;
}

// An MDI child has to be closed by a message to the client window, which then also activates
// another child and updates its window list.
bool CFwMdiChildWnd::DestroyWindow() {
  if (!m_hWnd) return false;
  if (mdiFrame_ && mdiFrame_->m_hWndMDIClient) {
    SendMessageA(mdiFrame_->m_hWndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(m_hWnd), 0);
    return true;
  }
  return CFwFrameWnd::DestroyWindow();
}

void CFwMdiChildWnd::ActivateFrame(int showCommand) {
  if (showCommand == -1) showCommand = SW_SHOW;
  ShowWindow(m_hWnd, showCommand);
  // The child is created hidden, so it is shown first and then made the active one.
  if (mdiFrame_) mdiFrame_->MDIActivate(m_hWnd);
}

// MDI children need DefMDIChildProc, which does the work for maximizing, activation and the
// child's system keys.
LRESULT CFwMdiChildWnd::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefMDIChildProcA(m_hWnd, message, wParam, lParam);
}

FwResult CFwMdiChildWnd::OnMdiActivateMsg(FwWParam, FwLParam) { return Default(); }

FwResult CFwMdiChildWnd::OnChildSizeMsg(FwWParam, FwLParam) {
  // The MDI client needs to see every size change.
  LRESULT r = Default();
  if (current_.wParam != SIZE_MINIMIZED) RecalcLayout();
  return r;
}

// Ends at the child and does not ask the application; the main frame goes on from here with itself
// and the application.
bool CFwMdiChildWnd::OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) {
  if (activeView_ && activeView_->OnCmdMsg(id, code, state)) return true;
  return MapCommand(id, code, state);
}

bool CFwMdiChildWnd::PreTranslateMessage(MSG *msg) {
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST || !accelerators_ || !mdiFrame_) return false;
  // Commands of the child's accelerators reach the main frame's routing.
  return TranslateAcceleratorA(mdiFrame_->m_hWnd, accelerators_, msg) != 0;
}

// ---- Views ----

FW_BEGIN_MESSAGE_MAP(CFwView, CFwWnd)
FW_ON_MESSAGE(WM_PAINT, OnPaintMsg)
FW_ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivateMsg)
FW_END_MESSAGE_MAP()

CFwView::CFwView() = default;
CFwView::~CFwView() = default;

bool CFwView::PreCreateWindow(CREATESTRUCTA &cs) {
  if (!cs.lpszClass) cs.lpszClass = FwRegisterClass(CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW));
  return cs.lpszClass != nullptr;
}

void CFwView::OnDraw(HDC) {}

void CFwView::OnInitialUpdate() {}

// Destroying the frame takes the view with it; a view without a frame destroys only itself.
void CFwView::CloseFrameOfView() {
  if (CFwFrameWnd *frame = GetParentFrame())
    frame->DestroyWindow();
  else
    DestroyWindow();
}

// The view's own handlers win over those of the document.
bool CFwView::OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) {
  if (MapCommand(id, code, state)) return true;
  return document_ && document_->OnCmdMsg(id, code, state);
}

FwResult CFwView::OnPaintMsg(FwWParam, FwLParam) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  OnDraw(dc);
  // The BeginPaint and EndPaint pair marks the area as painted even if OnDraw draws nothing;
  // without it WM_PAINT would keep coming.
  EndPaint(m_hWnd, &ps);
  return 0;
}

FwResult CFwView::OnMouseActivateMsg(FwWParam, FwLParam) {
  LRESULT r = Default();
  // If the default answer refuses activation, the focus is left where it is.
  if (r == MA_NOACTIVATE || r == MA_NOACTIVATEANDEAT) return r;
  if (GetFocus() != m_hWnd) SetFocus(m_hWnd);
  return r;
}

// The frame forgets the view first, so that no command or layout reaches a dead object. document_
// is cleared before RemoveView, and the view deletes itself last, so it has to come from new.
void CFwView::PostNcDestroy() {
  if (frame_ && frame_->GetActiveView() == this) frame_->SetActiveView(nullptr);
  frame_ = nullptr;
  CFwDoc *doc = document_;
  document_ = nullptr;
  // The document may close (and delete itself) without views.
  if (doc) doc->RemoveView(this);
  delete this;
}

// ---- Document template ----

CFwDocTemplate::CFwDocTemplate(UINT resourceId, CFwDoc *(*newDoc)(), CFwFrameWnd *(*newFrame)(), CFwView *(*newView)())
    : resourceId_(resourceId), newDoc_(newDoc), newFrame_(newFrame), newView_(newView) {}

CFwDocTemplate::~CFwDocTemplate() {
  // Documents still open forget their owner; they are not ours to delete
  // while their frames live.
  for (CFwDoc *doc : docs_) doc->SetOwner(nullptr);
  if (sharedMenu_) DestroyMenu(sharedMenu_);
}

// Each resource is loaded once and a second call changes nothing. The menu is destroyed with the
// template; tables from LoadAccelerators are freed by the system.
void CFwDocTemplate::LoadTemplate() {
  HINSTANCE res = FwGetResourceHandle();
  if (!sharedMenu_) sharedMenu_ = LoadMenuA(res, MAKEINTRESOURCEA(resourceId_));
  if (!sharedAccelerators_) sharedAccelerators_ = LoadAcceleratorsA(res, MAKEINTRESOURCEA(resourceId_));
}

// The base gives the same answer for every path. A template that can recognize its own files
// overrides this.
CFwDocTemplate::Confidence CFwDocTemplate::MatchDocType(const char *) { return kYesAttemptForeign; }

void CFwDocTemplate::AddDocument(CFwDoc *doc) {
  if (std::find(docs_.begin(), docs_.end(), doc) == docs_.end()) docs_.push_back(doc);
}

void CFwDocTemplate::RemoveDocument(CFwDoc *doc) {
  docs_.erase(std::remove(docs_.begin(), docs_.end(), doc), docs_.end());
}

// The owner is set at once, before a frame or view can use the document.
CFwDoc *CFwDocTemplate::CreateNewDocument() {
  CFwDoc *doc = newDoc_ ? newDoc_() : nullptr;
  if (doc) doc->SetOwner(this);
  return doc;
}

CFwFrameWnd *CFwDocTemplate::CreateNewFrame(CFwDoc *doc) {
  // The context lives only for this call, which is enough because the frame uses it while its
  // window is being created.
  CFwCreateContext context;
  context.doc = doc;
  context.newView = newView_;
  context.docTemplate = this;
  CFwFrameWnd *frame = newFrame_ ? newFrame_() : nullptr;
  if (!frame) return nullptr;
  CFwWnd *main = FwGetApp() ? FwGetApp()->m_pMainWnd : nullptr;
  if (!frame->LoadFrame(resourceId_, WS_OVERLAPPEDWINDOW, main, &context)) {
    // A frame whose window was never made does not delete itself.
    if (!FwLastCreateReachedWindow()) delete frame;
    return nullptr;
  }
  return frame;
}

CFwDoc *CFwDocTemplate::OpenDocumentFile(const char *path, bool makeVisible) {
  CFwDoc *doc = CreateNewDocument();
  if (!doc) return nullptr;
  // Keep the document while its frame is made: a frame that fails takes
  // its view (and the document) with it only after this.
  bool autoDelete = doc->AutoDelete();
  doc->SetAutoDelete(false);
  CFwFrameWnd *frame = CreateNewFrame(doc);
  doc->SetAutoDelete(autoDelete);
  if (!frame) {
    delete doc;
    return nullptr;
  }
  // The frame and its view already exist while the document is loaded or started. A null path
  // means a new document.
  bool ok = path ? doc->OnOpenDocument(path) : doc->OnNewDocument();
  if (!ok) {
    // The frame goes first, with the document kept; then the document.
    doc->SetAutoDelete(false);
    frame->DestroyWindow();
    delete doc;
    return nullptr;
  }
  // The path is set only after a successful open, and the first update comes last, when the data
  // is in place.
  if (path) doc->SetPathName(path);
  frame->InitialUpdateFrame(doc, makeVisible);
  return doc;
}

void CFwDocTemplate::CloseAllDocuments() {
  // Each close removes the document from the list.
  while (!docs_.empty()) {
    CFwDoc *doc = docs_.back();
    size_t before = docs_.size();
    doc->OnCloseDocument();
    // A close that leaves the document in the list would make this loop endless, so the entry is
    // dropped. doc may already be deleted here and is only compared, not used.
    if (docs_.size() == before && docs_.back() == doc) docs_.pop_back();
  }
}
