// The select tools and the graphic selection: "Select" drags out text word
// by word or selects the words a rectangle meets; "SelectGraphics" selects
// a rectangle of the page, served as "Bitmap" and copied as a picture.
#include "qv_select_tools.h"

#include <new>

#include "app_priv.h"
#include "pageview_priv.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_platform.h"
#include "qv_port.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "qv_try.h"
#include "qv_viewer_slots.h"
#include "tool_install_priv.h"

// The data behind a "Bitmap" selection. It is owned by whoever created it until QVDocSetSelection
// accepts it; from then on BitmapLosing deletes it.
struct QVGraphicSelectRec {
  QVPageView pv;
  LymObj page;  // the page dictionary
  // Page space, with left < right and bottom < top as QVGraphicSelectCreate demands. Device
  // coordinates are worked out again at each use, so none are stored here.
  QSFixedRect rect;
};

namespace {

constexpr QSInt32 kArrow = 0, kWait = 1112;
constexpr QSInt32 kTextCursor = 1011, kRectCursor = 1001, kMarkedCursor = 1213, kGraphicsCursor = 1000;
// Bit 5 of the PDF permission flags, 1 << 4 = 16, which covers copying text and graphics.
constexpr PDPerms kCopyPerm = 16;
constexpr QSInt32 kCopyContext = QV_ERR_CONTEXT_PICTURE, kSelectContext = QV_ERR_CONTEXT_ALONE;

QSAtom TextType() { return QSAtomFromString("Text"); }
QSAtom BitmapType() { return QSAtomFromString("Bitmap"); }

// Null until QVSelectToolSetTextTracker sets it; TextTracker then prefers it to the viewer's slot.
QVSelectTextTrackProc gTextTracker;

// The record with the tool's own field behind it.
struct SelectTool {
  // Must stay the first field: the callbacks receive a QVTool and cast it back to SelectTool to
  // reach the mode.
  QVToolRec tool;
  QSInt32 mode;
};

SelectTool gSelect;
QVToolRec gGraphics;

// A null document counts as having no permission, so callers can pass on what QVPageViewGetQVDoc
// returns without testing it first.
bool MayCopy(QVDoc doc) { return doc && QVDocHasPermission(doc, kCopyPerm); }

// The body with the page made current; the old page comes back.
template <class Body>
void OnPage(QVPageView pv, QSInt32 page, Body &&body) {
  const QSInt32 previous = QVPageViewSetPageNum(pv, page);
  auto restore = QSScopeExit([&] { (void)QVPageViewSetPageNum(pv, previous); });
  body();
}

// Converts through the view's current page, so the selection's own page has to be made current
// first, as OnPage does.
QSDevRect DeviceRect(QVGraphicSelect s) {
  QSDevRect d{};
  QVPageViewRectToDevice(s->pv, &s->rect, &d);
  return d;
}

// The device rectangle of the selection on its page; false when the page
// is not found.
bool DeviceRectOnPage(QVGraphicSelect s, QSDevRect *out) {
  // A null selection also ends here, because its page number comes back as -1.
  const QSInt32 page = QVGraphicSelectGetPageNum(s);
  if (page < 0) return false;
  OnPage(s->pv, page, [&] { *out = DeviceRect(s); });
  return true;
}

bool PageVisible(QVGraphicSelect s) {
  const QSInt32 page = QVGraphicSelectGetPageNum(s);
  return page >= 0 && QVPageViewIsPageVisible(s->pv, page);
}

/* ---- The "Bitmap" server ---- */

QSAtom QSCALL BitmapGetType(void) { return BitmapType(); }

// Shows the frame of a new selection. It is drawn at once when the page is visible and no
// operation is open on the view; otherwise its border is only invalidated, and a later redraw
// paints it. A selection made in another page view than the document's is ignored.
void QSCALL BitmapGetting(QVDoc doc, void *data, QSBool highlight) {
  auto *s = static_cast<QVGraphicSelect>(data);
  if (!s || !highlight || s->pv != QVDocGetPageView(doc)) return;
  // Inside an operation the frame comes with the next drawing.
  if (PageVisible(s) && s->pv->opNesting == 0) {
    QVGraphicSelectDrawFrame(s);
    return;
  }
  QSDevRect d{};
  if (DeviceRectOnPage(s, &d)) QVPageViewInvalidateRectFrame(s->pv, &d, 1);
}

// The end of the selection's life. The scope exit deletes the record on the way out, after the
// rectangle has been computed from it, and it does so even when there is no highlight to erase.
void QSCALL BitmapLosing(QVDoc, void *data, QSBool highlight) {
  auto *s = static_cast<QVGraphicSelect>(data);
  if (!s) return;
  auto free = QSScopeExit([&] { delete s; });
  QSDevRect d{};
  if (highlight && PageVisible(s) && DeviceRectOnPage(s, &d)) QVPageViewInvalidateRectFrame(s->pv, &d, 1);
}

// Serves as both CanSelectAll and CanCopy in gBitmapServer, so one permission governs the two.
QSBool QSCALL BitmapMayCopy(QVDoc doc, void *) { return MayCopy(doc); }

// Selects the page's whole bounding box. The new selection is built before the old one is cleared,
// so with no page or an empty box the old selection stays.
void QSCALL BitmapSelectAll(QVDoc doc, void *) {
  QVPageView pv = QVDocGetPageView(doc);
  PDPage page = pv ? QVPageViewGetPage(pv) : nullptr;
  if (!page) return;
  QSFixedRect box{};
  PDPageGetBBox(page, &box);
  QVGraphicSelect s = QVGraphicSelectCreate(pv, &box);
  if (!s) return;
  // Deletes the record unless the document accepts it below. Without the Dismiss, a record the
  // document already holds would be deleted.
  auto drop = QSScopeExit([&] { delete s; });
  (void)QVDocClearSelection(doc, 1);
  QVPageViewDrawNow(pv);
  if (QVDocSetSelection(doc, BitmapType(), s, 1)) drop.Dismiss();
}

// Copies the selection as a picture by drawing it into a platform offscreen and flushing that. The
// platform's procedures may be partly absent: NewOffscreen is required, the others are tested one
// by one.
QSBool QSCALL BitmapCopy(QVDoc doc, void *data) {
  auto *s = static_cast<QVGraphicSelect>(data);
  QVPageView pv = QVDocGetPageView(doc);
  if (!pv) return 1;
  const QVOffscreenProcs *procs = QVOffscreenGetPlatProcs();
  if (!s || !procs || !procs->NewOffscreen) return 0;
  QVSysSetCursorByKind(kWait, 0);
  const QSInt32 page = QVGraphicSelectGetPageNum(s);
  const QSInt32 previous = QVPageViewSetPageNum(pv, page);
  QVPlatOffscreen offscreen = nullptr;
  // Errors are caught here rather than let through, because the page, the offscreen and the cursor
  // must all be put back before the error is reported.
  const QSErrorCode code = QSTry([&] {
    const QSFixed zoom = QVPageViewGetZoom(pv);
    QSDevRect d = DeviceRect(s);
    offscreen = procs->NewOffscreen(pv, &d, 0);
    if (procs->DrawOffscreen) procs->DrawOffscreen(offscreen, &d, zoom);
    if (procs->FlushOffscreen) procs->FlushOffscreen(offscreen);
  });
  // Each clean-up step has its own guard, so a failure in one does not keep the next from running
  // or replace the first error code.
  QSTryIgnore([&] { (void)QVPageViewSetPageNum(pv, previous); });
  if (offscreen && procs->DeleteOffscreen) QSTryIgnore([&] { procs->DeleteOffscreen(offscreen); });
  QVSysSetCursorByKind(kArrow, 1);
  if (code) {
    QVDocReportError(doc, code, kCopyContext);
    return 0;
  }
  return 1;
}

void QSCALL BitmapHighlight(QVDoc, void *data) {
  if (data) QVGraphicSelectDrawFrame(static_cast<QVGraphicSelect>(data));
}

// Filled by a lambda so that the record is complete before registration; the procedures not named
// here stay null from the zeroed start.
QVSelectionServerRec gBitmapServer = [] {
  QVSelectionServerRec s{};
  s.size = sizeof s;
  s.GetType = BitmapGetType;
  s.GettingSelection = BitmapGetting;
  s.LosingSelection = BitmapLosing;
  s.CanSelectAll = BitmapMayCopy;
  s.SelectAll = BitmapSelectAll;
  s.CanCopy = BitmapMayCopy;
  s.Copy = BitmapCopy;
  s.HighlightSelection = BitmapHighlight;
  return s;
}();

/* ---- Shared by the tools ---- */

// Whether the device point lies in the current page's crop box.
bool OnCurrentPage(QVPageView pv, QSInt32 x, QSInt32 y) {
  if (!QVPageViewGetPage(pv)) return false;
  QSDevRect page{};
  QVPageViewGetPageDeviceRect(pv, &page, nullptr, nullptr);
  // The right and bottom edges are outside: with left 0 and right 200, x = 199 is on the page and
  // x = 200 is not. Device y grows downwards, so top is the smaller value, unlike in page space.
  return x >= page.left && x < page.right && y >= page.top && y < page.bottom;
}

// The rectangle dragged out from the press, in page space; its outline's
// place is redrawn when asked.
QSFixedRect DragPageRect(QVPageView pv, QSInt32 x, QSInt32 y, bool redrawOutline) {
  // The drag starts from an empty rectangle at the press. If it never grows, the result has no
  // width or height, and QVGraphicSelectCreate turns that into no selection.
  const QSDevRect start{(QSInt16)x, (QSInt16)y, (QSInt16)x, (QSInt16)y};
  QSDevRect dragged = start;
  QVPageViewDragRect(pv, (QSInt16)x, (QSInt16)y, &start, &dragged, 3, nullptr);
  if (redrawOutline) QVPageViewInvalidateRectFrame(pv, &dragged, 1);
  QSFixedRect rect{};
  QVPageViewDeviceRectToPage(pv, &dragged, &rect);
  return rect;
}

bool JapaneseLanguage() {
  char code[8] = {0};
  QVAppGetLanguage(code, sizeof code);
  // The fourth test is for the terminator, so a longer code that begins with the same three
  // letters does not match. The zeroed buffer makes an unwritten code fail too.
  return code[0] == 'J' && code[1] == 'P' && code[2] == 'N' && code[3] == 0;
}

// Without Ctrl the mode is text, whatever Alt says. Ctrl alone gives the rectangle; Ctrl with Alt
// gives the marked rectangle in Japanese only, and the plain rectangle in other languages.
QSInt32 ModeFromKeys() {
  if (!QVSysIsCtrlKeyDown()) return QVSelectModeText;
  if (QVSysIsAltKeyDown() && JapaneseLanguage()) return QVSelectModeMarkedRect;
  return QVSelectModeRect;
}

QSInt32 CursorOfMode(QSInt32 mode) {
  return mode == QVSelectModeText ? kTextCursor : mode == QVSelectModeRect ? kRectCursor : kMarkedCursor;
}

// Does nothing when the tool is already active, which spares the Select tool a pointless Activate
// that would reset its mode.
void QSCALL ActivateTool(void *tool) {
  if (QVAppGetActiveTool() != static_cast<QVTool>(tool)) QVAppSetActiveTool(static_cast<QVTool>(tool), 1);
}

/* ---- The Select tool ---- */

QSAtom QSCALL SelectGetType(QVTool) { return QSAtomFromString("Select"); }

void QSCALL SelectActivate(QVTool tool, QSBool) {
  reinterpret_cast<SelectTool *>(tool)->mode = QVSelectModeText;
  tool->cursorKind = kTextCursor;
}

QSBool QSCALL SelectAdjustCursor(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y) {
  if (QVPageViewAdjustCursorForAnnots(pv, x, y)) return 1;
  if (!MayCopy(QVPageViewGetQVDoc(pv))) {
    QVSysSetCursorByKind(kArrow, 1);
    return 1;
  }
  auto *t = reinterpret_cast<SelectTool *>(tool);
  // The modifier keys are read here, not at the click: SelectDoClick uses the mode left by the
  // last cursor adjustment. The returns above leave the mode as it was.
  t->mode = ModeFromKeys();
  tool->cursorKind = CursorOfMode(t->mode);
  if (OnCurrentPage(pv, x, y))
    QVSysSetCursorByKind(tool->cursorKind, 0);
  else
    QVSysSetCursorByKind(kArrow, 1);
  return 1;
}

// May give null when no tracker is set and the slot is empty; SelectText then stops.
QVSelectTextTrackProc TextTracker() {
  if (gTextTracker) return gTextTracker;
  return QVViewerLayerSlot<QVSelectTextTrackProc>(QVPageViewTrackTextSelectionSEL);
}

// Runs the text tracker from the press and makes its result the document's selection. The old
// selection is handed to the tracker only when the drag extends it.
void SelectText(QVDoc doc, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags) {
  auto *existing = static_cast<PDTextSelect>(QVDocGetSelectionIfType(doc, TextType()));
  // Extending needs a text selection on the current page, the single-page layout and bit 1 of the
  // flags. If one of these is missing, the old selection is cleared and the drag starts afresh.
  const bool extend = existing && PDTextSelectGetPage(existing) == QVPageViewGetPageNum(pv) &&
                      QVPageViewGetLayoutMode(pv) == QVLayoutSinglePage && (flags & 1);
  if (!extend) {
    (void)QVDocClearSelection(doc, 1);
    QVPageViewDrawNow(pv);
    existing = nullptr;
  }
  QVSelectTextTrackProc track = TextTracker();
  if (!track) return;
  QVColor old{};
  QVPageViewGetColor(pv, &old);
  // The tracker runs with the highlight colour set on the view; this puts the old colour back on
  // every return below, also when nothing was selected.
  auto restore = QSScopeExit([&] { QVPageViewSetColor(pv, &old); });
  if (const QVColor *hilite = QVSysGetColor(0)) QVPageViewSetColor(pv, hilite);
  PDTextSelect made = track(pv, x, y, existing);
  if (!made) return;
  auto drop = QSScopeExit([&] { PDTextSelectDestroy(made); });
  (void)QVDocClearSelection(doc, 0);
  if (QVDocSetSelection(doc, TextType(), made, 0)) drop.Dismiss();
}

void SelectRect(QVTool tool, QSInt32 mode, QVDoc doc, QVPageView pv, QSInt32 x, QSInt32 y) {
  (void)QVDocClearSelection(doc, 1);
  QVPageViewDrawNow(pv);
  QVSysSetCursorByKind(tool->cursorKind, 0);
  PDTextSelect made = nullptr;
  const QSErrorCode code = QSTry([&] {
    const QSFixedRect rect = DragPageRect(pv, x, y, false);
    made = PDDocCreateTextSelect(QVPageViewGetPDDoc(pv), QVPageViewGetPageNum(pv), &rect);
    if (!made) return;
    if (mode == QVSelectModeMarkedRect) PDTextSelectSetColumnOrder(made);
    // Nulling the pointer hands the selection over. If the document refuses it, or an error breaks
    // off the block, the pointer is still set and the selection is destroyed below.
    if (QVDocSetSelection(doc, TextType(), made, 1)) made = nullptr;
  });
  if (made) QSTryIgnore([&] { PDTextSelectDestroy(made); });
  if (code) QVDocReportError(doc, code, kSelectContext);
}

QSBool QSCALL SelectDoClick(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  if (QVPageViewOfferClickToAnnots(pv, x, y, flags, clicks)) return 1;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  // The click counts as handled even though nothing can be selected, so 1 is returned here, while
  // a view without a page returns 0.
  if (!MayCopy(doc) || !QVDocIsEditable(doc)) return 1;
  if (!QVPageViewGetPage(pv)) return 0;
  const QSInt32 mode = reinterpret_cast<SelectTool *>(tool)->mode;
  if (mode == QVSelectModeText)
    SelectText(doc, pv, x, y, flags);
  else
    SelectRect(tool, mode, doc, pv, x, y);
  return 1;
}

/* ---- The SelectGraphics tool ---- */

QSAtom QSCALL GraphicsGetType(QVTool) { return QSAtomFromString("SelectGraphics"); }

QSBool QSCALL GraphicsAdjustCursor(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y) {
  if (QVPageViewAdjustCursorForAnnots(pv, x, y)) return 1;
  QVSysSetCursorByKind(MayCopy(QVPageViewGetQVDoc(pv)) ? tool->cursorKind : kArrow, 1);
  return 1;
}

QSBool QSCALL GraphicsDoClick(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  if (QVPageViewOfferClickToAnnots(pv, x, y, flags, clicks)) return 1;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (!MayCopy(doc) || !QVDocIsEditable(doc)) return 1;
  (void)QVDocClearSelection(doc, 1);
  QVPageViewDrawNow(pv);
  QVSysSetCursorByKind(tool->cursorKind, 0);
  QVGraphicSelect made = nullptr;
  const QSErrorCode code = QSTry([&] {
    const QSFixedRect rect = DragPageRect(pv, x, y, true);
    made = QVGraphicSelectCreate(pv, &rect);
    if (made && QVDocSetSelection(doc, BitmapType(), made, 1)) made = nullptr;
  });
  // Null when the document took the selection or none was made, and deleting null does nothing.
  delete made;
  if (code) QVDocReportError(doc, code, kSelectContext);
  return 1;
}

}  // namespace

