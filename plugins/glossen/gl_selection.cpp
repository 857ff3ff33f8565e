// The selection server of the plug-in's type: drawing the line record's
// highlight, box and markers by exclusive-or, the blinking caret, the
// redraw after a page view paints, and the edit commands on the line.
#include "gl_selection.h"

#include <cstring>

#include "gl_attrs.h"
#include "gl_editops.h"
#include "gl_errors.h"
#include "gl_fontlist.h"
#include "gl_geometry.h"
#include "gl_lines.h"
#include "gl_palette.h"
#include "gl_review.h"
#include "gl_strings.h"
#include "gl_typing.h"
#include "gl_tool.h"
#include "gl_ui.h"
#include "gl_tool_view.h"

namespace {

// BlinkIdle flips the caret once per call, so a full on-and-off cycle takes two of these periods.
constexpr QSUns32 kBlinkPeriod = 35;
// Bits tested by Permits against the document's permissions: the modify bit gates CanDelete,
// CanCut and CanPaste, the copy bit gates CanCopy.
constexpr QSUns32 kPermModify = 0x08;
constexpr QSUns32 kPermCopy = 0x10;
constexpr QSInt32 kNotePageViewChanged = 14;
constexpr QSInt32 kNoteActiveDocChanged = 2;

// One caret blinks at a time for the whole plug-in. The address of the single instance is also the
// idle procedure's data, so it has to be static and the same pointer must be passed to unregister
// it. caretDrawn has to match the screen, because drawing is a toggle and a wrong flag turns the
// next erase into a draw.
struct BlinkState {
  QVDoc doc;
  QVPageView pageView;
  EditLine *record;
  QSInt16 caretDrawn;
  QSInt16 registered;
};

// One slot per document. LosingSelection destroys the callable but leaves doc set, so the next
// selection in that document finds the same slot again.
struct DrawProcEntry {
  QVDoc doc;
  void *callable;
};

BlinkState gBlink{};
DrawProcEntry gDrawProcs[kGLDrawProcEntries]{};
QSInt16 gNotificationsRegistered = 0;
void *gNoteCallables[2]{};
void *gBlinkCallable = nullptr;
QVSelectionServerRec gServer{};

using DocProc = QVDoc(QSCALL *)(QVPageView);
using PageViewProc = QVPageView(QSCALL *)(QVDoc);

// These lookups pass null through, so PDDocOf(DocOf(pv)) can be written without a check at each
// step.
QVDoc DocOf(QVPageView pv) { return pv ? GL_PV_GETQVDOC(pv) : nullptr; }
QVPageView ViewOf(QVDoc doc) { return doc ? GL_VIEW_AS(QVDocGetPageView, GLQVDocGetPageViewProc)(doc) : nullptr; }
PDDoc PDDocOf(QVDoc doc) { return doc ? GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(doc) : nullptr; }
QVDoc ActiveDoc() { return GL_VIEW(QVAppGetActiveDoc)(); }

// A document that is missing, or has no PDDoc behind it, counts as not permitted.
bool Permits(QVDoc doc, QSUns32 bit) {
  PDDoc pd = PDDocOf(doc);
  return pd && (GL_MODEL(PDDocGetPermissions)(pd) & bit) != 0;
}

// A toggle: a second call with the same rectangle and flag undoes the first. Erasing therefore
// needs the rectangle that was drawn, not a freshly computed one. Empty or reversed rectangles are
// dropped here, so callers may pass degenerate ones.
void Invert(QVPageView pv, const QSDevRect &r, bool highlight) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  GL_VIEW(QVPageViewInvertRect)(pv, &r, highlight ? 1 : 0);
}

void Invalidate(QVPageView pv, const QSDevRect &r) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  GL_PV_INVALIDATE(pv, &r);
}

// With draw false the area is left to a repaint instead of being toggled, which is right whether
// or not the mark is on screen at that moment.
void Paint(QVPageView pv, const QSDevRect &r, bool draw, bool highlight) {
  if (draw)
    Invert(pv, r, highlight);
  else
    Invalidate(pv, r);
}

// The result holds only for the view's present page, scroll and zoom. Stored device rectangles go
// stale when the view changes, which is why OnPageViewChanged has them computed again.
QSDevRect ToDevice(QVPageView pv, const QSFixedRect &r) {
  QSDevRect d{};
  GL_VIEW_AS(QVPageViewRectToDevice, GLQVPageViewRectToDeviceProc)(pv, &r, &d);
  return d;
}

QSDevRect Grow(QSDevRect r, QSInt16 by) {
  return QSDevRect{(QSInt16)(r.left - by), (QSInt16)(r.top - by), (QSInt16)(r.right + by), (QSInt16)(r.bottom + by)};
}

