// The bookmark pane's view: rows of the visible outline, their geometry,
// the row font, the layout of the scroll view, drawing in time slices, the
// cursor and the reaction to outline changes.
#include "qv_bookmark_pane.h"

#include <cstring>
#include <string>
#include <vector>

#include "bookmark_pane_priv.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_menu.h"
#include "qv_port.h"
#include "qv_rect.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_views.h"

namespace qvbm {

bool Valid(PDBookmark b) { return PDBookmarkIsValid(b) != 0; }
PDBookmark NullBookmark() { return LymObjGetNull(); }

// True for a bookmark that is marked or lies under a marked one; the climb ends at the first
// invalid parent. Descendants of a marked bookmark are thus drawn highlighted too.
bool Covered(PDBookmark b) {
  for (PDBookmark p = b; Valid(p); p = PDBookmarkGetParent(p))
    if (Marked(p)) return true;
  return false;
}

QSInt32 RowLimit(QVBookmarkPane pane) {
  const QSInt32 rows = PDBookmarkGetCount(pane->root);
  return rows < 0 ? 0 : rows > PDMaxVisibleBookmarks ? PDMaxVisibleBookmarks : rows;
}

// Rows start 4 units below the top. With a row height of 20, y from 4 to 23 gives row 0 and 24
// gives row 1. Division truncates toward zero, so y = 3 also gives 0 and callers must test for y
// below 4 themselves, as QVBookmarkPaneAdjustCursor does.
QSInt32 RowAt(QVBookmarkPane pane, QSInt32 y) { return pane->rowHeight > 0 ? (y - 4) / pane->rowHeight : 0; }

QVLongRect HighlightRect(QVBookmarkPane pane, PDBookmark b, QSInt32 row) {
  QVLongRect icon{};
  QVBookmarkPaneGetRowRects(pane, b, row, nullptr, &icon, nullptr);
  icon.right = kRight;
  return icon;
}

// Clamps the range to existing rows, then walks from the first one, which needs one lookup by
// number. In an empty outline last becomes -1 and the range is empty.
void InvertRows(QVBookmarkPane pane, QSInt32 first, QSInt32 last) {
  QVTryOptional([&] {
    const QSInt32 count = PDBookmarkGetCount(pane->root);
    if (last > count - 1) last = count - 1;
    if (first < 0) first = 0;
    if (first > last) return;
    PDBookmark b = QVBookmarkPaneGetRowBookmark(pane, first);
    for (QSInt32 r = first; r <= last && Valid(b); r++, b = PDBookmarkGetNextVisible(b)) {
      QVLongRect rect = HighlightRect(pane, b, r);
      QVBookmarkPaneInvertRow(pane, &rect, 1);
    }
  });
}

void InvertRowHighlight(QVBookmarkPane pane, QSInt32 row) {
  QVTryOptional([&] {
    PDBookmark b = QVBookmarkPaneGetRowBookmark(pane, row);
    QVLongRect rect = HighlightRect(pane, b, row);
    QVBookmarkPaneInvertRow(pane, &rect, 1);
  });
}

bool Editable(QVBookmarkPane pane) { return QVDocIsEditable(pane->doc) && !QVBookmarkPropertiesEditInProgress(); }

}  // namespace qvbm

using namespace qvbm;