/* ---- The graphic selection ---- */

QVGraphicSelect QSCALL QVGraphicSelectCreate(QVPageView pv, const QSFixedRect *rect) {
  if (!pv) QSRaiseNoReturn(QSErrBadParm);
  // Page space has y growing upwards, so a valid rectangle has bottom below top: bottom 10 and top
  // 50 pass, while 50 and 50 give null. An empty rectangle is thus no error, but a null view is.
  if (!rect || rect->left >= rect->right || rect->bottom >= rect->top) return nullptr;
  PDPage page = QVPageViewGetPage(pv);
  if (!page) return nullptr;
  // The nothrow form lets a failed allocation be raised as the library's own error instead of a
  // C++ bad_alloc.
  auto *s = new (std::nothrow) QVGraphicSelectRec{pv, PDPageGetLymObj(page), *rect};
  if (!s) QSRaiseNoReturn(QSErrNoMemory);
  return s;
}

void QSCALL QVGraphicSelectDestroy(QVGraphicSelect s) {
  if (!s) QSRaiseNoReturn(QSErrBadParm);
  delete s;
}

// A null selection is allowed and gives a rectangle made of the extremes of the 32-bit range; only
// a null output raises.
void QSCALL QVGraphicSelectGetBoundingRect(QVGraphicSelect s, QSFixedRect *rect) {
  if (!rect) QSRaiseNoReturn(QSErrBadParm);
  *rect = s ? s->rect : QSFixedRect{0x7FFFFFFE, -0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFE};
}