// A zero-width box at x 100, from y 50 to 70, becomes 99 to 100 by 51 to 69: one pixel wide and a
// pixel shorter at each end. A box only two pixels high ends up with top equal to bottom, and
// Invert then draws nothing.
QSDevRect CaretRect(QVPageView pv, const QSFixedRect &box) {
  QSDevRect d = ToDevice(pv, box);
  d.left = (QSInt16)(d.left - 1);
  d.top = (QSInt16)(d.top + 1);
  d.bottom = (QSInt16)(d.bottom - 1);
  if (d.right <= d.left) d.right = (QSInt16)(d.left + 1);
  return d;
}

QSDevRect Rect(QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) {
  return QSDevRect{(QSInt16)l, (QSInt16)t, (QSInt16)r, (QSInt16)b};
}

// Four one-pixel strips: top row, bottom row, the left column between
// them and the right column of the full height.
void PaintOutline(QVPageView pv, const QSDevRect &b, bool draw) {
  Paint(pv, Rect(b.left, b.top, b.right, b.top + 1), draw, true);
  Paint(pv, Rect(b.left, b.bottom - 1, b.right, b.bottom), draw, true);
  // Starts below the top row and stops above the bottom row: a left corner inverted a second time
  // would disappear.
  Paint(pv, Rect(b.left, b.top + 1, b.left + 1, b.bottom - 1), draw, true);
  Paint(pv, Rect(b.right - 1, b.top, b.right, b.bottom), draw, true);
}

void Dot(QVPageView pv, QSInt32 x, QSInt32 y) { Invert(pv, Rect(x, y, x + 1, y + 1), true); }

// Two triangles outside the box, apexes towards it.
void PaintMarker(QVPageView pv, const EditLineMarker &m, bool draw) {
  const QSInt32 x = m.x, b = m.bottom, t = m.top;
  // Erasing invalidates one rectangle around each triangle, nine pixels wide, instead of toggling
  // its pixels.
  if (!draw) {
    Invalidate(pv, Rect(x - 4, b - 1, x + 5, b + 6));
    Invalidate(pv, Rect(x - 4, t - 5, x + 5, t));
    return;
  }
  // With x 50 and bottom 100 the apex is at (50,100), the sides run from 49 and 51 on row 101 to
  // 47 and 53 on row 103, and the base fills 46 to 54 on row 104. The apex stays outside the loop
  // because at i = 0 both dots would hit the same pixel and cancel.
  Dot(pv, x, b);
  for (QSInt32 i = 1; i <= 3; ++i) {
    Dot(pv, x - i, b + i);
    Dot(pv, x + i, b + i);
  }
  Invert(pv, Rect(x - 4, b + 4, x + 5, b + 5), true);
  // The mirror image above the box: with top 80 the apex is on row 79, the sides on rows 78 to 76
  // and the base on row 75.
  Dot(pv, x, t - 1);
  for (QSInt32 i = 1; i <= 3; ++i) {
    Dot(pv, x - i, t - 1 - i);
    Dot(pv, x + i, t - 1 - i);
  }
  Invert(pv, Rect(x - 4, t - 5, x + 5, t - 4), true);
}

// Only the left edge carries the "no box" mark; the other three edges mean nothing while it is
// set.
bool HasBox(const EditLine *r) { return r->markerBox.left != kGLNoMarkerBox; }

// The box and the stored markers drawn again (or erased: the same).
void PaintBoxAndMarkers(EditLine *r, QVPageView pv, bool draw) {
  // Works from the stored rectangles and never recomputes them, so a second call toggles exactly
  // the pixels of the first, even if the marker setting has changed in between.
  if (HasBox(r)) PaintOutline(pv, r->markerBox, draw);
  for (QSInt32 i = 0; i < r->markerCount && i < kEditLineMaxMarkers; ++i) PaintMarker(pv, r->markers[i], draw);
}

QSInt32 PageNumberOf(PDPage page) { return page ? GL_MODEL(PDPageGetNumber)(page) : -1; }

// The page view shows the record's document and page (visible).
bool PageVisible(const EditLine *r, QVPageView pv) {
  if (!r || !r->page || !pv) return false;
  PDDoc shown = PDDocOf(DocOf(pv));
  // The documents are compared before the page number, since page 3 of another document would
  // otherwise pass as this one.
  if (!shown || GL_MODEL(PDPageGetDoc)(r->page) != shown) return false;
  return GL_PV_ISPAGEVISIBLE(pv, PageNumberOf(r->page)) != 0;
}

// Reads r without a null check, so PageVisible has to succeed first. A page can be visible without
// being the current one; DrawSelection refuses that case, while BlinkIdle and InstallSelection
// switch the page themselves.
bool IsCurrentPage(const EditLine *r, QVPageView pv) { return GL_PV_GETPAGENUM(pv) == PageNumberOf(r->page); }