namespace {

// The pane record starts zeroed, so the first QVBookmarkPaneUpdateMetrics finds a different number
// and measures the font; later calls return at once.
constexpr QSInt32 kFontGeneration = 1;
constexpr QSUns32 kTicksPerSlice = 12;

QVBookmarkPane PaneOf(QVView view) { return static_cast<QVBookmarkPane>(QVViewGetClientData(view)); }

// The file's wait flag set for the scope (reads wait for arriving data).
struct Waiting {
  QSFile file = nullptr;
  QSInt16 old = 0;
  explicit Waiting(QVBookmarkPane pane) {
    if (PDDoc pd = QVDocGetPDDoc(pane->doc)) file = PDDocGetFile(pd);
    if (file) old = QSFileSetWaitFlag(file, 1);
  }
  ~Waiting() {
    if (file) (void)QSFileSetWaitFlag(file, old);
  }
};

// The title of a bookmark as host text.
std::string HostTitle(PDBookmark b) {
  const QSInt32 n = PDBookmarkGetTitle(b, nullptr, 0);
  if (n <= 0) return {};
  std::vector<char> raw((size_t)n + 1);
  const QSInt32 got = PDBookmarkGetTitle(b, raw.data(), n + 1);
  QSUns32 codePage = 0;
  const QSInt32 need = PDTextToHost(reinterpret_cast<const unsigned char *>(raw.data()), got, &codePage, nullptr, 0);
  // Sized for the larger of the two lengths plus one byte: with 5 raw bytes and 7 needed it holds
  // 8, and the converter is offered 7.
  std::vector<char> host((size_t)(need > got ? need : got) + 1);
  const QSInt32 written = PDTextToHost(reinterpret_cast<const unsigned char *>(raw.data()), got, &codePage, host.data(),
                                       (QSInt32)host.size() - 1);
  return std::string(host.data(), (size_t)(written > 0 ? written : 0));
}

QVColor Black() {
  QVColor c{};
  c.space = QVColorRGB;
  return c;
}

void OnOutlineChange(QVBookmarkPane pane, LymObj bookmark) {
  if (!pane) return;
  // A change made under Busy is left to the code that made it; the anchor still has to go, because
  // its row number may no longer fit its bookmark.
  if (pane->busyCount > 0) {
    pane->anchorRow = -1;
    return;
  }
  QVTryOptional([&] {
    if (!pane->doc) return;
    PDDoc pd = QVDocGetPDDoc(pane->doc);
    // The notifications are not tied to one document, so those about another document's bookmarks
    // are dropped.
    if (!pd || LymObjGetDoc(bookmark) != PDDocGetLymDoc(pd)) return;
    pane->anchorRow = -1;
    QVBookmarkPaneLayout(pane);
    QVViewInvalidate(pane->view);
  });
}

LymObj Obj(QSUns32 w0, QSUns32 w1) { return LymObj{w0, w1}; }

void QSCALL AfterChange(QSUns32 w0, QSUns32 w1, QSInt32, QSErrorCode, void *pane) {
  OnOutlineChange(static_cast<QVBookmarkPane>(pane), Obj(w0, w1));
}
void QSCALL AfterAdd(QSUns32 w0, QSUns32 w1, void *pane) {
  OnOutlineChange(static_cast<QVBookmarkPane>(pane), Obj(w0, w1));
}
void QSCALL AfterDestroy(QSUns32 w0, QSUns32 w1, QSErrorCode, void *pane) {
  OnOutlineChange(static_cast<QVBookmarkPane>(pane), Obj(w0, w1));
}

struct Notification {
  QSInt32 kind;
  void *proc;
};
const Notification kNotifications[] = {{QSNotifPDBookmarkAfterChange, (void *)AfterChange},
                                       {QSNotifPDBookmarkAfterAdd, (void *)AfterAdd},
                                       {QSNotifPDBookmarkAfterDestroy, (void *)AfterDestroy}};

// The order matters: QVBookmarkPaneSetDoc reads the record and acts on the view, whose callbacks
// find the pane through the client data, so both are ready before it runs.
void *QSCALL Create(QVView view, void *doc) {
  auto *pane = static_cast<QVBookmarkPane>(QSMemCallocChecked(1, sizeof(QVBookmarkPaneRec)));
  pane->view = view;
  pane->anchorRow = pane->editRow = -1;
  pane->root = NullBookmark();
  pane->anchorBookmark = pane->editedBookmark = NullBookmark();
  QVViewSetClientData(view, pane);
  QVBookmarkPaneSetDoc(pane, static_cast<QVDoc>(doc));
  QVViewSetIncrementalDrawing(view, 1);
  QVViewSetDrawingPriority(view, 1);
  for (const Notification &n : kNotifications) QSNotifierRegister(n.kind, QSExtGetHost(), n.proc, pane);
  return pane;
}

void Destroy(QVBookmarkPane pane) {
  if (!pane) return;
  pane->titleEdit = nullptr;  // the toolkit destroys child views itself
  QVBookmarkPaneSetDoc(pane, nullptr);
  // The notifier was given this pane's address, so it must be withdrawn before the record is
  // freed.
  for (const Notification &n : kNotifications) QSNotifierUnregister(n.kind, QSExtGetHost(), n.proc, pane);
  if (pane->view) QVViewSetClientData(pane->view, nullptr);
  QSMemFree(pane);
}

void QSCALL ViewDestroy(QVView view) { Destroy(PaneOf(view)); }

void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  if (attribute == QVViewAttrDoc) QVBookmarkPaneSetDoc(PaneOf(view), reinterpret_cast<QVDoc>(value));
}

