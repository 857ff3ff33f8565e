// Viewer documents and page views driven from other programs: opening in a
// viewer window or inside another program's window, navigation, search,
// selection, printing and closing.
#include <cstring>
#include <set>

#include "auto_priv.h"
#include "auto_server.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_fixed.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_doc_commands.h"
#include "qv_ole.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_selection.h"
#include "qv_window.h"

namespace {

using autopriv::CanonicalPath;
using autopriv::Guarded;
using autopriv::OwnedPath;

// Drives viewer documents and their page views for automation clients, turning each call into
// viewer calls behind a raise boundary. A document object follows a document it does not own: a
// close notification clears its handle when the viewer closes the document, and destroying the
// object leaves the document open. Showing a file in a client's window adds an external window and
// a busy mark, both undone when that document closes. A file opened later from that window comes
// back through a callback, which finds the object in a set of living ones and moves it to the new
// document.
const AutoHostProcs *Host() { return AutoGetHostProcs(); }

// The objects alive now: a document shown in an external window may open
// another file after the object that showed it went.
std::set<const CQuilQVDoc *> &LiveDocs() {
  // Built on first use. Constructor and destructor of the document object keep it current, and
  // OpenInExternalWindow consults it.
  static std::set<const CQuilQVDoc *> live;
  return live;
}

// Turns a 16.16 scale into whole percent, rounded: 1.25 times 100 is 125, and 0.666 gives 66.6 and
// so 67. ZoomTo does the opposite conversion.
QSInt32 ToPercent(QSFixed scale) { return (QSFixedMultiply(scale, 100 * 65536) + 0x8000) >> 16; }

}  // namespace

/* ---- CQuilQVDoc ---- */

CQuilQVDoc::CQuilQVDoc() {
  FwOleLockApp();
  LiveDocs().insert(this);
  QSBoundaryIgnore([&] {
    // The notification arrives for whichever document closes, with this object as its data, so the
    // handler has to compare the document with its own.
    QSNotifierRegister(QSNotifQVDocAfterClose, QSExtGetHost(), reinterpret_cast<void *>(&OnViewerDocClosed), this);
  });
}

CQuilQVDoc::~CQuilQVDoc() {
  // Taken out of the set first, so that a later open from the external window sees that the object
  // is gone.
  LiveDocs().erase(this);
  // The document stays open; only the notification goes.
  QSBoundaryIgnore([&] {
    // The same four arguments as at registration identify the entry. Were it to stay, the next
    // closing document would call the handler with a dead object.
    QSNotifierUnregister(QSNotifQVDocAfterClose, QSExtGetHost(), reinterpret_cast<void *>(&OnViewerDocClosed), this);
  });
  FwOleUnlockApp();
}

CFwAutoTarget *AutoNewQVDoc(QVDoc doc) {
  auto *object = new CQuilQVDoc;
  object->Bind(doc);
  return object;
}

// Undoes the external part of OpenInWindowEx: ends the busy mark set there and destroys the
// window. Close and the close notification both call it, so it must bear being called twice.
void CQuilQVDoc::DropExternal() {
  if (!externalShown_) return;
  // Cleared before anything else, so that a nested or second call returns at once and the busy
  // mark is ended one time.
  externalShown_ = false;
  QVOleEndBusy();
  if (external_ && Host() && Host()->destroyExternalWindow) Host()->destroyExternalWindow(external_);
  external_ = nullptr;
}

void QSCALL CQuilQVDoc::OnViewerDocClosed(void *closed, void *object) {
  auto *self = static_cast<CQuilQVDoc *>(object);
  // Ignores other documents, and also its own while a replacement is being opened: the old
  // document then closes, but its external window has to survive for the new one.
  if (!self || closed != self->doc_ || self->reopening_) return;
  self->doc_ = nullptr;
  self->DropExternal();
}

// Success is read from doc_, which stays null if the path could not be made or the open raised. An
// object that already has a document refuses.
bool CQuilQVDoc::Open(const char *path, const char *tempTitle) {
  char canonical[260];
  if (doc_ || !CanonicalPath(path, canonical)) return false;
  // Saved and put back around the open, so that opening a file for a client does not change who is
  // held to be in control of the application.
  const bool userCtrl = FwOleGetUserCtrl();
  OwnedPath name(canonical);
  if (name.path)
    (void)QSBoundary([&] {
      doc_ = QVDocOpenFromFile(name.path, QSGetDefaultFileSys(), tempTitle && *tempTitle ? tempTitle : nullptr);
    });
  FwOleSetUserCtrl(userCtrl);
  return doc_ != nullptr;
}

