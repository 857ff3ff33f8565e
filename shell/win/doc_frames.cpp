// Documents in the main frame: the framework document, its MDI child frame
// and view, the template, the "default" and "EXTERNAL" document-window
// types, the platform window class "QVDocWindow" and the shell's document
// close (slot 47 of "QuilView").
#include "shell_doc_frames.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_hft.h"
#include "qs_mem.h"
#include "qs_resource_ids.h"
#include "qv_app.h"
#include "qv_fullscreen.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "qv_view.h"
#include "qv_viewer_slots.h"
#include "qv_window.h"
#include "shell_app.h"
#include "shell_procs_win.h"
#include "shell_windows.h"

namespace {

constexpr UINT kTemplateId = QS_FRAME_DOC;
constexpr UINT kFrameIcon = QS_FRAME_DOC;
constexpr UINT kFirstPaneId = FW_ID_FIRST_PANE;
constexpr QSInt32 kDocCloseSlot = 47;
constexpr QSUns32 kDocWindowFlags = 0xEC000000u;

// The open the "default" type asks the framework for: one at a time.
struct PendingOpen {
  PDDoc pdDoc = nullptr;
  const char *title = nullptr;
  void *params = nullptr;
  QSErrorCode error = 0;
};
PendingOpen gPending;
// Set while the framework closes a document's frames.
int gClosingFrames = 0;

CPDFDocTemplate *gTemplate = nullptr;

// Slot 47 as the shell put it there (the callable the table holds).
HFT gViewerTable = nullptr;
HFTEntry gDocCloseEntry = nullptr;

CViewerApp *App() { return ShellGetApp(); }

CFwMdiFrameWnd *MainFrame() {
  CViewerApp *app = App();
  return app ? dynamic_cast<CFwMdiFrameWnd *>(app->m_pMainWnd) : nullptr;
}

CPDFDoc *DocObjectOf(QVDoc doc) { return doc ? static_cast<CPDFDoc *>(QVDocGetInitialWindow(doc)) : nullptr; }

bool IsDefaultType(QVDoc doc) { return lstrcmpiA(QVDocGetTypeName(doc), "default") == 0; }

// The text a document object keeps as its path: the file's own path on
// the default file system, else the device-independent form.
std::string PathText(PDDoc pdDoc) {
  std::string text;
  QSTryIgnore([&] {
    QSFile file = pdDoc ? PDDocGetFile(pdDoc) : nullptr;
    if (!file) return;
    QSFileSys fs = QSFileGetFileSys(file);
    QSPathName path = QSFileGetPath(file);
    if (!path) return;
    auto release = QSScopeExit([&] { QSFileSysReleasePath(fs, path); });
    if (fs == QSGetDefaultFileSys()) {
      text = static_cast<const char *>(path);
    } else if (char *di = QSFileSysDIPathFromPath(fs, path, nullptr)) {
      text = di;
      QSMemFree(di);
    }
  });
  return text;
}

/* ---- "QVDocWindow" ---- */

WinWindowData *DataOf(QVWindow window) { return static_cast<WinWindowData *>(QVWindowGetPlatformData(window)); }

CPDFFrame *FrameOf(QVWindow window) {
  WinWindowData *data = DataOf(window);
  return data ? static_cast<CPDFFrame *>(data->frame) : nullptr;
}

HWND HandleOf(QVWindow window) {
  WinWindowData *data = DataOf(window);
  return data ? data->window : nullptr;
}

HWND MdiClientOf(HWND frame) { return frame ? GetParent(frame) : nullptr; }

bool ActiveChildMaximized() {
  CFwMdiFrameWnd *main = MainFrame();
  if (!main || !main->m_hWndMDIClient) return false;
  BOOL maximized = FALSE;
  SendMessageA(main->m_hWndMDIClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximized));
  return maximized != FALSE;
}

QSDevRect DevRect(const RECT &r) {
  return QSDevRect{static_cast<QSInt16>(r.left), static_cast<QSInt16>(r.top), static_cast<QSInt16>(r.right),
                   static_cast<QSInt16>(r.bottom)};
}