// Modes 0 and 1 start a pass: they paint the background and compute the row range. Another mode
// carries on at nextRowToDraw, which the pane keeps between calls. Mode 0 ignores the time slice.
// A result of 0 means the pass is not finished.
QSBool QSCALL Draw(QVView view, const QVLongRect *update, QSInt32 mode) {
  QVBookmarkPane pane = PaneOf(view);
  if (!pane || !pane->doc) {
    QVViewFillRectWhite(view, update);
    return 1;
  }
  QVBookmarkPaneUpdateMetrics(pane);
  const QSInt32 h = pane->rowHeight > 0 ? pane->rowHeight : 1;
  if (mode == 0 || mode == 1) {
    if (QVPort port = QVViewAcquirePort(view)) {
      QVColor white{};
      white.space = QVColorRGB;
      white.value[0] = white.value[1] = white.value[2] = QSFixedOne;
      QVPortSetDrawMode(port, kDrawCopy);
      QVPortSetColor(port, &white);
      QVPortFillRect(port, update);
      QVViewReleasePort(view, port);
    }
    // With a row height of 20 and an update from 50 to 130, rows 2 to 7 are taken: (50 - 4) / 20 =
    // 2 and (130 - 4) / 20 + 1 = 7.
    pane->nextRowToDraw = (update->top - 4) / h;
    if (pane->nextRowToDraw < 0) pane->nextRowToDraw = 0;
    pane->lastRowToDraw = (update->bottom - 4) / h + 1;
  }
  QSErrorCode code = QSTry([&] {
    Waiting wait(pane);
    const QSInt32 rows = PDBookmarkGetCount(pane->root);
    if (pane->lastRowToDraw > rows) pane->lastRowToDraw = rows;
  });
  if (code) return 0;
  QVBookmarkPaneDrawRows(pane, update, mode == 0);
  return pane->nextRowToDraw >= pane->lastRowToDraw;
}

QSBool QSCALL MouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags) {
  QVBookmarkPane pane = PaneOf(view);
  if (pane && pane->doc) QVBookmarkPaneMouseDown(pane, x, y, (QSBool)(flags & 1), clicks);
  return 1;
}

QSBool QSCALL AdjustCursor(QVView view, QSInt32 x, QSInt32 y) {
  QVBookmarkPane pane = PaneOf(view);
  if (pane && pane->doc) QVBookmarkPaneAdjustCursor(pane, x, y);
  return 1;
}

void QSCALL DidResize(QVView view, QSInt32, QSInt32) {
  QVBookmarkPane pane = PaneOf(view);
  if (!pane || !pane->doc) return;
  QVBookmarkPaneLayout(pane);
  MoveTitleEdit(pane);
}

QSBool QSCALL RightMouseDown(QVView view, QSInt32, QSInt32, QSInt16, QSUns16) {
  QVBookmarkPane pane = PaneOf(view);
  if (!pane || !pane->doc) return 0;
  if (QVDocIsExternal(pane->doc)) return 0;
  QVViewShowPopupMenu(view);
  return 1;
}