// The result borrows the model document: it keeps a reference of its own, and its Close refuses
// because the viewer still shows the document.
CFwAutoTarget *CQuilQVDoc::GetPDDoc() {
  if (!doc_) return nullptr;
  PDDoc pd = nullptr;
  if (!Guarded([&] { pd = QVDocGetPDDoc(doc_); }) || !pd) return nullptr;
  auto *object = new CQuilPDDoc;
  object->Borrow(pd);
  return object;
}

CFwAutoTarget *CQuilQVDoc::GetQVPageView() {
  if (!doc_) return nullptr;
  QVPageView view = nullptr;
  if (!Guarded([&] { view = QVDocGetPageView(doc_); })) return nullptr;
  return new CQuilQVPageView(view);
}

bool CQuilQVDoc::SetViewMode(int32_t mode) {
  return doc_ && Guarded([&] { QVDocSetViewMode(doc_, static_cast<QSInt16>(mode)); });
}

bool CQuilQVDoc::FindText(const char *text, bool caseSensitive, bool wholeWords, bool) {
  if (!doc_) return false;
  // Whole words is bit 1 and case is bit 2, so asking for both gives 3.
  const QSUns32 flags = (caseSensitive ? 2u : 0u) | (wholeWords ? 1u : 0u);
  bool found = false;
  // False covers a raise as well as a search without a match.
  return Guarded([&] { found = QVDocFindText(doc_, flags, text) != 0; }) && found;
}

bool CQuilQVDoc::Close(bool noSave) {
  // Nothing open counts as closed, so a repeated Close succeeds.
  if (!doc_) return true;
  // Kept in a local because the close notification may set doc_ to null during the call. The two
  // steps after it then find nothing left to do.
  QVDoc doc = doc_;
  if (!Guarded([&] { (void)QVDocCloseViaTable(doc, noSave ? 1 : 0); })) return false;
  doc_ = nullptr;
  DropExternal();
  return true;
}

int32_t CQuilQVDoc::GetViewMode() {
  int32_t mode = 0;
  if (doc_) (void)QSBoundary([&] { mode = QVDocGetViewMode(doc_); });
  return mode;
}

QVDocPrintParams CQuilQVDoc::PrintRecord(int32_t firstPage, int32_t lastPage, int32_t psLevel, bool binaryOk,
                                         bool shrinkToFit, bool showCancelDialog) {
  QVDocPrintParams p;
  // Fields not named below go to the core as zero, and size tells it how large a record it was
  // given.
  std::memset(&p, 0, sizeof p);
  p.size = sizeof p;
  p.interactive = 0;
  p.showCancelDialog = showCancelDialog ? 1 : 0;
  p.firstPage = firstPage;
  p.lastPage = lastPage;
  p.psLevel = psLevel;
  p.binaryOK = binaryOk ? 1 : 0;
  p.shrinkToFit = shrinkToFit ? 1 : 0;
  p.emitToPrinter = 1;
  return p;
}

// Common path of both print members. They differ in the last argument alone, which decides whether
// a cancel dialog appears; neither is interactive.
bool CQuilQVDoc::Print(int32_t firstPage, int32_t lastPage, int32_t psLevel, bool binaryOk, bool shrinkToFit,
                       bool dialog) {
  if (!doc_) return false;
  QVDocPrintParams p = PrintRecord(firstPage, lastPage, psLevel, binaryOk, shrinkToFit, dialog);
  return Guarded([&] { QVDocPrintPagesWithParams(doc_, &p); });
}

bool CQuilQVDoc::PrintPages(int32_t firstPage, int32_t lastPage, int32_t psLevel, bool binaryOk, bool shrinkToFit) {
  return Print(firstPage, lastPage, psLevel, binaryOk, shrinkToFit, true);
}

bool CQuilQVDoc::PrintPagesSilent(int32_t firstPage, int32_t lastPage, int32_t psLevel, bool binaryOk,
                                  bool shrinkToFit) {
  return Print(firstPage, lastPage, psLevel, binaryOk, shrinkToFit, false);
}