QSInt32 QVGraphicSelectGetPageNum(QVGraphicSelect s) {
  QSInt32 page = -1;
  // The number is assigned only if the lookup returns, so a page that can't be found leaves -1.
  if (s) QVTryOptional([&] { page = PDPageTreeGetPageNum(s->page); });
  return page;
}

void QVGraphicSelectDrawFrame(QVGraphicSelect s) {
  if (!s) QSRaiseNoReturn(QSErrBadParm);
  QVPageView pv = s->pv;
  const QSInt32 page = QVGraphicSelectGetPageNum(s);
  if (!QVPageViewHasPage(pv) || page < 0 || !QVPageViewIsPageVisible(pv, page)) return;
  OnPage(pv, page, [&] {
    QVView view = QVPageViewGetView(pv);
    QVRegion saved = QVRegionNew(view), clip = QVRegionNew(view);
    // Declared before the clip is changed, so it runs last: scope exits run in reverse order, and
    // the saved region must still exist when the clip is put back.
    auto free = QSScopeExit([&] {
      if (clip) QVRegionDestroy(clip);
      if (saved) QVRegionDestroy(saved);
    });
    if (!saved || !clip) QSRaiseNoReturn(QSErrNoMemory);
    QVPageViewGetClipRegion(pv, saved);
    auto put = QSScopeExit([&] { QVPageViewSetClipRegion(pv, saved); });
    // The frame is clipped to the page without its annotations, so it does not draw over them.
    QVPageViewGetPageRegionMinusAnnots(pv, clip, 1);
    QVPageViewSetClipRegion(pv, clip);
    const QSDevRect d = DeviceRect(s);
    // 2.0 in 16.16 fixed point, passed as a dash array of one element.
    const QSFixed dash = 0x20000;
    QVPageViewDrawRectBorder(pv, &d, 1, &dash, 1);
  });
}

