// The "Text" annotation handler: notes drawn closed as an icon or open as a
// still picture of their window, clicked, moved, opened, and their
// properties.
#include "qv_text_note.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_annot_layer.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_edit_records.h"
#include "qv_link_handlers.h"
#include "qv_pageview.h"
#include "qv_pageview_track.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

constexpr QSInt32 kIconWidth = 22, kIconHeight = 26;
constexpr QSInt32 kMinSize = 72, kMaxWidth = 432, kMaxHeight = 288;
// This is 3.0 in 16.16. An open note gets the next value up, 0x30001, so it sits a hair above the
// closed ones without reaching another whole layer.
constexpr QSFixed kClosedLayer = 0x30000;
constexpr QSInt32 kCtxNote = QV_ERR_CONTEXT_NOTE;
constexpr QSInt32 kStrNoteCaption = QV_STR_NOTE_CAPTION, kStrOtherCaption = QV_STR_OTHER_CAPTION;
// The author is read from at most this many bytes of T and written back
// into a buffer of the same size ending in two zero bytes.
constexpr QSInt32 kAuthorBytes = 68;

const QVColor kBlack = {QVColorRGB, {0, 0, 0, 0}};
const QVColor kWhite = {QVColorRGB, {0x10000, 0x10000, 0x10000, 0}};

// QSDevRect holds 16-bit coordinates; a larger value stops at the limit instead of wrapping, so
// 40000 becomes 32767 and not a negative number.
QSInt16 Clamp16(int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); }

// A 16.16 value rounded to the nearest whole number.
QSInt32 Round(QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); }

bool IsOpen(LymObj annot) {
  // Stays false when the state cannot be read, so such a note is treated as closed throughout.
  bool open = false;
  QVTryOptional([&] { open = PDTextAnnotIsOpen(annot) != 0; });
  return open;
}

QSDevRect ToDev(const QVLongRect &r) { return {Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom)}; }

void InvalidateIcon(QVPageView pv, LymObj annot) {
  QSDevRect r;
  // The closed size is asked for whatever the note's state, because DoClick calls this just after
  // setting the note open, to have the icon's old place repainted.
  QVTextAnnotGetDeviceRect(annot, pv, &r, 0);
  QVPageViewInvalidateRect(pv, &r);
}

// A PDF text string read whole (T or Contents) as host text; the code page
// it came with (0: none).
template <class Read>
std::string HostText(Read &&read, QSUns32 *codePage) {
  *codePage = 0;
  const QSInt32 n = read(nullptr, 0);
  if (n <= 0) return {};
  std::vector<char> raw((size_t)n + 1);
  const QSInt32 got = read(raw.data(), n + 1);
  const auto *src = reinterpret_cast<const unsigned char *>(raw.data());
  const QSInt32 needed = PDTextToHost(src, got, codePage, nullptr, 0);
  // A measuring pass sizes the buffer and a second one fills it; the clamp on made keeps a
  // negative or oversized answer from reaching resize.
  std::string host((size_t)std::max(needed, got), '\0');
  const QSInt32 made = PDTextToHost(src, got, codePage, host.data(), (QSInt32)host.size());
  host.resize((size_t)std::clamp<QSInt32>(made, 0, (QSInt32)host.size()));
  return host;
}