// True needs both a call that did not raise and a selection that the viewer reports as cleared.
bool CQuilQVDoc::ClearSelection() {
  bool cleared = false;
  return doc_ && Guarded([&] { cleared = QVDocClearSelection(doc_, 1) != 0; }) && cleared;
}

bool CQuilQVDoc::BringToFront() {
  return doc_ && Guarded([&] {
           // A document without a window is no error: nothing is done and the answer is true.
           // Maximize, SetTitle and SetFrame follow the same rule.
           if (QVWindow w = QVDocGetWindow(doc_)) QVWindowBringToFront(w);
         });
}

// No value means no document; a document without a window, or a raise before the title was read,
// gives an empty title. Titles are limited to 255 characters.
std::optional<std::string> CQuilQVDoc::GetTitle() {
  if (!doc_) return std::nullopt;
  char title[256] = "";
  (void)QSBoundary([&] {
    if (QVWindow w = QVDocGetWindow(doc_)) QVWindowGetTitle(w, title, sizeof title);
  });
  title[sizeof title - 1] = 0;
  return std::string(title);
}

bool CQuilQVDoc::Maximize(bool maximize) {
  return doc_ && Guarded([&] {
           if (QVWindow w = QVDocGetWindow(doc_)) QVWindowMaximize(w, maximize ? 1 : 0);
         });
}

bool CQuilQVDoc::SetTitle(const char *title) {
  return doc_ && Guarded([&] {
           if (QVWindow w = QVDocGetWindow(doc_)) QVWindowSetTitle(w, title);
         });
}

bool CQuilQVDoc::OpenInWindow(const char *, int16_t) { return false; }

bool CQuilQVDoc::SetTextSelection(CFwAutoTarget *textSelect) {
  auto *selection = dynamic_cast<CQuilPDTextSelect *>(textSelect);
  if (!doc_ || !selection) return false;
  (void)QSBoundary([&] { (void)QVDocSetSelection(doc_, QSAtomFromString("Text"), selection->Selection(), 1); });
  return true;
}

bool CQuilQVDoc::ShowTextSelect() {
  return doc_ && Guarded([&] { QVDocShowSelection(doc_); });
}

bool CQuilQVDoc::SetFrame(CFwAutoTarget *rect) {
  auto *r = dynamic_cast<CQuilRect *>(rect);
  if (!doc_ || !r) return false;
  const QSDevRect frame{r->left, r->top, r->right, r->bottom};
  return Guarded([&] {
    if (QVWindow w = QVDocGetWindow(doc_)) QVWindowSetFrame(w, &frame);
  });
}

CFwAutoTarget *CQuilQVDoc::GetFrame() {
  if (!doc_) return nullptr;
  // Zeroed first, so that a document without a window yields an empty rectangle at the origin;
  // null is kept for no document or a raise.
  QSDevRect frame{};
  if (!Guarded([&] {
        if (QVWindow w = QVDocGetWindow(doc_)) QVWindowGetFrame(w, &frame);
      }))
    return nullptr;
  auto *r = new CQuilRect;
  r->left = frame.left;
  r->top = frame.top;
  r->right = frame.right;
  r->bottom = frame.bottom;
  return r;
}

bool CQuilQVDoc::IsValid() { return doc_ != nullptr; }

// Bit 1 outranks bit 4: flags of 5 give QVExternalView, 4 gives QVPageView, and 0 or 2 gives
// QVDocView.
const char *CQuilQVDoc::ExternalViewClass(int32_t openFlags) {
  if (openFlags & 1) return "QVExternalView";
  if (openFlags & 4) return "QVPageView";
  return "QVDocView";
}

// Fills the opening view from the client's numbers. It has no boundary of its own although it asks
// the core for the page count and a preference, so it must be called inside one, as OpenInWindowEx
// does.
bool CQuilQVDoc::MakeViewState(PDDoc doc, int32_t page, int16_t paneMode, int16_t zoomType, int32_t zoom, int16_t top,
                               int16_t left, QVViewState *state) {
  // Pages count from 0: with 3 pages, page 2 passes and page 3 fails. On failure the state is left
  // unfilled and must not be used.
  if (page < 0 || PDDocGetNumPages(doc) < page + 1) return false;
  std::memset(state, 0, sizeof *state);
  state->hasPageView = 1;
  state->layoutMode = 1;
  state->pageNum = page;
  state->zoomType = zoomType;
  QSInt32 remainder = 0;
  state->zoom = QSFixedDivByShort(zoom, 100, &remainder);
  state->x = static_cast<QSInt16>(left - 5);
  state->y = static_cast<QSInt16>(top - 5);
  state->articleThread = -1;
  state->hasPanes = 1;
  state->viewMode = paneMode;
  state->splitterPos = static_cast<QSInt16>(QVAppGetPreference(36));
  return true;
}