void *QSCALL DocCreate(QVWindow, void *platformThing) {
  auto *data = static_cast<WinWindowData *>(QSMemCalloc(1, sizeof(WinWindowData)));
  if (!data) return nullptr;
  auto *frame = static_cast<CPDFFrame *>(platformThing);
  data->frame = frame;
  data->window = frame ? frame->m_hWnd : nullptr;
  return data;
}

void QSCALL DocDestroy(QVWindow window) { QSMemFree(DataOf(window)); }

void QSCALL DocMaximize(QVWindow window, QSBool maximize) {
  HWND h = HandleOf(window);
  if (HWND client = MdiClientOf(h))
    SendMessageA(client, (maximize & 0xFFFF) ? WM_MDIMAXIMIZE : WM_MDIRESTORE, reinterpret_cast<WPARAM>(h), 0);
}

void QSCALL DocShow(QVWindow window) {
  if (FrameOf(window)) ShowWindow(HandleOf(window), SW_SHOW);
}

void QSCALL DocHide(QVWindow window) {
  if (FrameOf(window)) ShowWindow(HandleOf(window), SW_HIDE);
}

QSBool QSCALL DocIsVisible(QVWindow window) {
  HWND h = HandleOf(window);
  return h && IsWindowVisible(h) ? 1 : 0;
}

QVPlatWindow QSCALL DocGetPlatformThing(QVWindow window) { return HandleOf(window); }

void QSCALL DocGetFrame(QVWindow window, QSDevRect *rect) {
  if (!rect) return;
  RECT r{};
  HWND h = HandleOf(window);
  HWND client = MdiClientOf(h);
  if (h && client) {
    if (ActiveChildMaximized()) {
      GetWindowRect(client, &r);
    } else {
      GetWindowRect(h, &r);
      MapWindowPoints(nullptr, client, reinterpret_cast<POINT *>(&r), 2);
    }
  }
  *rect = DevRect(r);
}

void QSCALL DocSetFrame(QVWindow window, const QSDevRect *rect) {
  HWND h = HandleOf(window);
  HWND client = MdiClientOf(h);
  if (!h || !client || !rect) return;
  const int deskWidth = GetSystemMetrics(SM_CXSCREEN), deskHeight = GetSystemMetrics(SM_CYSCREEN);
  const int width = rect->right - rect->left, height = rect->bottom - rect->top;
  const UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
  CFwMdiFrameWnd *main = MainFrame();
  if (ActiveChildMaximized() && main && main->m_hWnd) {
    // The main window is sized so that its MDI client covers the rectangle.
    if (IsZoomed(main->m_hWnd) || IsIconic(main->m_hWnd)) ShowWindow(main->m_hWnd, SW_RESTORE);
    RECT outer{}, inner{};
    GetWindowRect(main->m_hWnd, &outer);
    GetWindowRect(client, &inner);
    const int x = static_cast<int>(rect->left + outer.left - inner.left - 1);
    const int y = static_cast<int>(rect->top + outer.top - inner.top - 1);
    const int w =
        std::min(static_cast<int>(width + (outer.right - outer.left) - (inner.right - inner.left) + 2), deskWidth);
    const int hgt =
        std::min(static_cast<int>(height + (outer.bottom - outer.top) - (inner.bottom - inner.top) + 2), deskHeight);
    SetWindowPos(main->m_hWnd, nullptr, x, y, w, hgt, flags);
    return;
  }
  SetWindowPos(h, nullptr, rect->left, rect->top, width, height, flags);
}

void QSCALL DocCenter(QVWindow window) {
  HWND h = HandleOf(window);
  if (!h) return;
  CFwMdiFrameWnd *main = MainFrame();
  if (ActiveChildMaximized() && main) h = main->m_hWnd;
  WinCenterWindow(h);
}