void BlinkStop() {
  // Unregistering comes before the reset, which clears the registered flag. The caret itself is
  // not erased here: a caller that wants it gone must toggle or invalidate it. The callable is
  // kept for the next BlinkStart.
  if (gBlink.registered && gBlinkCallable)
    GL_VIEW(QVAppUnregisterIdleProc)(reinterpret_cast<QVIdleProc>(gBlinkCallable), &gBlink);
  gBlink = BlinkState{};
}

// If the idle procedure is already registered, this only points it at another record, so calling
// it repeatedly does not stack registrations. The drawn argument must say whether the caret is on
// screen now, because the next idle call flips from that state.
void BlinkStart(QVDoc doc, QVPageView pv, EditLine *r, bool drawn) {
  const QSInt16 registered = gBlink.registered;
  gBlink.doc = doc;
  gBlink.pageView = pv;
  gBlink.record = r;
  gBlink.caretDrawn = drawn ? 1 : 0;
  gBlink.registered = registered;
  if (!gBlink.registered && gBlinkCallable) {
    GL_VIEW(QVAppRegisterIdleProc)(reinterpret_cast<QVIdleProc>(gBlinkCallable), &gBlink, kBlinkPeriod);
    gBlink.registered = 1;
  }
}

// The type is checked before the cast, because the data of another server's selection is not an
// EditLine.
EditLine *OurSelection(QVDoc doc) {
  if (!doc || GL_VIEW(QVDocGetSelectionType)(doc) != EditLineSelectionType()) return nullptr;
  return static_cast<EditLine *>(GL_VIEW(QVDocGetSelection)(doc));
}

void QSCALL BlinkIdle(void *data) {
  // QSPlugInTry catches an error raised inside and returns it as a code, so it does not escape
  // into the viewer that called the callback.
  QSPlugInTry([&] {
    auto *b = static_cast<BlinkState *>(data);
    EditLine *r = b ? b->record : nullptr;
    // Leaving early touches neither the screen nor caretDrawn, so the two still agree when
    // blinking resumes.
    if (!r || r->selCount != 0 || !b->doc || b->doc != ActiveDoc() || !PageVisible(r, b->pageView)) return;
    if (!IsCurrentPage(r, b->pageView)) GL_PV_SETPAGENUM(b->pageView, PageNumberOf(r->page));
    b->caretDrawn = b->caretDrawn ? 0 : 1;
    Invert(b->pageView, r->highlight, false);
    GL_VIEW_AS(QVPageViewDrawNow, GLQVPageViewDrawNowProc)(b->pageView);
  });
}

// After a page view painted: the record inverted again where it was.
void QSCALL DocDrawProc(QVPageView pv, QSDevRect *, void *data) {
  QSPlugInTry([&] {
    auto *r = static_cast<EditLine *>(data);
    if (!r || !r->shown || !r->page || !pv) return;
    PDPage shown = GL_VIEW_AS(QVPageViewGetPage, GLQVPageViewGetPageProc)(pv);
    // Pages are matched by document and number rather than by handle.
    if (!shown || GL_MODEL(PDPageGetDoc)(shown) != GL_MODEL(PDPageGetDoc)(r->page) ||
        PageNumberOf(shown) != PageNumberOf(r->page))
      return;
    // The paint has wiped the inversion, so it is applied again from the stored rectangles. For
    // the blinking record DrawSelection also sets caretDrawn, whatever the phase was before the
    // paint.
    DrawSelection(r, pv, true, true);
  });
}

void QSCALL OnPageViewChanged(void *pageView, QSInt32 flags, void *) {
  if (!(flags & 0xE)) return;
  QSPlugInTry([&] {
    auto pv = static_cast<QVPageView>(pageView);
    EditLine *r = OurSelection(DocOf(pv));
    // Recomputes the rectangles for the new view and only invalidates them; the repaint that
    // follows reaches DocDrawProc, which does the inverting.
    if (r && r->shown && r->page) DrawSelection(r, pv, false, false);
  });
}

void QSCALL OnActiveDocChanged(void *docData, void *) {
  QSPlugInTry([&] {
    auto doc = static_cast<QVDoc>(docData);
    const bool wasBlinking = gBlink.registered != 0;
    // The old document's caret is toggled off first, while gBlink still holds its record and view.
    if (wasBlinking && gBlink.caretDrawn && gBlink.record && gBlink.pageView) {
      Invert(gBlink.pageView, gBlink.record->highlight, false);
      gBlink.caretDrawn = 0;
    }
    EditLine *r = OurSelection(doc);
    if (r && r->shown && r->selCount == 0) {
      BlinkStart(doc, ViewOf(doc), r, false);
    } else if (wasBlinking) {
      BlinkStop();
    }
  });
}