// Opens the file as a model document, puts it into a new child window made by the host and binds
// the object to the viewer document. Steps that fail quietly return from the body with doc_ null,
// and the others raise, so the test after it looks at both.
bool CQuilQVDoc::OpenInWindowEx(const char *path, int32_t parentWindow, int32_t openFlags, bool useView, int32_t page,
                                int16_t paneMode, int16_t zoomType, int32_t zoom, int16_t top, int16_t left) {
  AutoInstallQuitRule();
  if (doc_ || !path || !*path) return false;
  const AutoHostProcs *host = Host();
  void *window = nullptr;
  bool opened = Guarded([&] {
    OwnedPath name(path);
    if (!name.path) return;
    PDDoc pd = PDDocOpen(name.path, QSGetDefaultFileSys(), nullptr, 0);
    if (!pd) return;
    if (QVAppFindDocByPDDoc(pd)) {
      // Already in a viewer window: that window is left alone.
      PDDocClose(pd);
      return;
    }
    // Armed before the window is made, so that the raise for a missing window, or one from the
    // viewer, gives the model document back.
    auto closePd = QSOnRaise([&] { PDDocClose(pd); });
    // The parent is a window handle of the client's (32 bits on the wire).
    void *parent = reinterpret_cast<void *>(static_cast<intptr_t>(parentWindow));
    window = host && host->createExternalWindow ? host->createExternalWindow(parent) : nullptr;
    if (!window) QSRaiseNoReturn(QSErrBadParm);
    QVExternalWindowDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.window = static_cast<QVPlatWindow>(window);
    // Lets the viewer call back when another file is opened from this window. The object travels
    // as a raw pointer, which the callback checks against the living objects.
    desc.openProc = &CQuilQVDoc::OpenInExternalWindow;
    desc.openData = this;
    QVDocOpenParams params;
    std::memset(&params, 0, sizeof params);
    params.size = sizeof params;
    params.visibilityGiven = 1;
    params.visible = 1;
    params.typeGiven = 1;
    params.typeName = "EXTERNAL";
    params.window = &desc;
    params.viewClassGiven = 1;
    params.viewClass = ExternalViewClass(openFlags);
    // Declared outside the condition because params keeps a pointer to it that must hold until the
    // open call returns. If the page is out of range, no state is passed and the viewer chooses
    // its own view.
    QVViewState state;
    if (useView && MakeViewState(pd, page, paneMode, zoomType, zoom, top, left, &state)) {
      params.viewStateGiven = 1;
      params.viewState = &state;
    }
    doc_ = QVDocOpenFromPDDocWithParams(pd, "External Window", &params);
    // From here the model document belongs to the viewer document, so the guard is dismissed; a
    // null result means that nobody took it, and it is closed by hand.
    closePd.Dismiss();
    if (!doc_) {
      PDDocClose(pd);
      return;
    }
    if (host->showExternalWindow) host->showExternalWindow(window);
    external_ = window;
    // Marks the hand-over of the window: from now on DropExternal destroys it, and the failure
    // path below leaves it alone.
    externalShown_ = true;
    QVOleBeginBusy();
  });
  if (!opened || !doc_) {
    // A window that was made but not handed over has no other owner, so it is destroyed here.
    if (window && !externalShown_ && host && host->destroyExternalWindow) host->destroyExternalWindow(window);
    if (!externalShown_) doc_ = nullptr;
    return false;
  }
  return true;
}