void QSCALL DocTitleChanged(QVWindow window) {
  HWND h = HandleOf(window);
  if (!h) return;
  const QSInt32 length = QVWindowGetTitle(window, nullptr, 0);
  if (length < 0) return;
  std::string title(static_cast<size_t>(length) + 1, '\0');
  QVWindowGetTitle(window, title.data(), length + 1);
  title.resize(std::strlen(title.c_str()));
  if (CPDFFrame *frame = FrameOf(window))
    if (CPDFDoc *doc = frame->GetDocument()) doc->SetTitle(title.c_str());
  SetWindowTextA(h, title.c_str());
}

QVView QSCALL DocNewRootView(QVWindow window, const char *viewClass, void *clientData) {
  CPDFFrame *frame = FrameOf(window);
  CFwView *view = frame ? frame->GetDocView() : nullptr;
  if (!view || !view->m_hWnd) return nullptr;
  RECT r{};
  GetClientRect(view->m_hWnd, &r);
  const QVLongRect rect{r.left, r.top, r.right, r.bottom};
  return QVViewNewForPlatWindow(viewClass, clientData, &rect, view->m_hWnd);
}

QVWindowClassProcs MakeDocWindowClass() {
  QVWindowClassProcs p{};
  p.size = sizeof p;
  p.name = "QVDocWindow";
  p.Create = DocCreate;
  p.Destroy = DocDestroy;
  p.Maximize = DocMaximize;
  p.DrawNow = WinWindowDrawNow;
  p.GetInterior = WinWindowGetInterior;
  p.Show = DocShow;
  p.Hide = DocHide;
  p.IsVisible = DocIsVisible;
  p.GetPlatformThing = DocGetPlatformThing;
  p.GetFrame = DocGetFrame;
  p.SetFrame = DocSetFrame;
  p.Center = DocCenter;
  p.BringToFront = WinWindowBringToFront;
  p.InvalidateRect = WinWindowInvalidateRect;
  p.TitleChanged = DocTitleChanged;
  p.IsKey = WinWindowIsKey;
  p.BecomeKey = WinWindowBecomeKey;
  p.NewRootView = DocNewRootView;
  return p;
}

/* ---- The "default" document-window type ---- */

QVDoc QSCALL OpenDocument(PDDoc pdDoc, const char *title, void *params) {
  CViewerApp *app = App();
  if (!gTemplate || !app) QSRaiseNoReturn(QVErrNoFrame);
  if (app->settings.closeAllOnOpen) (void)QVAppCloseAllDocsAsk(0);
  gPending = PendingOpen{pdDoc, title, params, 0};
  auto clear = QSScopeExit([] { gPending = PendingOpen{}; });
  const std::string path = title ? std::string(title) : PathText(pdDoc);
  char *windowTitle = QVDocNewTitle(pdDoc, title);
  auto freeTitle = QSScopeExit([&] { QSMemFree(windowTitle); });
  auto *made = static_cast<CPDFDoc *>(gTemplate->OpenDocumentFile(windowTitle ? windowTitle : path.c_str()));
  QVDoc doc = made ? made->viewerDoc : nullptr;
  if (doc) {
    made->SetPathName(path.c_str());
    char display[256] = "";
    QVDocGetDisplayTitle(doc, display, sizeof display);
    if (QVWindow window = QVDocGetWindow(doc)) QVWindowSetTitle(window, display);
  }
  if (!made) {
    // A framework that made nothing without saying why still failed.
    const QSErrorCode error = gPending.error ? gPending.error : QVErrNoFrame;
    QSRaiseNoReturn(error);
  }
  return doc;
}

QSInt32 QSCALL MakeViews(QVDoc doc) {
  CPDFDoc *object = DocObjectOf(doc);
  if (!object) return 0;
  object->viewerDoc = doc;
  QVWindow window = QVWindowCreate(1, kDocWindowFlags, nullptr, QSExtGetHost(), "QVDocWindow", object->GetFrame());
  if (window) QVDocViewAttachDoc(doc, window);
  return 0;
}