// An existing slot for the document wins over a free one, so a document does not take two. With
// the table full the result is null, and GettingSelection then installs no draw procedure.
DrawProcEntry *DrawProcEntryFor(QVDoc doc, bool orFree) {
  for (DrawProcEntry &e : gDrawProcs)
    if (e.doc == doc) return &e;
  if (orFree)
    for (DrawProcEntry &e : gDrawProcs)
      if (!e.doc) return &e;
  return nullptr;
}

/* ---- Server entries ---- */

QSAtom QSCALL GetType() { return EditLineSelectionType(); }

void QSCALL GettingSelection(QVDoc doc, void *data, QSBool highlight) {
  auto *r = static_cast<EditLine *>(data);
  // A record already shown must not be drawn again, since the second inversion would erase it.
  if (!r || r->shown) return;
  QVPageView pv = ViewOf(doc);
  if (pv) DrawSelection(r, pv, highlight != 0, false);
  r->shown = 1;
  if (doc == ActiveDoc()) {
    if (r->selCount == 0) {
      // The caret is about to move to another record, and once gBlink is overwritten nothing would
      // remove the old one.
      if (gBlink.registered && gBlink.record && gBlink.record != r && gBlink.caretDrawn && gBlink.pageView)
        Invalidate(gBlink.pageView, gBlink.record->highlight);
      BlinkStart(doc, pv, r, true);
    } else if (gBlink.doc == doc) {
      BlinkStop();
    }
  }
  if (DrawProcEntry *e = DrawProcEntryFor(doc, true)) {
    // The old callable is unregistered before it is destroyed, so the viewer is not left with a
    // dead pointer.
    if (e->callable) {
      GL_PV_UNREGISTERDRAW(reinterpret_cast<GLPageViewDrawProc>(e->callable));
      GL_CORE(CallbackDestroy, void(QSCALL *)(void *))(e->callable);
    }
    e->doc = doc;
    e->callable = GLCallable(reinterpret_cast<void *>(DocDrawProc));
    // The record itself is the data DocDrawProc gets back, which ties the registration to this one
    // record.
    GL_PV_REGISTERDRAW(reinterpret_cast<GLPageViewDrawProc>(e->callable), r);
  }
  // Registered once, at the first selection in any document, and kept until SelectionServerStop.
  // The callables are stored because unregistering needs the same pointers.
  if (!gNotificationsRegistered) {
    gNotificationsRegistered = 1;
    gNoteCallables[0] = GLCallable(reinterpret_cast<void *>(OnPageViewChanged));
    gNoteCallables[1] = GLCallable(reinterpret_cast<void *>(OnActiveDocChanged));
    GL_VIEW(QSNotifierRegister)(kNotePageViewChanged, gGLSelf, gNoteCallables[0], nullptr);
    GL_VIEW(QSNotifierRegister)(kNoteActiveDocChanged, gGLSelf, gNoteCallables[1], nullptr);
  }
}

void QSCALL LosingSelection(QVDoc doc, void *data, QSBool) {
  auto *r = static_cast<EditLine *>(data);
  if (!r) return;
  QVPageView pv = ViewOf(doc);
  if (r == gBlink.record) BlinkStop();
  if (r->shown && r->page && pv && PageVisible(r, pv)) {
    // A range is always inverted while shown, so toggling removes it. A caret may be in either
    // phase, and BlinkStop has just cleared the flag that would tell, so its area is repainted
    // instead.
    if (r->selCount > 0)
      Invert(pv, r->highlight, false);
    else
      Invalidate(pv, r->highlight);
    // Passing true erases here, as the box and markers are on screen and a second inversion
    // removes them.
    PaintBoxAndMarkers(r, pv, true);
  }
  if (r->kind == kEditLineSuspect) CloseReview(false);
  r->shown = 0;
  // The selection owned this record; it must not be read after this.
  EditLineRelease(r);
  if (DrawProcEntry *e = DrawProcEntryFor(doc, false)) {
    if (e->callable) {
      GL_PV_UNREGISTERDRAW(reinterpret_cast<GLPageViewDrawProc>(e->callable));
      GL_CORE(CallbackDestroy, void(QSCALL *)(void *))(e->callable);
      e->callable = nullptr;
    }
  }
}

QSBool QSCALL CanSelectAll(QVDoc, void *data) { return data ? 1 : 0; }

void QSCALL SelectAll(QVDoc doc, void *data) {
  auto *r = static_cast<EditLine *>(data);
  if (!r) return;
  // A nonzero code means selecting or redrawing failed part way, and the selection is then dropped
  // rather than left half updated.
  if (QSPlugInTry([&] {
        EditLineSelectLine(r);
        RedrawSelection(doc, nullptr, r);
      }))
    GL_VIEW(QVDocClearSelection)(doc, 1);
}

QSBool QSCALL CanDelete(QVDoc, void *data) {
  auto *r = static_cast<EditLine *>(data);
  return r && r->selCount > 0 && Permits(ActiveDoc(), kPermModify) ? 1 : 0;
}