QSBool QSCALL PtIn(QVAnnotHandler, QVPageView pv, LymObj annot, QSInt32 x, QSInt32 y) {
  QSDevRect r;
  QVTextAnnotGetDeviceRect(annot, pv, &r, IsOpen(annot));
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void QSCALL GetBBox(QVAnnotHandler, QVPageView pv, LymObj annot, QSDevRect *rect) {
  if (rect) QVTextAnnotGetDeviceRect(annot, pv, rect, IsOpen(annot));
}

QSBool QSCALL AdjustCursor(QVAnnotHandler, LymObj, QVPageView, QSInt32, QSInt32) {
  QVSysSetCursorByKind(0, 0);
  QVAppSetStatusTextById(-1);
  return 1;
}

QSAtom QSCALL GetType(QVAnnotHandler) { return (QSAtom)QSAtom_Text; }

QSFixed QSCALL GetLayer(QVAnnotHandler, LymObj annot) { return IsOpen(annot) ? kClosedLayer + 1 : kClosedLayer; }

// The picture of a window that is not live: white text area, title bar in
// the note's colour with the author, black frames.
void DrawStill(QVPageView pv, LymObj annot, const QSDevRect &r, const QVColor &color) {
  const QVLongRect bounds{r.left, r.top, r.right, r.bottom};
  QVNoteLayout layout{};
  // Paints from back to front: the white ground, the contents, the title bar over them, the
  // author, and the outer frame last so that nothing covers it. Contents and author are each in
  // their own try, so one that fails still leaves the rest of the picture drawn.
  QVNoteWindowLayout(&bounds, &layout);
  QVPageViewSetColor(pv, &kWhite);
  QVPageViewDrawRect(pv, &r);
  QVTryOptional([&] {
    QSUns32 codePage = 0;
    const std::string text =
        HostText([&](char *buffer, QSInt32 size) { return PDTextAnnotGetContents(annot, buffer, size); }, &codePage);
    QVPageViewSetColor(pv, &kBlack);
    const QSDevRect area = ToDev(layout.textArea);
    QVPageViewDrawTextBox(pv, QVTextFontNote | (codePage ? 0 : QVTextFontNoCodePage), text.data(), (QSInt32)text.size(),
                          &area);
  });
  const QSDevRect bar = ToDev(layout.titleBar);
  QVPageViewSetColor(pv, &color);
  QVPageViewDrawRect(pv, &bar);
  QVPageViewSetColor(pv, &kBlack);
  QSDevRect barFrame = bar;
  barFrame.right = Clamp16(barFrame.right + 1);
  QVTryOptional([&] { QVPageViewDrawRectBorder(pv, &barFrame, 1, nullptr, 0); });
  QVTryOptional([&] {
    QSUns32 codePage = 0;
    const std::string title =
        HostText([&](char *buffer, QSInt32 size) { return PDAnnotGetTitle(annot, buffer, size); }, &codePage);
    if (title.empty()) return;
    const QSInt32 kind = QVTextFontNoteTitle | (codePage ? 0 : QVTextFontNoCodePage);
    QSInt32 width = 0, height = 0;
    QVPageViewMeasureText(pv, kind, title.data(), (QSInt32)title.size(), &width, &height);
    QVLongRect at{};
    QVNoteCenterTitle(&layout.titleBar, width, height, &at);
    // The bar has the note's own colour, so the text is white on a dark one and black on a light
    // one.
    QVPageViewSetColor(pv, QVColorIsDark(&color) ? &kWhite : &kBlack);
    const QSDevRect where = ToDev(at);
    QVPageViewDrawTextBox(pv, kind, title.data(), (QSInt32)title.size(), &where);
  });
  QVPageViewSetColor(pv, &kBlack);
  QVTryOptional([&] { QVPageViewDrawRectBorder(pv, &r, 1, nullptr, 0); });
}

void QSCALL Draw(QVAnnotHandler, LymObj annot, QVPageView pv) {
  const bool open = IsOpen(annot);
  const bool selected = QVDocIsAnnotSelected(QVPageViewGetQVDoc(pv), annot) != 0;
  QVColor saved{};
  QVPageViewGetColor(pv, &saved);
  // Runs on every way out, the early returns below included, so the caller's colour is back when
  // Draw ends.
  auto restore = QSScopeExit([&] { QVPageViewSetColor(pv, &saved); });
  QVColor color = kBlack;
  if (QSTry([&] { PDAnnotGetColor(annot, &color); })) color = kBlack;
  QSDevRect r;
  QVTextAnnotGetDeviceRect(annot, pv, &r, open);
  // A selected open note has a live window of its own: nothing is painted and the window is only
  // moved to the note's rectangle. No window means nothing to do.
  if (open && selected) {
    QVView window = QVPageViewGetAnnotEditView(pv);
    if (!window) return;
    // The selected note's page is made current while the rectangle is converted; back returns to
    // the former page.
    const QSInt32 page = QVPageViewSetPageNum(pv, QVPageViewGetSelectedAnnotPage(pv));
    auto back = QSScopeExit([&] { QVPageViewSetPageNum(pv, page); });
    QVLongRect bounds;
    QVPageViewDeviceRect(pv, &r, &bounds);
    QVViewSetBounds(window, &bounds);
    return;
  }
  if (open) {
    DrawStill(pv, annot, r, color);
    return;
  }
  QVPageViewSetColor(pv, &color);
  QVLongRect icon;
  QVPageViewDeviceRect(pv, &r, &icon);
  QVPageViewDrawRectStyled(pv, QVRectStyleNote, &icon, selected);
}

QSBool QSCALL DoClick(QVAnnotHandler, LymObj annot, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32, QSInt32 clicks) {
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (!QVDocIsEditable(doc)) return 1;
  const bool open = IsOpen(annot);
  if (open || !QVDocIsAnnotSelected(doc, annot)) (void)QVDocSelectAnnot(doc, annot);
  if (open) return 1;
  if (clicks == 1) {
    // Moving changes the document: only with the right to change notes.
    if (!QVSysMouseIsStillDown() || !QVDocHasPermission(doc, PDPermEditNotes)) return 1;
    QVPageViewDrawNow(pv);
    QSDevRect icon, moved;
    QVTextAnnotGetDeviceRect(annot, pv, &icon, 0);
    // Starting equal to icon means that a drag which changes nothing compares equal below and
    // leaves the note where it is. Only the corner is compared, since the corner is all that the
    // move is given.
    moved = icon;
    QVPageViewDragRect(pv, (QSInt16)x, (QSInt16)y, &icon, &moved, 0, nullptr);
    if (moved.left == icon.left && moved.top == icon.top) return 1;
    QVPageViewBeginOperation(pv);
    auto end = QSScopeExit([&] { QVPageViewEndOperation(pv); });
    // The old place is marked before the move and the new one after it, since InvalidateIcon works
    // from the annotation's current rectangle.
    QVPageViewInvalidateRect(pv, &icon);
    QVPageViewMoveAnnot(annot, pv, moved.left, moved.top);
    InvalidateIcon(pv, annot);
    return 1;
  }
  QVPageViewBeginOperation(pv);
  auto end = QSScopeExit([&] { QVPageViewEndOperation(pv); });
  if (const QSErrorCode code = QSTry([&] { PDTextAnnotSetOpen(annot, 1); })) QVDocReportError(doc, code, kCtxNote);
  InvalidateIcon(pv, annot);
  QVPageViewOpenNoteWindow(pv, annot);
  return 1;
}

void QSCALL AddedToSelection(QVAnnotHandler, LymObj annot, QVPageView pv) {
  // Selecting an open note swaps its still picture for a live window; a closed one is redrawn
  // because its icon shows the selection.
  if (IsOpen(annot))
    QVPageViewOpenNoteWindow(pv, annot);
  else
    InvalidateIcon(pv, annot);
}

void QSCALL RemovedFromSelection(QVAnnotHandler, LymObj annot, QVPageView pv) {
  if (!IsOpen(annot))
    InvalidateIcon(pv, annot);
  else if (QVPageViewGetAnnotEditView(pv))
    QVPageViewCloseNoteWindow(pv);
}

// The record's author: T read from at most 68 bytes, as host text cut to 32
// bytes and terminated.
void ReadAuthor(LymObj annot, char *author, size_t size) {
  char raw[kAuthorBytes] = "";
  QSInt32 n = PDAnnotGetTitle(annot, raw, sizeof raw);
  const auto *src = reinterpret_cast<const unsigned char *>(raw);
  // A cut Unicode text keeps whole units.
  if (n >= 2 && src[0] == 0xFE && src[1] == 0xFF) n &= ~1;
  QSUns32 codePage = 0;
  // The terminator goes at most at index room, so author must hold room + 1 bytes. Taking 2 off
  // size ensures that: size 20 gives room 18 and a last index of 18.
  const QSInt32 room = (QSInt32)std::min<size_t>(size - 2, 32);
  const QSInt32 made = PDTextToHost(src, n, &codePage, author, room);
  author[std::clamp<QSInt32>(made, 0, room)] = 0;
}

QSInt16 QSCALL DoProperties(QVAnnotHandler, LymObj annot, QVDoc doc) {
  QVNotePropsRec record{};
  char *caption = nullptr;
  // record.caption points into this copy, so it is freed only on leaving the function, after the
  // dialog is done with it.
  auto freeCaption = QSScopeExit([&] { QSMemFree(caption); });
  // Three stages share code: filling the record, the dialog, and writing back, each run only if
  // the one before succeeded. answer starts at 1 and only 0 from the dialog leads to writing, so
  // an error in the first two stages or another answer leaves the note as it was.
  QSErrorCode code = QSTry([&] {
    QSTimeRec date{};
    if (PDAnnotGetDate(annot, &date)) {
      char *text = QVSysFormatDate(&date);
      if (text) QSStrLCopy(record.date, text, sizeof record.date);
      QSMemFree(text);
    }
    ReadAuthor(annot, record.author, sizeof record.author);
    record.color = kBlack;
    PDAnnotGetColor(annot, &record.color);
    record.annot = annot;
    caption = QVSysLoadStringCopy(PDAnnotGetSubtype(annot) == (QSAtom)QSAtom_Text ? kStrNoteCaption : kStrOtherCaption);
    record.caption = caption;
    record.readOnly = QVDocHasPermission(doc, PDPermEditNotes) ? 0 : 1;
  });
  QSInt16 answer = 1;
  if (!code) code = QSTry([&] { answer = QVDialogNoteProperties(doc, &record); });
  if (!code && answer == 0) {
    code = QSTry([&] {
      PDAnnotSetColor(annot, &record.color);
      // The platform may have filled every byte.
      record.author[sizeof record.author - 1] = 0;
      unsigned char title[kAuthorBytes] = {0};
      // At most 66 of the 68 zeroed bytes are filled, so two zeros follow the text, enough to end
      // one-byte and two-byte characters alike.
      const QSInt32 room = kAuthorBytes - 2;
      const QSInt32 n =
          PDTextFromHost(PDGetHostCodePage(), record.author, (QSInt32)std::strlen(record.author), title, room);
      PDAnnotSetTitle(annot, reinterpret_cast<const char *>(title), std::clamp<QSInt32>(n, 0, room));
    });
  }
  if (code) QVDocReportError(doc, code, kCtxNote);
  return 1;
}

QVAnnotHandler gText;

}  // namespace