QSInt32 QSCALL CloseWindows(QVDoc doc) {
  CPDFDoc *object = DocObjectOf(doc);
  if (!object) return 0;
  QVDocViewDetachDoc(doc);
  object->CloseForCore();
  return 0;
}

void QSCALL ShowTitle(QVDoc doc, const char *title, const char *path) {
  CPDFDoc *object = DocObjectOf(doc);
  if (!object) return;
  std::string text;
  if (QVDocHasTempTitle(doc)) {
    char own[256] = "";
    QVDocGetTitle(doc, own, sizeof own);
    text = own;
  } else if (path) {
    text = path;
  }
  object->SetPathName(text.c_str());
  if (QVWindow window = QVDocGetWindow(doc)) QVWindowSetTitle(window, title);
}

void QSCALL MoveToWindow(QVDoc newDoc, QVDoc oldDoc) {
  if (CPDFDoc *object = DocObjectOf(newDoc)) object->viewerDoc = newDoc;
  QVDocViewMoveToWindow(newDoc, oldDoc);
}

QVDocWindowType gDefaultType{};
QVDocWindowType gExternalType{};

}  // namespace

const QVWindowClassProcs gWinDocWindowClass = MakeDocWindowClass();

const QVDocWindowType gShellDefaultDocWindowType = [] {
  QVDocWindowType t{};
  t.size = sizeof t;
  t.name = "default";
  t.OpenDocument = OpenDocument;
  t.MakeViews = MakeViews;
  t.CloseWindows = CloseWindows;
  t.ShowTitle = ShowTitle;
  t.MoveToWindow = MoveToWindow;
  return t;
}();

void ShellRegisterDocWindowTypes() {
  // Both take over what the core's records of their names do beyond this.
  gDefaultType = gShellDefaultDocWindowType;
  if (const QVDocWindowType *core = QVAppFindDocWindowKind("default")) gDefaultType.OpenForAction = core->OpenForAction;
  gExternalType = QVDocWindowType{};
  if (const QVDocWindowType *core = QVAppFindDocWindowKind("EXTERNAL"))
    std::memcpy(&gExternalType, core, std::min<size_t>(core->size, sizeof gExternalType));
  gExternalType.size = sizeof gExternalType;
  gExternalType.name = "EXTERNAL";
  gExternalType.DoPrint = gDefaultType.DoPrint;
  gExternalType.DoPrintWithParams = gDefaultType.DoPrintWithParams;
  QVAppRegisterDocWindowKind(&gDefaultType);
  QVAppRegisterDocWindowKind(&gExternalType);
}

/* ---- Template ---- */

CPDFDocTemplate::CPDFDocTemplate()
    : CFwDocTemplate(
          kTemplateId, []() -> CFwDoc * { return new CPDFDoc; }, []() -> CFwFrameWnd * { return new CPDFFrame; },
          []() -> CFwView * { return new CDocView; }) {
  sharedMenu_ = nullptr;
}

CFwDocTemplate::Confidence CPDFDocTemplate::MatchDocType(const char *) { return kYesAttemptNative; }

CPDFDocTemplate *ShellNewDocTemplate() {
  gTemplate = new CPDFDocTemplate;
  return gTemplate;
}

CPDFDocTemplate *ShellDocTemplate() { return gTemplate; }

void ShellForgetDocTemplate() { gTemplate = nullptr; }

/* ---- CPDFDoc ---- */

bool CPDFDoc::OnNewDocument() { return CFwDoc::OnNewDocument() ? true : false; }

bool CPDFDoc::OnOpenDocument(const char *) {
  CPDFFrame *frame = GetFrame();
  if (QVAppIsModal()) {
    gPending.error = QVErrModal;
    return false;
  }
  if (!frame) {
    gPending.error = QVErrNoFrame;
    return false;
  }
  frame->SetDocument(this);
  if (gPending.pdDoc) {
    QVDoc made = nullptr;
    const QSErrorCode code = QSBoundary([&] {
      made = QVDocOpenWithParams(gPending.pdDoc, gPending.title, static_cast<const QVDocOpenParams *>(gPending.params),
                                 this);
    });
    if (code) gPending.error = code;
    viewerDoc = code ? nullptr : made;
  }
  if (!viewerDoc) return false;
  SetModified(false);
  return true;
}