// The typed result written back, its area repainted and installed.
void Apply(QVDoc doc, EditLine *r, EditLine *result, const QSFixedRect &area) {
  // No result means the keys changed nothing to install.
  if (!result) return;
  EditLineCommit(result);
  QVPageView pv = ViewOf(doc);
  if (pv && !RectIsEmpty(area)) {
    const QSDevRect d = ToDevice(pv, area);
    Invalidate(pv, d);
  }
  InstallSelection(doc, pv, r, result);
  // InstallSelection has either copied the result or swapped contents with the current record, so
  // what is released here is a spare or the old state.
  EditLineRelease(result);
}

QSBool QSCALL Delete(QVDoc doc, void *data) {
  auto *r = static_cast<EditLine *>(data);
  if (!r) return 0;
  // Deleting goes through the same path as typing: one Backspace applied to the selected range.
  const unsigned char key = kGLKeyBackspace;
  QSFixedRect area = RectEmpty();
  EditLine *result = EditLineApplyKeys(r, &key, 1, nullptr, &area);
  Apply(doc, r, result, area);
  return 0;  // the caret stays the selection
}

QSBool QSCALL CanCopy(QVDoc doc, void *data) {
  auto *r = static_cast<EditLine *>(data);
  return r && r->selCount > 0 && Permits(doc ? doc : ActiveDoc(), kPermCopy) ? 1 : 0;
}

QSBool QSCALL Copy(QVDoc doc, void *data) {
  auto *r = static_cast<EditLine *>(data);
  if (!r || r->selCount <= 0) return 0;
  // The text runs from the first range to the end of the last, gaps and
  // whole runs included: the buffer holds the line's every character.
  PDEText t = r->line ? LineGetText(r->line) : nullptr;
  const QSInt32 chars = t ? GL_READ(PDETextGetNumChars)(t) : 0;
  // The upper bound keeps chars + 2 from overflowing.
  if (chars <= 0 || chars > 0x7FFFFFF0) return 0;
  const QSInt32 size = chars + 2;
  auto *text = static_cast<char *>(GLAlloc((QSUns32)size));
  if (!text) return 0;
  std::memset(text, 0, (size_t)size);
  const QSInt32 n = EditLineSelText(r, text, size);
  FontListEntry *entry = nullptr;
  // The bytes are converted to the host's encoding in place, and only when a font entry was found;
  // otherwise they go to the clipboard as they are.
  if (EditLineCheckFonts(r, doc, &entry) && entry)
    RomanToHost(reinterpret_cast<unsigned char *>(text), n, entry->font, entry->docFont);
  const bool put = ClipboardPutText(text, n);
  GLFree(text);
  return put ? 1 : 0;
}

void QSCALL ShowSelection(QVDoc doc, void *data) {
  auto *r = static_cast<EditLine *>(data);
  QVPageView pv = ViewOf(doc);
  if (!r || !pv || !r->page) return;
  GL_PV_BEGINOP(pv);
  // Errors are held back so that GL_PV_ENDOP still runs and balances the begin above; the code is
  // raised again afterwards.
  const QSErrorCode code = QSPlugInTry([&] {
    const QSInt32 number = PageNumberOf(r->page);
    // The page is turned before the box is converted, because device coordinates depend on the
    // page shown.
    if (GL_PV_GETPAGENUM(pv) != number) GL_PV_GOTO(pv, number);
    const QSDevRect d = ToDevice(pv, r->selBox);
    QSDevRect aperture{};
    GL_PV_APERTURE(pv, &aperture);
    QSFixedRect shown{};
    GL_PV_DEVRECTTOPAGE(pv, &aperture, &shown);
    if (RectStrictlyInside(r->selBox, shown)) return;
    const QSInt32 aw = aperture.right - aperture.left, ah = aperture.bottom - aperture.top;
    const QSInt32 sw = d.right - d.left, sh = d.bottom - d.top;
    // Centres a selection that fits: 100 wide in a 600 wide aperture gives -250, leaving 250 free
    // on each side. One that does not fit is placed 10 pixels in from the left or top, so its
    // start is in view.
    const QSInt32 dx = sw < aw ? (sw - aw) / 2 : -10;
    const QSInt32 dy = sh < ah ? (sh - ah) / 2 : -10;
    GL_PV_SCROLLTO(pv, (QSInt16)(d.left + dx), (QSInt16)(d.top + dy));
  });
  GL_PV_ENDOP(pv);
  if (code) QSPlugInRaise(code);
}

QSBool QSCALL CanCut(QVDoc doc, void *data) { return CanDelete(doc, data); }

QSBool QSCALL Cut(QVDoc doc, void *data) {
  // Nothing is deleted unless the text really reached the clipboard.
  if (!Copy(doc, data)) return 0;
  return Delete(doc, data);
}