const QVViewClass gClass = [] {
  QVViewClass c{};
  c.name = "QVBookmarkView";
  c.Create = Create;
  c.Destroy = ViewDestroy;
  c.SetAttribute = SetAttribute;
  c.Draw = Draw;
  c.MouseDown = MouseDown;
  c.AdjustCursor = AdjustCursor;
  c.DidResize = DidResize;
  c.RightMouseDown = RightMouseDown;
  return c;
}();

}  // namespace

void QVBookmarkViewRegisterClass(void) {
  QVViewRegisterClass(&gClass);
  RegisterServers();
}

QVBookmarkPane QVDocGetBookmarkPaneRec(QVDoc doc) {
  QVView view = QVDocGetBookmarkPane(doc);
  // The class name is compared first because the client data of another kind of view is not a pane
  // record.
  return view && std::strcmp(QVViewGetClassName(view), "QVBookmarkView") == 0 ? PaneOf(view) : nullptr;
}

void QVBookmarkPaneSetDoc(QVBookmarkPane pane, QVDoc doc) {
  if (!pane) return;
  if (QVDoc old = pane->doc) {
    const QSAtom type = QVDocGetSelectionType(old);
    // Done while the pane still names the old document, before its selection and editing state are
    // reset below.
    if (type == kBookmarkAtom || type == kEditBookmarkAtom) QVDocClearSelection(old, 1);
    // Another view may have become the document's bookmark pane by now; then its entry is left
    // alone.
    if (QVDocGetBookmarkPane(old) == pane->view) QVDocSetBookmarkPane(old, nullptr);
  }
  pane->busyCount = 0;
  pane->doc = doc;
  pane->anchorRow = pane->editRow = -1;
  pane->editing = 0;
  if (QVView edit = pane->titleEdit) {
    pane->titleEdit = nullptr;
    QVViewDestroy(edit);
  }
  pane->selectedCount = 0;
  pane->markerShown = 0;
  pane->root = NullBookmark();
  if (!doc) return;
  QVTryOptional([&] { pane->root = PDDocGetBookmarkRoot(QVDocGetPDDoc(doc)); });
  QVDocSetBookmarkPane(doc, pane->view);
  if (QVView view = pane->view) {
    QVViewScrollTo(view, 0, 0);
    QVViewInvalidate(view);
    QVViewUpdateLayout(view);
  }
}

QVDoc QVBookmarkViewGetDoc(QVBookmarkPane pane) { return pane ? pane->doc : nullptr; }
QVView QVBookmarkPaneGetView(QVBookmarkPane pane) { return pane ? pane->view : nullptr; }
void QVBookmarkViewDrawNow(QVBookmarkPane pane) {
  if (pane) QVViewInvalidate(pane->view);
}
void QVBookmarkViewDestroy(QVBookmarkPane pane) { Destroy(pane); }

// The anchor is a known pair of row and bookmark that shortens the walk. With the anchor at row
// 10, row 5 is looked up from the top because 10 / 2 >= 5, while row 6 is reached by walking -4
// from the anchor. The anchor must be set to -1 whenever rows may have moved.
PDBookmark QVBookmarkPaneGetRowBookmark(QVBookmarkPane pane, QSInt32 n) {
  const QSInt32 a = pane->anchorRow;
  if (a == -1 || a / 2 >= n) return PDDocGetVisibleBookmark(QVDocGetPDDoc(pane->doc), n);
  if (n == a) return pane->anchorBookmark;
  return PDBookmarkWalkVisible(pane->anchorBookmark, n - a);
}