// Called by the viewer when a file is opened from the external window. The new document takes the
// place of the old one, and the object follows it, so the client's object stays usable.
QVDoc QSCALL CQuilQVDoc::OpenInExternalWindow(QSPathName path, QSFileSys fileSys, void *, QVDoc replaced,
                                              void *object) {
  auto *self = static_cast<CQuilQVDoc *>(object);
  // The pointer serves as a key alone until the set confirms it, because the object may have been
  // destroyed while its window stayed open. In that case null is returned.
  if (!self || !LiveDocs().count(self)) return nullptr;
  QVDocOpenParams params;
  std::memset(&params, 0, sizeof params);
  params.size = sizeof params;
  params.replace = 1;
  params.replaceDoc = replaced;
  // Makes OnViewerDocClosed skip the old document's close, which would otherwise destroy the
  // window that the new document needs.
  self->reopening_ = true;
  QVDoc doc = nullptr;
  // A raise is held back so that the flag can be reset and doc_ updated; it goes on to the viewer
  // afterwards with the same code. After a raise doc_ is null.
  QSErrorCode code = QSBoundary([&] { doc = QVDocOpenFromFileSysViaTable(path, fileSys, nullptr, &params); });
  self->reopening_ = false;
  self->doc_ = doc;
  if (code) QSRaiseNoReturn(code);
  return doc;
}

FW_BEGIN_DISPATCH_MAP(CQuilQVDoc, AUTO_DIID_QVDOC)
FW_DISP_FUNCTION(Open)
FW_DISP_FUNCTION(GetPDDoc)
FW_DISP_FUNCTION(GetQVPageView)
FW_DISP_FUNCTION(SetViewMode)
FW_DISP_FUNCTION(FindText)
FW_DISP_FUNCTION(Close)
FW_DISP_FUNCTION(GetViewMode)
FW_DISP_FUNCTION(PrintPages)
FW_DISP_FUNCTION(ClearSelection)
FW_DISP_FUNCTION(BringToFront)
FW_DISP_FUNCTION(GetTitle)
FW_DISP_FUNCTION(Maximize)
FW_DISP_FUNCTION(SetTitle)
FW_DISP_FUNCTION(OpenInWindow)
FW_DISP_FUNCTION(SetTextSelection)
FW_DISP_FUNCTION(ShowTextSelect)
FW_DISP_FUNCTION(SetFrame)
FW_DISP_FUNCTION(GetFrame)
FW_DISP_FUNCTION(IsValid)
FW_DISP_FUNCTION(OpenInWindowEx)
FW_DISP_FUNCTION(PrintPagesSilent)
FW_END_DISPATCH_MAP()

/* ---- CQuilQVPageView ---- */

CQuilQVPageView::CQuilQVPageView(QVPageView view) : view_(view) { FwOleLockApp(); }
// The view belongs to the viewer, so the application lock is all that is given back.
CQuilQVPageView::~CQuilQVPageView() { FwOleUnlockApp(); }

bool CQuilQVPageView::GoTo(int32_t page) {
  return view_ && Guarded([&] { QVPageViewGoTo(view_, page); });
}

bool CQuilQVPageView::ZoomTo(int16_t zoomType, int16_t scale) {
  return view_ && Guarded([&] {
           // The scale matters for type 0 alone: 150 becomes 150.0 / 100.0 = 1.5, or 0x18000. For
           // other types the scale is ignored and zero is passed.
           const QSFixed zoom = zoomType != 0 ? 0 : QSFixedDivide(QSIntToFixed(scale), 100 * 65536);
           QVPageViewZoomTo(view_, zoomType, zoom);
         });
}

bool CQuilQVPageView::ScrollTo(int16_t x, int16_t y) {
  return view_ && Guarded([&] { QVPageViewScrollTo(view_, x, y); });
}

bool CQuilQVPageView::ReadPageUp() {
  // The view's own answer is dropped, so true means that the call did not raise, not that the page
  // moved. ReadPageDown does the same.
  return view_ && Guarded([&] { (void)QVPageViewReadPageUp(view_); });
}

bool CQuilQVPageView::ReadPageDown() {
  return view_ && Guarded([&] { (void)QVPageViewReadPageDown(view_); });
}

bool CQuilQVPageView::DoGoBack() {
  return view_ && Guarded([&] { QVPageViewGoBack(view_); });
}

bool CQuilQVPageView::DoGoForward() {
  return view_ && Guarded([&] { QVPageViewGoForward(view_); });
}

CFwAutoTarget *CQuilQVPageView::GetQVDoc() {
  QVDoc doc = nullptr;
  if (!view_ || !Guarded([&] { doc = QVPageViewGetQVDoc(view_); })) return nullptr;
  // Gives a separate object with its own close notification, so destroying it affects neither the
  // document nor other objects on it.
  return AutoNewQVDoc(doc);
}