QSBool QSCALL CanPaste(QVDoc doc) {
  return doc && GL_VIEW(QVDocGetSelectionType)(doc) == EditLineSelectionType() && Permits(doc, kPermModify) &&
                 ClipboardHasText()
             ? 1
             : 0;
}

void Refuse(int number) {
  GL_VIEW_AS(QVAlert, GLQVAlertProc)(1, GLString(number), GLString(kGLStrOK), nullptr, nullptr, 1);
}

// Bytes that would act as keys or break the line: controls and Delete.
QSInt32 DropControls(unsigned char *codes, QSInt32 n) {
  // Compacts in place, the write index never passing the read index: 'A', 9, 'B' becomes 'A', 'B'
  // and returns 2. Bytes past the returned count are leftovers, so the caller must use the new
  // count.
  QSInt32 kept = 0;
  for (QSInt32 i = 0; i < n; ++i)
    if (codes[i] >= 32 && codes[i] != kGLKeyDelete) codes[kept++] = codes[i];
  return kept;
}

void QSCALL Paste(QVDoc doc) {
  EditLine *r = EditLineForSelection(doc, (QSAtom)-1);
  if (!r) return;
  EditLine *selected = OurSelection(doc);
  // Declared outside the lambda so that it is freed after an error as well.
  unsigned char *buffer = nullptr;
  QSPlugInTry([&] {
    PDEText t = r->line ? LineGetText(r->line) : nullptr;
    const QSInt32 n = t ? GL_READ(PDETextGetNumChars)(t) : 0;
    if (n > kGLMaxLineChars) {
      Refuse(kGLStrPasteTooLong);
      return;
    }
    FontListEntry *entry = nullptr;
    if (!FontCheck(r, doc, &entry)) return;
    // The first call, without a buffer, only asks for the length; the second one fetches the text.
    const QSInt32 len = ClipboardGetText(nullptr, 0);
    if (len < 0) return;
    // The limit is on the line's total length. The check above guarantees that n is within it, so
    // the subtraction cannot go negative, and adding len to n, which might overflow, is avoided.
    if (len > kGLMaxLineChars - n) {
      Refuse(kGLStrTooManyToPaste);
      return;
    }
    buffer = static_cast<unsigned char *>(GLAlloc((QSUns32)len + 1));
    if (!buffer) QSPlugInRaise(GLErrNoMemory);
    const QSInt32 got = ClipboardGetText(reinterpret_cast<char *>(buffer), len + 1);
    // The clipboard may give a different length the second time, so the count is clamped to
    // between 0 and len.
    QSInt32 count = got < 0 ? 0 : (got < len ? got : len);
    count = DropControls(buffer, count);
    if (entry) HostToRoman(buffer, count, entry->font, entry->docFont);
    // Filtered again because the conversion has changed the bytes, and EditLineApplyKeys takes
    // each one as a key press.
    count = DropControls(buffer, count);
    if (count == 0) return;
    QSFixedRect area = RectEmpty();
    EditLine *result = EditLineApplyKeys(r, buffer, count, entry ? entry->font : nullptr, &area);
    Apply(doc, r, result, area);
  });
  GLFree(buffer);
  if (r != selected) EditLineRelease(r);
}

QSBool QSCALL KeyDown(QVDoc, void *, QSInt32 key, QSInt32 flags) {
  // The tool is registered under the same atom as the selection type, so keys reach it through its
  // own handler; without a tool or handler the key is reported as not handled.
  QVTool tool = GL_VIEW(QVAppGetToolByName)(EditLineSelectionType());
  if (!tool || !tool->DoKeyDown) return 0;
  return tool->DoKeyDown(tool, key, flags);
}

// The wrapped pointer is cast back to the type of the procedure passed in, so the compiler still
// checks each assignment to the server record.
template <class P>
P Callable(P proc) {
  return reinterpret_cast<P>(GLCallable(reinterpret_cast<void *>(proc)));
}

}  // namespace

bool SelectionMarkersShown() { return gGLUI && gGLUI->showLineMarkers; }
EditLine *SelectionBlinkRecord() { return gBlink.record; }
bool SelectionCaretDrawn() { return gBlink.caretDrawn != 0; }
QVDoc SelectionDrawProcDoc(QSInt32 index) {
  return index >= 0 && index < kGLDrawProcEntries ? gDrawProcs[index].doc : nullptr;
}