// The top left corner comes from the annotation's page rectangle; a closed note then takes the
// icon's fixed size. If reading or converting fails the answer is an empty rectangle, which PtIn
// never hits.
void QVTextAnnotGetDeviceRect(LymObj annot, QVPageView pv, QSDevRect *rect, QSBool open) {
  if (!rect) return;
  QSDevRect d{0, 0, 0, 0};
  if (QSTry([&] {
        QSFixedRect page{};
        PDAnnotGetRect(annot, &page);
        QVPageViewRectToDevice(pv, &page, &d);
      })) {
    *rect = QSDevRect{0, 0, 0, 0};
    return;
  }
  QSInt32 width = kIconWidth, height = kIconHeight;
  if (open) {
    // The window keeps its size in pixels at every zoom.
    const QSFixed zoom = QVPageViewGetZoom(pv);
    // Capped at 0x7FFF so that the shift by 16 still fits a signed 32-bit value. A reversed
    // rectangle counts as 0 and ends at the minimum.
    const QSInt32 w = std::clamp<QSInt32>(d.right - d.left, 0, 0x7FFF);
    const QSInt32 h = std::clamp<QSInt32>(d.bottom - d.top, 0, 0x7FFF);
    // Dividing by zoom undoes the page's scaling: 400 device pixels at zoom 2.0 give a width of
    // 200, while 100 at 2.0 give 50, raised to 72.
    width = std::clamp(Round(QSFixedDivide(w << 16, zoom)), kMinSize, kMaxWidth);
    height = std::clamp(Round(QSFixedDivide(h << 16, zoom)), kMinSize, kMaxHeight);
  }
  *rect = QSDevRect{d.left, d.top, Clamp16(d.left + width), Clamp16(d.top + height)};
}