// Null outputs are skipped. With a row height of 20, row 2 spans 44 to 64; at depth 1 the icon
// takes x from 40 to 60 and the text starts at 60. A bookmark without children gets a triangle of
// zero width, which is how QVBookmarkPaneDrawRow knows to leave it out.
void QVBookmarkPaneGetRowRects(QVBookmarkPane pane, PDBookmark b, QSInt32 row, QVLongRect *triangle, QVLongRect *icon,
                               QVLongRect *text) {
  const QSInt32 h = pane->rowHeight;
  const QSInt32 top = row * h + 4, bottom = top + h;
  if (triangle) *triangle = {0, top, PDBookmarkHasChildren(b) ? h : 0, bottom};
  if (!icon && !text) return;
  const QSInt32 d = PDBookmarkGetDepth(b);
  if (icon) *icon = {(d + 1) * h, top, (d + 2) * h, bottom};
  if (text) *text = {(d + 2) * h, top, kRight, bottom};
}

void QVBookmarkPaneUpdateMetrics(QVBookmarkPane pane) {
  if (!pane || pane->fontGeneration == kFontGeneration) return;
  pane->fontGeneration = kFontGeneration;
  QSInt32 size = 0;
  QSInt16 style = 0;
  QVSysGetUIFont(QSAtomFromString("Bookmark"), -1, pane->fontFace, sizeof pane->fontFace, &size, &style);
  pane->fontSize = size;
  pane->fontStyle = style;
  // Zero marks the font as not measured, so the estimate below also covers a view or port that is
  // missing.
  pane->rowHeight = 0;
  if (pane->view)
    if (QVPort port = QVViewAcquirePort(pane->view)) {
      QVPortSetFont(port, pane->fontFace, size, style);
      QVPortGetFontMetrics(port, &pane->rowHeight, &pane->ascent, &pane->emSize);
      QVViewReleasePort(pane->view, port);
    }
  if (pane->rowHeight == 0) {
    // Estimates from the font size: 12 gives a row height of 18 and an ascent of 14 after
    // truncation.
    pane->rowHeight = size * 155 / 100;
    pane->ascent = size * 122 / 100;
    pane->emSize = size;
  }
  // QVBookmarkPaneLayout takes a remainder by the row height, so it must not be 0.
  if (pane->rowHeight < 1) pane->rowHeight = 1;
  pane->iconWidth = pane->emSize * 85 / 110;
  if (pane->titleEdit) {
    const QVViewAttrPair pairs[] = {{QVTextEditAttrFace, (QVAttrValue)pane->fontFace},
                                    {QVTextEditAttrSize, pane->fontSize},
                                    {QVTextEditAttrStyle, pane->fontStyle}};
    QVViewSetAttributes(pane->titleEdit, pairs, 3);
  }
}

QSInt32 QVBookmarkPaneCountRows(QVBookmarkPane pane) {
  QSInt32 rows = 0;
  if (!Reported(pane, [&] { rows = PDBookmarkGetCount(pane->root); })) return 0;
  return rows;
}

void QVBookmarkPaneLayout(QVBookmarkPane pane) {
  if (!pane || !pane->view) return;
  QVBookmarkPaneUpdateMetrics(pane);
  const QSInt32 rows = QVBookmarkPaneCountRows(pane);
  QSInt32 w = 0, h = 0;
  QVViewGetSize(pane->view, &w, &h);
  const QSInt32 rh = pane->rowHeight;
  // The margin makes the view height minus margin a whole number of rows. A height of 205 and rows
  // of 20 leave 5, which is below 8 and grows to 25; the page step is then 205 - 25 - 20 = 160, so
  // eight rows move and one stays in sight.
  QSInt32 margin = h % rh;
  while (margin < 8) margin += rh;
  pane->bottomMargin = margin;
  const QVLongRect content{0, 0, 400, rh * rows + margin};
  QVViewSetContentRect(pane->view, &content);
  QVViewSetScrollSteps(pane->view, w - 10, h - margin - rh, 10, rh);
}