bool SelectionServerRegister() {
  EditLineSelectionType();
  EditLineHostTextType();
  // Cleared first, so that entries not assigned below stay null.
  gServer = QVSelectionServerRec{};
  gServer.size = sizeof gServer;
  gServer.GetType = Callable(GetType);
  gServer.GettingSelection = Callable(GettingSelection);
  gServer.LosingSelection = Callable(LosingSelection);
  gServer.CanSelectAll = Callable(CanSelectAll);
  gServer.SelectAll = Callable(SelectAll);
  gServer.CanDelete = Callable(CanDelete);
  gServer.Delete = Callable(Delete);
  gServer.CanCopy = Callable(CanCopy);
  gServer.Copy = Callable(Copy);
  gServer.ShowSelection = Callable(ShowSelection);
  gServer.CanCut = Callable(CanCut);
  gServer.Cut = Callable(Cut);
  gServer.CanPaste = Callable(CanPaste);
  gServer.Paste = Callable(Paste);
  gServer.KeyDown = Callable(KeyDown);
  GL_VIEW(QVDocRegisterSelectionServer)(&gServer);
  gBlink = BlinkState{};
  // Must exist before the first BlinkStart, which registers nothing while this is null.
  gBlinkCallable = GLCallable(reinterpret_cast<void *>(BlinkIdle));
  for (DrawProcEntry &e : gDrawProcs) e = DrawProcEntry{};
  return true;
}

void SelectionServerStop() {
  // Blinking ends first, then the draw procedures and the notifications go; each callable is
  // unregistered before it is destroyed.
  BlinkStop();
  for (DrawProcEntry &e : gDrawProcs) {
    if (e.callable) {
      GL_PV_UNREGISTERDRAW(reinterpret_cast<GLPageViewDrawProc>(e.callable));
      GL_CORE(CallbackDestroy, void(QSCALL *)(void *))(e.callable);
    }
    e = DrawProcEntry{};
  }
  if (gNotificationsRegistered) {
    GL_VIEW(QSNotifierUnregister)(kNotePageViewChanged, gGLSelf, gNoteCallables[0], nullptr);
    GL_VIEW(QSNotifierUnregister)(kNoteActiveDocChanged, gGLSelf, gNoteCallables[1], nullptr);
    for (void *&c : gNoteCallables) {
      GL_CORE(CallbackDestroy, void(QSCALL *)(void *))(c);
      c = nullptr;
    }
    // Cleared so that a later GettingSelection would register the notifications afresh.
    gNotificationsRegistered = 0;
  }
}

// With draw true the parts are inverted, with false only invalidated. With reuse false the device
// rectangles and markers are computed and stored in the record; with reuse true the stored ones
// are used, so the same pixels are hit.
void DrawSelection(EditLine *r, QVPageView pv, bool draw, bool reuse) {
  if (!r || !r->page || !pv || !PageVisible(r, pv) || !IsCurrentPage(r, pv)) return;
  if (r->selCount > 0) {
    if (!reuse) r->highlight = ToDevice(pv, r->selBox);
    Paint(pv, r->highlight, draw, false);
  } else {
    if (!reuse) r->highlight = CaretRect(pv, r->selBox);
    Paint(pv, r->highlight, draw, false);
    // Keeps the blink flag in step when the caret was drawn outside BlinkIdle.
    if (draw && pv == gBlink.pageView && r == gBlink.record) gBlink.caretDrawn = 1;
  }
  // A bounded record gets a box around its own bounds and no markers, whatever the marker setting.
  if (r->bounded) {
    if (!reuse) {
      r->markerBox = Grow(ToDevice(pv, r->bounds), 2);
      r->markerCount = 0;
    }
    PaintOutline(pv, r->markerBox, draw);
  } else if (SelectionMarkersShown() && r->line) {
    if (reuse) {
      if (HasBox(r)) PaintOutline(pv, r->markerBox, draw);
      for (QSInt32 i = 0; i < r->markerCount && i < kEditLineMaxMarkers; ++i) PaintMarker(pv, r->markers[i], draw);
      return;
    }
    QSFixedRect box{};
    LineGetQuadBox(r->line, &box);
    r->markerBox = Grow(ToDevice(pv, box), 2);
    PaintOutline(pv, r->markerBox, draw);
    r->markerCount = 0;
    const QSInt32 kind = LineGetJustification(r->line);
    // A reference, so place takes the top and bottom of the box just stored.
    const QSDevRect &b = r->markerBox;
    auto place = [&](QSInt32 x) {
      if (r->markerCount >= kEditLineMaxMarkers) return;
      EditLineMarker &m = r->markers[r->markerCount++];
      m = EditLineMarker{(QSInt16)x, b.bottom, b.top};
      PaintMarker(pv, m, draw);
    };
    // For a box from 8 to 112, kind 1 marks x 8, kind 2 marks 111, kind 4 marks both and kind 3
    // marks the middle, 60. The right edge is exclusive, hence the minus one.
    if (kind == 1 || kind == 4) place(b.left);
    if (kind == 2 || kind == 4) place(b.right - 1);
    if (kind == 3) place((b.left + b.right) / 2);
  } else if (!reuse) {
    // Marks the box as absent, so a later erase does not toggle one left from an earlier drawing.
    r->markerBox.left = kGLNoMarkerBox;
    r->markerCount = 0;
  }
}