void QVTextAnnotSetRectFromWindow(LymObj annot, QVPageView pv, const QSDevRect *rect) {
  if (!rect) return;
  // The reverse of QVTextAnnotGetDeviceRect: the window's size is bounded, then multiplied by
  // zoom, so a width of 200 at zoom 2.0 is stored as the page width of 400 device pixels, which
  // reads back as 200.
  const QSInt32 w = std::clamp<QSInt32>(rect->right - rect->left, kMinSize, kMaxWidth);
  const QSInt32 h = std::clamp<QSInt32>(rect->bottom - rect->top, kMinSize, kMaxHeight);
  const QSFixed zoom = QVPageViewGetZoom(pv);
  const QSDevRect device{rect->left, rect->top, Clamp16(rect->left + Round(QSFixedMultiply(w << 16, zoom))),
                         Clamp16(rect->top + Round(QSFixedMultiply(h << 16, zoom)))};
  QSFixedRect page{};
  QVPageViewDeviceRectToPage(pv, &device, &page);
  QVPageViewBeginOperation(pv);
  // Caught here so that QVPageViewEndOperation follows in either case; the error is reported only
  // once the operation is closed.
  const QSErrorCode code = QSTry([&] { PDAnnotSetRect(annot, &page); });
  QVPageViewEndOperation(pv);
  if (code) QVDocReportError(QVPageViewGetQVDoc(pv), code, kCtxNote);
}