// Draws from nextRowToDraw on, one bookmark after the other, until the range or the outline ends
// or the slice is used up. nextRowToDraw goes up after each finished row, so the pane records
// where to go on.
void QVBookmarkPaneDrawRows(QVBookmarkPane pane, const QVLongRect *update, QSBool drawAll) {
  QVTryOptional([&] { PDDocRequestOutlines(QVDocGetPDDoc(pane->doc)); });
  QVPort port = QVViewAcquirePort(pane->view);
  if (!port) return;
  {
    Waiting wait(pane);
    const QSInt32 firstDrawn = pane->nextRowToDraw;
    Reported(pane, [&] {
      if (pane->lastRowToDraw < pane->nextRowToDraw) return;
      PDBookmark b = QVBookmarkPaneGetRowBookmark(pane, pane->nextRowToDraw);
      const QSInt32 f = QVBookmarkPaneFirstSelectedRow(pane, 3);
      // The anchor goes to whichever is further down, the first selected row or the first row to
      // draw: drawing from row 10 with the selection at 3 puts it at 10, with the selection at 25
      // it goes to 25.
      if ((f == -1 || f <= pane->nextRowToDraw) && Valid(b)) {
        pane->anchorRow = pane->nextRowToDraw;
        pane->anchorBookmark = b;
      } else if (f != -1) {
        PDBookmark first = QVBookmarkPaneGetRowBookmark(pane, f);
        pane->anchorRow = f;
        pane->anchorBookmark = first;
      }
      const QSUns32 deadline = QSGetTicks() + kTicksPerSlice;
      while (pane->lastRowToDraw >= pane->nextRowToDraw) {
        // The signed difference also holds when the tick counter wraps around between the two
        // readings.
        if (!drawAll && (QSInt32)(QSGetTicks() - deadline) >= 0) break;
        if (!Valid(b)) break;
        QVBookmarkPaneDrawRow(pane, b, pane->nextRowToDraw, port);
        pane->nextRowToDraw++;
        b = PDBookmarkGetNextVisible(b);
      }
    });
    // Just finished rows are reported as drawn, also when an error ended the loop early.
    if (pane->nextRowToDraw > firstDrawn) {
      const QVLongRect drawn{update->left, firstDrawn * pane->rowHeight + 4, update->right,
                             pane->nextRowToDraw * pane->rowHeight + 4};
      QVViewMarkDrawn(pane->view, &drawn);
    }
  }
  QVViewReleasePort(pane->view, port);
}