/* ---- Registration ---- */

QVTool QVSelectToolGet(void) { return &gSelect.tool; }
QVTool QVSelectGraphicsToolGet(void) { return &gGraphics; }
QSInt32 QVSelectToolGetMode(void) { return gSelect.mode; }
void QVSelectToolSetTextTracker(QVSelectTextTrackProc proc) { gTextTracker = proc; }

// The record is filled before QVAppRegisterTool gets its address. A text tracker set earlier is
// kept, since only gSelect is reset.
void QVSelectToolRegister(void) {
  gSelect = SelectTool{};
  gSelect.tool.size = sizeof gSelect.tool;
  gSelect.tool.GetType = SelectGetType;
  gSelect.tool.Activate = SelectActivate;
  gSelect.tool.DoClick = SelectDoClick;
  gSelect.tool.AdjustCursor = SelectAdjustCursor;
  gSelect.mode = QVSelectModeText;
  gSelect.tool.cursorKind = kTextCursor;
  QVTool tool = &gSelect.tool;
  QVAppRegisterTool(tool);
  // The permission travels as the client data pointer itself; it is a number in pointer form and
  // must not be dereferenced.
  void *const mask = (void *)(intptr_t)kCopyPerm;
  const QVToolButtonTableEntry row{"Select",
                                   20,
                                   24,
                                   QVToolBarShowBoth,
                                   0,
                                   0,
                                   QVToolButtonSelectTool,
                                   tool,
                                   QVToolButtonNeedsEditPermission,
                                   mask,
                                   QVToolButtonIsToolActive,
                                   tool};
  qvtools::AddToolButton(row);
  const qvtools::ToolItem item{
      "SelectText", QV_STR_TOOL_SELECT_TEXT,         QV_STR_TIP_SELECT_TEXT,   '4',  9,    3,   1,
      ActivateTool, QVToolButtonNeedsEditPermission, QVToolButtonIsToolActive, tool, mask, tool};
  (void)qvtools::AddToolItem(item, 3);
}

void QVSelectGraphicsToolRegister(void) {
  gGraphics = QVToolRec{};
  gGraphics.size = sizeof gGraphics;
  gGraphics.GetType = GraphicsGetType;
  gGraphics.DoClick = GraphicsDoClick;
  gGraphics.AdjustCursor = GraphicsAdjustCursor;
  gGraphics.cursorKind = kGraphicsCursor;
  QVAppRegisterTool(&gGraphics);
  void *const mask = (void *)(intptr_t)kCopyPerm;
  const qvtools::ToolItem item{
      "SelectGraphics", QV_STR_TOOL_SELECT_GRAPHICS,     QV_STR_TIP_SELECT_GRAPHICS, '5',        9,    4,         1,
      ActivateTool,     QVToolButtonNeedsEditPermission, QVToolButtonIsToolActive,   &gGraphics, mask, &gGraphics};
  (void)qvtools::AddToolItem(item, 4);
  // The "Bitmap" server is registered with this tool, not with Select, so graphic selections
  // depend on this function having run.
  QVDocRegisterSelectionServer(&gBitmapServer);
}