QSBool QVColorIsDark(const QVColor *color) {
  if (!color) return 0;
  int64_t sum = 0;
  // Sum of the squared components in 16.16, from 0 for black to 3.0 for white; below 1.5 is dark.
  // Pure red gives 1.0 and is dark, yellow gives 2.0 and is not.
  for (int i = 0; i < 3; i++) sum += QSFixedMultiply(color->value[i], color->value[i]);
  return sum < 0x18000 ? 1 : 0;
}

void QVAnnotReleaseTextHandler(void) {
  QSMemFree(gText);
  // Cleared so that a later registration allocates a new record instead of using freed memory.
  gText = nullptr;
}

void QVAnnotRegisterTextHandler(void) {
  // Registering again reuses the record. It is allocated zeroed, so handler entries not set below
  // stay null.
  if (!gText) gText = static_cast<QVAnnotHandler>(QSMemCalloc(1, sizeof(QVAnnotHandlerRec)));
  QVAnnotHandler h = gText;
  if (!h) QSRaiseNoReturn(QSErrNoMemory);
  h->size = sizeof *h;
  h->flags = 1;
  h->DoClick = DoClick;
  h->AdjustCursor = AdjustCursor;
  h->PtInAnnotViewBBox = PtIn;
  h->GetAnnotViewBBox = GetBBox;
  h->NotifyAnnotRemovedFromSelection = RemovedFromSelection;
  h->NotifyAnnotAddedToSelection = AddedToSelection;
  h->DrawAnnot = Draw;
  h->GetType = GetType;
  h->Destroy = QVAnnotGenericDestroy;
  h->DoProperties = DoProperties;
  h->GetLayer = GetLayer;
  QVAppRegisterAnnotHandler(h);
}