void QVBookmarkPaneDrawRow(QVBookmarkPane pane, PDBookmark b, QSInt32 row, QVPort port) {
  const QVColor black = Black();
  QVPortSetDrawMode(port, kDrawCopy);
  QVPortSetColor(port, &black);
  const bool thick = pane->fontSize > 17;
  QVLongRect tri, icon, text;
  QVBookmarkPaneGetRowRects(pane, b, row, &tri, &icon, &text);
  const QSInt32 em = pane->emSize, h = pane->rowHeight;
  if (tri.right != tri.left) {
    const QSInt32 half = (em + 1) / 2, cx = tri.left + h / 2, base = tri.top + pane->ascent - 1;
    QSInt32 x[3], y[3];
    const bool open = PDBookmarkIsOpen(b) != 0;
    if (!open) {
      // For an odd em the triangle is one unit taller than em; the shift puts that unit below the
      // base line. With em 11, half is 6 and the top lies at base + 1 - 12, still 11 above base.
      const QSInt32 bb = base + em % 2;
      x[0] = cx, y[0] = bb, x[1] = cx, y[1] = bb - 2 * half, x[2] = cx + half, y[2] = bb - half;
    } else {
      x[0] = cx, y[0] = base, x[1] = cx - half, y[1] = base - half, x[2] = cx + half, y[2] = base - half;
    }
    QVPortFramePolygon(port, x, y, 3);
    if (thick) {
      // Offsets per corner, in the order in which x and y were filled; they draw a second outline
      // inside the first to thicken it.
      static const QSInt32 kClosed[3][2] = {{1, -2}, {1, 2}, {-1, 0}}, kOpen[3][2] = {{0, -1}, {2, 1}, {-2, 1}};
      const auto &d = open ? kOpen : kClosed;
      for (int i = 0; i < 3; i++) x[i] += d[i][0], y[i] += d[i][1];
      QVPortFramePolygon(port, x, y, 3);
    }
  }
  const QSInt32 x0 = icon.left + 2, yb = icon.top + pane->ascent - 1, yt = yb - em, q = em / 4, w = pane->iconWidth;
  // A page with its top right corner folded. With em 12 the fold measures 3 and iconWidth is 9.
  QSInt32 px[5] = {x0, x0, x0 + w - q, x0 + w, x0 + w}, py[5] = {yb, yt, yt, yt + q, yb};
  QVPortFramePolygon(port, px, py, 5);
  QVPortDrawLine(port, x0 + w - q, yt, x0 + w - q, yt + q);
  QVPortDrawLine(port, x0 + w - q, yt + q, x0 + w, yt + q);
  if (thick) {
    static const QSInt32 kInside[5][2] = {{1, -1}, {1, 1}, {0, 1}, {-1, 0}, {-1, -1}};
    for (int i = 0; i < 5; i++) px[i] += kInside[i][0], py[i] += kInside[i][1];
    QVPortFramePolygon(port, px, py, 5);
    QVPortDrawLine(port, x0 + w - q - 1, yt + 1, x0 + w - q - 1, yt + q + 1);
    QVPortDrawLine(port, x0 + w - q - 1, yt + q + 1, x0 + w - 1, yt + q + 1);
  }
  const std::string title = HostTitle(b);
  QVPortSetFont(port, pane->fontFace, pane->fontSize, (QSInt16)pane->fontStyle);
  QVPortDrawText(port, title.c_str(), (QSInt32)title.size(), text.left, text.top);
  // Drawn last, since inverting has to cover the finished icon and text. An open properties dialog
  // highlights its bookmark even when it is not selected.
  if (Covered(b) || (QVBookmarkPropertiesEditInProgress() && PDBookmarkEqual(b, PropertiesBookmark()))) {
    QVLongRect hl = icon;
    hl.right = kRight;
    QVPortSetDrawMode(port, kDrawInvert);
    if (QVColor *c = QVSysGetColor(0)) QVPortSetColor(port, c);
    QVPortFillRect(port, &hl);
    QVPortSetDrawMode(port, kDrawCopy);
  }
}

void QVBookmarkPaneAdjustCursor(QVBookmarkPane pane, QSInt32 x, QSInt32 y) {
  const bool editable = QVDocHasPermission(pane->doc, kPermChange) && Editable(pane);
  PDBookmark b = NullBookmark();
  QSInt32 row = 0;
  QSErrorCode code = QSTry([&] {
    QVBookmarkPaneUpdateMetrics(pane);
    row = RowAt(pane, y);
    b = y >= 4 ? QVBookmarkPaneGetRowBookmark(pane, row) : NullBookmark();
  });
  if (code || !Valid(b)) {
    QVSysSetCursorByKind(0, 1);
    return;
  }
  QVLongRect tri, icon, text;
  // -1 stands for a point in none of the three rectangles, such as the indent left of a nested
  // icon.
  QSInt32 cursor = -1;
  QVTryOptional([&] {
    QVBookmarkPaneGetRowRects(pane, b, row, &tri, &icon, &text);
    if (QVLongRectContainsPoint(x, y, &tri))
      cursor = 0;
    else if (QVLongRectContainsPoint(x, y, &icon))
      cursor = editable ? 0 : 1100;
    else if (QVLongRectContainsPoint(x, y, &text))
      cursor = editable && Covered(b) ? 1 : 1100;
  });
  if (cursor < 0) {
    QVSysSetCursorByKind(0, 1);
    return;
  }
  QVSysSetCursorByKind(cursor, 0);
  QVAppSetStatusTextById(-1);
}