CFwAutoTarget *CQuilQVPageView::GetPage() {
  PDPage page = nullptr;
  if (!view_ || !Guarded([&] { page = QVPageViewGetPage(view_); })) return nullptr;
  // Passing no owner marks the page as the view's: the page object is in no document's list, and
  // its destructor does not release the page.
  return new CQuilPDPage(nullptr, page);
}

CFwAutoTarget *CQuilQVPageView::GetDoc() {
  PDDoc pd = nullptr;
  if (!view_ || !Guarded([&] { pd = QVPageViewGetPDDoc(view_); })) return nullptr;
  auto *object = new CQuilPDDoc;
  // Borrow accepts null, so a view without a model document gives an object that holds none.
  object->Borrow(pd);
  return object;
}

int32_t CQuilQVPageView::GetZoom() {
  int32_t zoom = 0;
  if (view_) (void)QSBoundary([&] { zoom = ToPercent(QVPageViewGetZoom(view_)); });
  return zoom;
}

int16_t CQuilQVPageView::GetZoomType() {
  int16_t type = 0;
  if (view_) (void)QSBoundary([&] { type = static_cast<int16_t>(QVPageViewGetZoomType(view_)); });
  return type;
}

// -1 means no view or a raise.
int32_t CQuilQVPageView::GetPageNum() {
  int32_t page = -1;
  if (view_) (void)QSBoundary([&] { page = QVPageViewGetPageNum(view_); });
  return page;
}

CFwAutoTarget *CQuilQVPageView::PointToDevice(CFwAutoTarget *point) {
  auto *p = dynamic_cast<CQuilPoint *>(point);
  if (!view_ || !p) return nullptr;
  // Page coordinates go in as fixed numbers; device coordinates come back whole, so no rounding is
  // needed here.
  const QSFixedPoint page{QSIntToFixed(p->x), QSIntToFixed(p->y)};
  QSInt16 x = 0, y = 0;
  if (!Guarded([&] { QVPageViewPointToDevice(view_, &page, &x, &y); })) return nullptr;
  auto *out = new CQuilPoint;
  out->x = x;
  out->y = y;
  return out;
}

CFwAutoTarget *CQuilQVPageView::DevicePointToPage(CFwAutoTarget *point) {
  auto *p = dynamic_cast<CQuilPoint *>(point);
  if (!view_ || !p) return nullptr;
  QSFixedPoint page{};
  if (!Guarded([&] { QVPageViewDevicePointToPage(view_, p->x, p->y, &page); })) return nullptr;
  auto *out = new CQuilPoint;
  // Adding half before the shift rounds to the nearest unit: 72.5 is 0x488000, the sum 0x490000,
  // the result 73. A plain shift would give 72 and pull every converted point toward the lower
  // left.
  out->x = static_cast<int16_t>((page.h + 0x8000) >> 16);
  out->y = static_cast<int16_t>((page.v + 0x8000) >> 16);
  return out;
}

CFwAutoTarget *CQuilQVPageView::GetAperture() {
  QSDevRect aperture{};
  if (!view_ || !Guarded([&] { QVPageViewGetAperture(view_, &aperture); })) return nullptr;
  auto *r = new CQuilRect;
  r->left = aperture.left;
  r->top = aperture.top;
  r->right = aperture.right;
  r->bottom = aperture.bottom;
  return r;
}

FW_BEGIN_DISPATCH_MAP(CQuilQVPageView, AUTO_DIID_QVPAGEVIEW)
FW_DISP_FUNCTION(GoTo)
FW_DISP_FUNCTION(ZoomTo)
FW_DISP_FUNCTION(ScrollTo)
FW_DISP_FUNCTION(ReadPageUp)
FW_DISP_FUNCTION(ReadPageDown)
FW_DISP_FUNCTION(DoGoBack)
FW_DISP_FUNCTION(DoGoForward)
FW_DISP_FUNCTION(GetQVDoc)
FW_DISP_FUNCTION(GetPage)
FW_DISP_FUNCTION(GetDoc)
FW_DISP_FUNCTION(GetZoom)
FW_DISP_FUNCTION(GetZoomType)
FW_DISP_FUNCTION(GetPageNum)
FW_DISP_FUNCTION(PointToDevice)
FW_DISP_FUNCTION(DevicePointToPage)
FW_DISP_FUNCTION(GetAperture)
FW_END_DISPATCH_MAP()