void RedrawSelection(QVDoc doc, QVPageView pv, EditLine *r) {
  // Either the document or the view may be null, as each is derived from the other; a null record
  // means the document's current selection.
  if (!doc) doc = DocOf(pv);
  if (!pv) pv = ViewOf(doc);
  if (!r) r = OurSelection(doc);
  if (!doc || !pv || !r || !r->shown) return;
  if (doc != ActiveDoc()) {
    if (QVWindow w = GL_DOC_GETWINDOW(doc)) GL_VIEW(QVWindowBringToFront)(w);
  }
  if (doc == gBlink.doc) {
    // The old caret is toggled off with its stored rectangle before highlight is overwritten,
    // since r may be that same record.
    if (gBlink.caretDrawn && gBlink.record) {
      Invert(gBlink.pageView ? gBlink.pageView : pv, gBlink.record->highlight, false);
      gBlink.caretDrawn = 0;
    }
    if (r->selCount > 0) {
      BlinkStop();
      r->highlight = ToDevice(pv, r->selBox);
      Invert(pv, r->highlight, false);
    } else {
      r->highlight = CaretRect(pv, r->selBox);
      Invert(pv, r->highlight, false);
      // The idle procedure is already running for this document, so only the record and the flag
      // change.
      gBlink.record = r;
      gBlink.caretDrawn = 1;
    }
  } else if (r->selCount > 0) {
    const QSDevRect o = r->highlight;
    const QSDevRect n = ToDevice(pv, r->selBox);
    // Only the difference between old and new range is inverted, so the common part does not
    // flicker. From 100-200 to 80-150, 80-100 goes on and 150-200 goes off. Ranges that do not
    // touch work too: from 100-200 to 300-400 the strips are 100-300 and 200-400, and the gap,
    // inverted twice, is unchanged.
    if (n.left < o.left) Invert(pv, Rect(n.left, n.top, o.left, n.bottom), false);
    if (n.left > o.left) Invert(pv, Rect(o.left, o.top, n.left, o.bottom), false);
    if (n.right > o.right) Invert(pv, Rect(o.right, n.top, n.right, n.bottom), false);
    if (n.right < o.right) Invert(pv, Rect(n.right, o.top, o.right, o.bottom), false);
    r->highlight = n;
  } else {
    Invalidate(pv, r->highlight);
    r->highlight = CaretRect(pv, r->selBox);
    Invert(pv, r->highlight, false);
    BlinkStart(doc, pv, r, false);
  }
  UpdateFromSelection();
}

void InstallSelection(QVDoc doc, QVPageView pv, EditLine *current, EditLine *fresh) {
  if (!fresh || (!doc && !pv)) return;
  if (!doc) doc = DocOf(pv);
  if (!pv) pv = ViewOf(doc);
  if (!current) current = OurSelection(doc);
  // With nothing on screen to update in place, the selection is set through the viewer instead.
  if (!current || !current->shown || !pv) {
    if (current && current->shown)
      GL_VIEW(QVDocClearSelection)(doc, 1);
    else if (current)
      EditLineRelease(current);
    // The viewer is given a copy, so fresh stays with the caller; if the viewer refuses the copy,
    // it is released here.
    EditLine *copy = EditLineCopy(fresh);
    if (copy && !GL_VIEW(QVDocSetSelection)(doc, EditLineSelectionType(), copy, 1)) EditLineRelease(copy);
    return;
  }
  if (PageVisible(current, pv)) {
    const QSInt32 was = GL_PV_GETPAGENUM(pv);
    const QSInt32 number = PageNumberOf(current->page);
    // The old marks belong to the old record's page, so that page is made current while they are
    // toggled off and the former one is restored afterwards.
    if (was != number) GL_PV_SETPAGENUM(pv, number);
    if (current->selCount > 0) {
      Invert(pv, current->highlight, false);
    } else if (current == gBlink.record && gBlink.caretDrawn) {
      Invert(pv, current->highlight, false);
      gBlink.caretDrawn = 0;
    }
    PaintBoxAndMarkers(current, pv, true);
    if (was != number) GL_PV_SETPAGENUM(pv, was);
  }
  // The contents are swapped, not the pointers: the viewer, the draw procedure and gBlink all hold
  // the address of current, which stays valid. The caller's fresh now holds the old contents and
  // releases them.
  const EditLine old = *current;
  *current = *fresh;
  *fresh = old;
  // shown tells whether the record at this address is on display, so it does not travel with the
  // contents.
  current->shown = old.shown;
  fresh->shown = 0;
  DrawSelection(current, pv, true, false);
  if (doc == ActiveDoc()) {
    // DrawSelection has just inverted the caret, hence true; a range needs no blinking, but a
    // blink that belongs to another record is left alone.
    if (current->selCount == 0)
      BlinkStart(doc, pv, current, true);
    else if (gBlink.record == current)
      BlinkStop();
  }
  UpdateFromSelection();
}