bool CPDFDoc::OnSaveDocument(const char *path) {
  if (!path) return CFwDoc::OnSaveDocument(path);
  if (!viewerDoc) return false;
  QVDoc doc = viewerDoc;
  const bool whole = (PDDocGetFlags(QVDocGetPDDoc(doc)) & 0x02) != 0;
  return ((whole ? QVDocSaveAsViaTable(doc) : QVDocSaveViaTable(doc)) & 0xFFFF) != 0;
}

void CPDFDoc::OnCloseDocument() {
  if (viewerDoc) {
    (void)QVDocCloseViaTable(viewerDoc, 0);
    return;
  }
  CFwDoc::OnCloseDocument();
}

void CPDFDoc::SetTitle(const char *title) { title_ = title ? title : ""; }

CPDFFrame *CPDFDoc::GetFrame() const {
  auto *view = dynamic_cast<CFwView *>(ViewAt(0));
  if (!view || !view->m_hWnd) return nullptr;
  return dynamic_cast<CPDFFrame *>(CFwWnd::FromHandle(GetParent(view->m_hWnd)));
}

void CPDFDoc::CloseForCore() {
  CPDFFrame *frame = GetFrame();
  HWND client = frame ? MdiClientOf(frame->m_hWnd) : nullptr;
  const bool quiet = client && frame && IsZoomed(frame->m_hWnd) && QVAppCountDocs() > 1;
  if (quiet) SendMessageA(client, WM_SETREDRAW, FALSE, 0);
  // Forgotten first: a close that did not come through the shell's leaves
  // auto-delete on, and the object is gone after the framework's close.
  viewerDoc = nullptr;
  ++gClosingFrames;
  CFwDoc::OnCloseDocument();
  --gClosingFrames;
  if (quiet && IsWindow(client)) {
    SendMessageA(client, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(client, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
  }
}

/* ---- Closing ---- */

QSBool QSCALL ShellDocClose(QVDoc doc, QSBool noSave) {
  CPDFDoc *object = nullptr;
  bool autoDelete = false;
  if (doc && IsDefaultType(doc)) {
    object = DocObjectOf(doc);
    if (QVAppIsPrinting()) return 0;
    if (object && !object->viewerDoc) {
      object->CFwDoc::OnCloseDocument();
      return 1;
    }
    if (object) {
      autoDelete = object->AutoDelete();
      object->SetAutoDelete(false);
    }
  }
  using CloseProc = QSBool(QSCALL *)(QVDoc, QSBool);
  auto previous = reinterpret_cast<CloseProc>(
      gViewerTable && gDocCloseEntry ? HFTGetReplacedEntry(gViewerTable, kDocCloseSlot, gDocCloseEntry) : nullptr);
  QSBool closed = 0;
  {
    // The object is given its flag back whatever the close does.
    auto restore = QSScopeExit([&] {
      if (object) object->SetAutoDelete(autoDelete);
    });
    closed = previous ? previous(doc, noSave) : QVDocClose(doc, noSave);
  }
  if (object && (closed & 0xFFFF) && autoDelete) delete object;
  return static_cast<QSBool>(closed & 0xFFFF);
}

bool ShellReplaceDocClose() {
  HFT table = HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion);
  if (!table) return false;
  HFTEntry entry = QSExtCreateCallback(QSExtGetHost(), reinterpret_cast<void *>(ShellDocClose));
  if (QSBoundary([&] { HFTReplaceEntry(table, kDocCloseSlot, entry, HFTSlotReplaceable); })) {
    QSExtDestroyCallback(QSExtGetHost(), entry);
    return false;
  }
  gViewerTable = table;
  gDocCloseEntry = entry;
  return true;
}

HFTEntry ShellDocCloseEntry() { return gDocCloseEntry; }

void ShellForgetDocClose() {
  gViewerTable = nullptr;
  gDocCloseEntry = nullptr;
}

/* ---- CPDFFrame ---- */

CPDFFrame::CPDFFrame() = default;

bool CPDFFrame::PreCreateWindow(CREATESTRUCTA &cs) {
  cs.lpszClass =
      FwRegisterClass(CS_DBLCLKS, nullptr, nullptr, LoadIconA(FwGetResourceHandle(), MAKEINTRESOURCEA(kFrameIcon)));
  return CFwMdiChildWnd::PreCreateWindow(cs);
}

void CPDFFrame::ActivateFrame(int showCommand) {
  firstActivation_ = 0;
  if (showCommand == -1 && document_ && document_->viewerDoc) {
    const QVDocOpenParams *p = QVDocGetOwnOpenParams(document_->viewerDoc);
    CViewerApp *app = App();
    // The window record: frame given, the frame, minimised, and a flag that
    // cancels minimising.
    const bool minimised =
        p && p->size >= offsetof(QVDocOpenParams, visible) + sizeof p->visible && p->visibilityGiven && !p->visible;
    if (minimised) {
      showCommand = SW_SHOWMINIMIZED;
    } else if (app && app->settings.maxDoc) {
      showCommand = SW_SHOWMAXIMIZED;
    } else if (p && p->size >= offsetof(QVDocOpenParams, frame) + sizeof p->frame && p->frameGiven) {
      SetWindowPos(m_hWnd, nullptr, p->frame.left, p->frame.top, p->frame.right - p->frame.left,
                   p->frame.bottom - p->frame.top, SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
  }
  CFwMdiChildWnd::ActivateFrame(showCommand);
  // The frame became the active child while it was made, before it had its
  // viewer document; activating it again tells it nothing. The document it
  // shows now is the front one.
  QVDoc doc = document_ ? document_->viewerDoc : nullptr;
  HWND client = MdiClientOf(m_hWnd);
  if (doc && client && reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, 0)) == m_hWnd)
    WinTrapped([&] { QVAppSetFrontDoc(doc); });
}

bool CPDFFrame::OnCreateClient(CREATESTRUCTA &, CFwCreateContext *context) {
  // One view over the whole client area; the frame's layout keeps it so.
  docView_ = CreateView(context, kFirstPaneId);
  return true;
}

QSUns16 CPDFFrame::HandleKey(QSInt16 key) {
  if (!document_ || !document_->viewerDoc) return 0;
  QSBool handled = 0;
  QVDoc doc = document_->viewerDoc;
  WinTrapped([&] { handled = QVDocKeyDown(doc, key, QVSysGetModifiers()); });
  return static_cast<QSUns16>(handled & 0xFFFF);
}

void CPDFFrame::HandleKeyUp() {
  WinTrapped([] { QVViewReadjustCursor(); });
}

void CPDFFrame::HandleWheel(QSInt32 delta) {
  QVDoc doc = document_ ? document_->viewerDoc : nullptr;
  if (!doc) return;
  // Small turns add up to a notch; the system says how many lines a notch is.
  wheelRest_ += delta;
  const QSInt32 notches = wheelRest_ / WHEEL_DELTA;
  wheelRest_ -= notches * WHEEL_DELTA;
  if (notches == 0) return;
  UINT lines = 3;
  if (!SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
  if (lines == 0) return;
  const bool screens = lines == WHEEL_PAGESCROLL;
  const QSInt16 command =
      notches > 0 ? (screens ? QVScrollScreenUp : QVScrollLineUp) : (screens ? QVScrollScreenDown : QVScrollLineDown);
  const QSInt32 perNotch = screens ? 1 : static_cast<QSInt32>(std::min<UINT>(lines, 1000));
  const QSInt32 turns = std::abs(notches);
  WinTrapped([&] {
    QVPageView pageView = QVDocGetPageView(doc);
    if (!pageView) return;
    // In the single page layout a line step at the page's end turns the
    // page: a notch turns one page at most, the rest of its lines are not
    // spent on the pages after it.
    const bool single = QVPageViewGetLayoutMode(pageView) == QVLayoutSinglePage;
    QSInt32 budget = 1000;
    for (QSInt32 n = 0; n < turns && budget > 0; n++) {
      const QSInt32 page = QVPageViewGetPageNum(pageView);
      for (QSInt32 i = 0; i < perNotch && budget > 0; i++, budget--) {
        (void)QVPageViewScrollByCommand(pageView, command, 0);
        if (single && QVPageViewGetPageNum(pageView) != page) break;
      }
    }
  });
}

LRESULT CPDFFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      const LRESULT result = CFwMdiChildWnd::WindowProc(message, wParam, lParam);
      CViewerApp *app = App();
      // Only the user's sizes count: not those the MDI client gives the
      // other frames while one opens or closes (it restores a maximised one).
      if (!firstActivation_ && app && !gPending.pdDoc && gClosingFrames == 0) {
        if (wParam == SIZE_MAXIMIZED) app->settings.maxDoc = 1;
        if (wParam == SIZE_RESTORED) app->settings.maxDoc = 0;
      }
      return result;
    }
    case WM_GETMINMAXINFO: {
      bool fullScreen = false;
      WinTrapped([&] { fullScreen = QVAppIsFullScreen() != 0; });
      CFwMdiFrameWnd *main = MainFrame();
      auto *info = reinterpret_cast<MINMAXINFO *>(lParam);
      if (!fullScreen || ShellFullScreenEnding() || !main || !info) break;
      RECT client{};
      GetClientRect(main->m_hWnd, &client);
      info->ptMaxSize = POINT{client.right, client.bottom};
      info->ptMaxTrackSize = info->ptMaxSize;
      const int caption = GetSystemMetrics(SM_CYCAPTION);
      if (info->ptMaxPosition.y > -caption) info->ptMaxPosition.y -= caption;
      return 0;
    }
    case WM_MDIACTIVATE: {
      CFwMdiFrameWnd *main = MainFrame();
      if (main) main->OnIdleUpdateCmdUI();
      const LRESULT result = CFwMdiChildWnd::WindowProc(message, wParam, lParam);
      const bool activated = reinterpret_cast<HWND>(lParam) == m_hWnd;
      QVDoc doc = document_ ? document_->viewerDoc : nullptr;
      WinTrapped([&] {
        if (activated)
          QVAppSetFrontDoc(doc);
        else if (QVAppGetFrontDoc() == doc)
          QVAppSetFrontDoc(nullptr);
      });
      return result;
    }
    case WM_MOUSEWHEEL:
      // Kept here whatever happens: the main frame hands its wheel on to us.
      HandleWheel(GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        if (document_ && document_->viewerDoc) {
          QVDoc doc = document_->viewerDoc;
          WinTrapped([&] { (void)QVDocCloseViaTable(doc, 0); });
          return 0;
        }
      }
      break;
    default: break;
  }
  return CFwMdiChildWnd::WindowProc(message, wParam, lParam);
}

/* ---- CDocView ---- */

bool CDocView::PreCreateWindow(CREATESTRUCTA &cs) {
  cs.lpszClass = FwRegisterClass(CS_DBLCLKS);
  return cs.lpszClass != nullptr;
}

void CDocView::OnDraw(HDC) {}

LRESULT CDocView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  auto *frame = dynamic_cast<CPDFFrame *>(GetParentFrame());
  switch (message) {
    case WM_CHAR:
      if (frame) (void)frame->HandleKey(static_cast<QSInt16>(wParam));
      return 0;
    case WM_KEYDOWN:
      if (frame)
        if (const QSInt32 key = PlatMapVirtualKey(wParam)) (void)frame->HandleKey(static_cast<QSInt16>(key));
      return 0;
    case WM_KEYUP:
      if (frame) frame->HandleKeyUp();
      return 0;
    default: break;
  }
  return CFwView::WindowProc(message, wParam, lParam);
}
