// The text tool: its record, button and Tools menu item, clicks and drags,
// the margin drag on the line markers, the keys and the typing buffer.
#include "gl_tool.h"

#include <cstddef>
#include <cstring>

#include "gl_attrs.h"
#include "gl_editops.h"
#include "gl_fontlist.h"
#include "gl_geometry.h"
#include "gl_layout.h"
#include "gl_lines.h"
#include "gl_menus.h"
#include "gl_pagecache.h"
#include "gl_review.h"
#include "gl_selection.h"
#include "gl_strings.h"
#include "gl_typing.h"
#include "gl_tool_plat.h"
#include "gl_tool_view.h"

namespace {

constexpr QSUns32 kActivePeriod = 15;
constexpr QSUns32 kTypingPeriod = 10;
constexpr QSUns32 kPermModify = 0x08;
constexpr QSUns32 kPermCopy = 0x10;
constexpr QSUns16 kShift = 1, kCtrl = 2, kCtrlToo = 8;
constexpr QSInt32 kBeep = 100;
constexpr QSInt32 kCursorArrow = 0, kCursorIBeam = 1, kCursorWait = 1112;
constexpr QSInt32 kKeyTab = 9, kKeyLeft = 28, kKeyRight = 29, kKeyUp = 30, kKeyDown = 31;

// Typed characters wait here so that several become one edit. KeyDown stores the first key with
// its line, document and view, and later keys are only appended. FlushTypedKeys applies them from
// the idle callback, or at once through FlushNow. The line is borrowed from the document, so it
// must pass BufferLineValid before it is followed.
struct TypingBuffer {
  unsigned char keys[kGLTypingBufferKeys];
  QSInt32 count;
  EditLine *line;  // the document's selection data
  QVDoc doc;
  QVPageView pageView;
  // EditLineApplyKeys receives this to report what needs repainting; it is set back to empty after
  // an attempted edit.
  QSFixedRect area;
  // Lets a lone key wait for one more idle call; see FlushTypedKeys.
  QSInt16 flushRequested;
  QSInt16 idleRegistered;
};

struct CursorCache {
  QSInt16 x, y;
  QSUns32 modifiers;
  QSInt16 answer;
  // Tells a real entry for point 0,0 apart from the zeroed state.
  bool valid;
};

TypingBuffer gTyping{};
CursorCache gCursor{};
QVToolRec gTool{};
bool gToolRegistered = false;
QVToolButton gButton = nullptr;
// 1 while the tool stays active after a click, 0 when it was activated for one use and HandOver
// must pass control on.
QSInt16 gStay = 1;
// Made once in TextToolRegister and kept, since the idle callback has to be unregistered with the
// same pointer it was registered with.
void *gFlushCallable = nullptr;
void *gMatchCallable = nullptr;

using MenubarProc = QVMenubar(QSCALL *)();
using ToolBarProc = QVToolBar(QSCALL *)();
using ButtonByNameProc = QVToolButton(QSCALL *)(QVToolBar, QSAtom);
using ButtonNewProc = QVToolButton(QSCALL *)(QSAtom, void *, QSBool, QSBool);
using ButtonAddProc = void(QSCALL *)(QVToolBar, QVToolButton, QSBool, QVToolButton);
using ButtonSetProc = void(QSCALL *)(QVToolButton, void *, void *);
using ButtonHelpProc = void(QSCALL *)(QVToolButton, const char *);
using MenuByNameProc = QVMenu(QSCALL *)(QVMenubar, const char *);
using ItemByNameProc = QVMenuItem(QSCALL *)(QVMenubar, const char *);
using ItemIndexProc = QSInt32(QSCALL *)(QVMenu, QVMenuItem);
using ItemNewProc = QVMenuItem(QSCALL *)(const char *, const char *, QVMenu, QSBool, QSInt16, QSInt16, void *,
                                         QSExtension);
using ItemReleaseProc = void(QSCALL *)(QVMenuItem);
using ItemSetProc = void(QSCALL *)(QVMenuItem, void *, void *);
using MenuAddItemProc = void(QSCALL *)(QVMenu, QVMenuItem, QSInt32);
using MenuReleaseProc = void(QSCALL *)(QVMenu);
using AnnotAtPointProc = QSBool(QSCALL *)(QVPageView, QSInt32, QSInt32, LymObj *);
using AlertNoteProc = void(QSCALL *)(const char *);
using ToolTypeProc = QSInt16(QSCALL *)(QVTool);
using DocEnumProc = QSBool(QSCALL *)(QVDoc, void *);

QVDoc DocOf(QVPageView pv) { return pv ? GL_PV_GETQVDOC(pv) : nullptr; }
QVPageView ViewOf(QVDoc doc) { return doc ? GL_VIEW_AS(QVDocGetPageView, GLQVDocGetPageViewProc)(doc) : nullptr; }
PDDoc PDDocOf(QVDoc doc) { return doc ? GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(doc) : nullptr; }
QVDoc ActiveDoc() { return GL_VIEW(QVAppGetActiveDoc)(); }
QSUns16 Modifiers() { return GL_VIEW(QVSysGetModifiers)(); }
void Beep() { GL_VIEW(QVSysBeep)(kBeep); }
void DrawNow(QVPageView pv) {
  if (pv) GL_VIEW_AS(QVPageViewDrawNow, GLQVPageViewDrawNowProc)(pv);
}
QSAtom ToolType() { return EditLineSelectionType(); }

bool Permits(QVDoc doc, QSUns32 bit) {
  PDDoc pd = PDDocOf(doc);
  return pd && (GL_MODEL(PDDocGetPermissions)(pd) & bit) != 0;
}

void SetStandardCursor(QSInt32 n) { GL_VIEW(QVSysSetCursor)(GL_VIEW(QVSysGetStandardCursor)(n)); }

QSDevRect ToDevice(QVPageView pv, const QSFixedRect &r) {
  QSDevRect d{};
  GL_VIEW_AS(QVPageViewRectToDevice, GLQVPageViewRectToDeviceProc)(pv, &r, &d);
  return d;
}

QSFixedPoint ToPage(QVPageView pv, QSInt32 x, QSInt32 y) {
  QSFixedPoint p{};
  GL_PV_DEVPOINTTOPAGE(pv, (QSInt16)x, (QSInt16)y, &p);
  return p;
}

bool AnnotAt(QVPageView pv, QSInt32 x, QSInt32 y) {
  LymObj annot{};
  return GL_VIEW_AS(QVPageViewFindAnnotAtPoint, AnnotAtPointProc)(pv, x, y, &annot) != 0;
}

QSInt32 PageNumberOf(PDPage page) { return page ? GL_MODEL(PDPageGetNumber)(page) : -1; }

// Compares document and page number instead of the handles, so two handles for one page match. A
// null page matches nothing, not even another null.
bool SamePage(PDPage a, PDPage b) {
  return a && b && GL_MODEL(PDPageGetDoc)(a) == GL_MODEL(PDPageGetDoc)(b) && PageNumberOf(a) == PageNumberOf(b);
}

// The page view shows the record's page as its current page.
bool ShowsPage(QVPageView pv, const EditLine *r) {
  return pv && r && r->page && GL_VIEW_AS(QVPageViewGetPage, GLQVPageViewGetPageProc)(pv) &&
         SamePage(GL_VIEW_AS(QVPageViewGetPage, GLQVPageViewGetPageProc)(pv), r->page);
}

bool InLineBox(const EditLine *r, const QSFixedPoint &p) {
  if (!r || !r->line) return false;
  QSFixedRect box{};
  LineGetBox(r->line, &box);
  return RectContains(box, p);
}

struct DocLook {
  QVDoc doc;
  bool found;
};

QSBool QSCALL MatchOpenDoc(QVDoc doc, void *data) {
  auto *look = static_cast<DocLook *>(data);
  // Only the pointers are compared; the remembered document may be closed by now and must not be
  // passed to a host call here.
  if (doc == look->doc) {
    look->found = true;
    return 0;
  }
  return 1;
}

// The buffer's line is still the selection of an open document.
bool BufferLineValid() {
  DocLook look{gTyping.doc, false};
  // The document has to be found among the open ones before the calls below may use it. A raise
  // during the enumeration counts as not found.
  if (!gMatchCallable || QSPlugInTry([&] {
        GL_VIEW(QVAppEnumDocs)
        (reinterpret_cast<DocEnumProc>(gMatchCallable), &look);
      }) ||
      !look.found)
    return false;
  // The line is compared as a pointer and never read, because a replaced selection may have taken
  // the record with it.
  return GL_VIEW(QVDocGetSelectionType)(gTyping.doc) == ToolType() &&
         GL_VIEW(QVDocGetSelection)(gTyping.doc) == gTyping.line;
}

void FlushNow() {
  // Without the request a lone key would only be marked by FlushTypedKeys and stay in the buffer.
  gTyping.flushRequested = 1;
  FlushTypedKeys();
}

// There is at most one registration. While the one from ToolActivate stands, the shorter typing
// period asked for by KeyDown has no effect.
void RegisterFlush(QSUns32 period) {
  if (gTyping.idleRegistered || !gFlushCallable) return;
  GL_VIEW(QVAppRegisterIdleProc)(reinterpret_cast<QVIdleProc>(gFlushCallable), &gTyping, period);
  gTyping.idleRegistered = 1;
}

void UnregisterFlush() {
  if (gTyping.idleRegistered && gFlushCallable)
    GL_VIEW(QVAppUnregisterIdleProc)(reinterpret_cast<QVIdleProc>(gFlushCallable), &gTyping);
  gTyping.idleRegistered = 0;
}

void QSCALL FlushIdle(void *) {
  // The host calls this directly, so a raise is caught here instead of passing through the host's
  // idle loop.
  QSPlugInTry([] { FlushTypedKeys(); });
}

// The new record becomes the document's selection in the tool's way:
// into the current record when both are on the same line element (only
// the selection changes), installed otherwise; a host selection is
// replaced. Answers the shown record, whose selection the caller goes on
// with; `fresh` is released unless it became the selection.
EditLine *TakeSelection(QVDoc doc, QVPageView pv, QSAtom type, EditLine *current, EditLine *fresh) {
  if (type == ToolType() && current) {
    // On the same line element only the selection is carried over, so the record the document
    // holds stays in place.
    if (current->line == fresh->line) {
      EditLineCopySelection(fresh, current);
      RedrawSelection(doc, pv, current);
    } else {
      InstallSelection(doc, pv, current, fresh);
    }
    // InstallSelection may have swapped the contents of the two records, so this releases what the
    // shown record held before. The address in current remains the valid one.
    EditLineRelease(fresh);
    return current;
  }
  EditLineRelease(current);
  // If the host refuses the selection, fresh is gone as well, and the caller must stop at the null
  // answer.
  if (!GL_VIEW(QVDocSetSelection)(doc, ToolType(), fresh, 1)) {
    EditLineRelease(fresh);
    return nullptr;
  }
  return fresh;
}

// The handover after one click of a tool activated for one use.
void HandOver() {
  if (gStay) return;
  QVTool last = GL_VIEW(QVAppGetLastActiveTool)();
  // The last tool gets control only if it is persistent itself; otherwise a tool meant for one use
  // would be started again. The default tool is the fallback.
  if (last && GL_VIEW_AS(QVToolIsPersistent, ToolTypeProc)(last))
    GL_VIEW(QVAppSetActiveTool)(last, 1);
  else if (QVTool def = GL_VIEW(QVAppGetDefaultTool)())
    GL_VIEW(QVAppSetActiveTool)(def, 1);
}

// Which marker of the line the device point hits: 1 left, 2 right, 3
// centre, 0 none.
QSInt32 MarkerHit(QVPageView pv, const EditLine *r, QSInt32 x, QSInt32 y, QSFixedRect *box) {
  if (!r || !r->line || !pv) return 0;
  const QSInt32 kind = LineGetJustification(r->line);
  QSFixedRect quad{};
  LineGetQuadBox(r->line, &quad);
  // Filled before the hit test, so a caller gets the box even when no marker is hit.
  if (box) *box = quad;
  const QSDevRect d = ToDevice(pv, quad);
  // The markers sit just outside the box, with one pixel of overlap. For a top of 100 and a bottom
  // of 120 the bands are 95 to 101 and 119 to 125.
  const bool band = (y >= d.bottom - 1 && y <= d.bottom + 5) || (y >= d.top - 5 && y <= d.top + 1);
  if (!band) return 0;
  auto near = [&](QSInt32 m) { return x >= m - 3 && x <= m + 3; };
  // Kind 4 has both side markers. On a very narrow line where both are within three pixels, the
  // left one wins.
  if ((kind == 1 || kind == 4) && near(d.left)) return 1;
  if ((kind == 2 || kind == 4) && near(d.right)) return 2;
  if (kind == 3 && near((d.left + d.right) / 2)) return 3;
  return 0;
}

// Moves a margin of the selected line on a copy and makes the copy the new selection. True means
// the click is used up, even if the copy could not be made.
bool MarginDrag(QVDoc doc, QVPageView pv, EditLine *current, QSInt32 x, QSInt32 y) {
  QSFixedRect oldBox{};
  const QSInt32 which = MarkerHit(pv, current, x, y, &oldBox);
  if (!which) return false;
  EditLine *copy = EditLineCopy(current);
  if (!copy) return true;
  // The selection's record goes with the selection, so current must not be used from here on. That
  // is why the copy and the old box were taken first.
  GL_VIEW(QVDocClearSelection)(doc, 1);
  // Each step sets the margins from these original edges, not from the previous step, so rounding
  // does not add up during the drag.
  const QSFixed left = oldBox.left, right = oldBox.right;
  // The difference is taken in 64 bits because two distant 32-bit fixed values could overflow.
  // With edges 72 and 172 the half is 50, and a pointer at 130 gives margins 80 and 180.
  const QSFixed half = (QSFixed)(((long long)right - left) / 2);
  // Starting from the click point means the margins do not change until the pointer has really
  // moved.
  QSInt16 lastX = (QSInt16)x, lastY = (QSInt16)y;
  QSDevRect outline{};
  bool outlined = false;
  const QSErrorCode code = QSPlugInTry([&] {
    while (GL_VIEW(QVSysMouseIsStillDown)()) {
      QSInt16 mx = 0, my = 0;
      GL_VIEW(QVPageViewGetMousePosition)(pv, &mx, &my);
      if (mx == lastX && my == lastY) continue;
      lastX = mx;
      lastY = my;
      const QSFixedPoint p = ToPage(pv, mx, my);
      if (which == 1)
        LineSetMargins(copy->line, p.h, right, nullptr);
      else if (which == 2)
        LineSetMargins(copy->line, left, p.h, nullptr);
      else
        LineSetMargins(copy->line, p.h - half, p.h + half, nullptr);
      // Inverting the same outline twice restores the pixels, so the old one is removed before the
      // new one is drawn.
      if (outlined) GL_VIEW(QVPageViewInvertRectOutline)(pv, &outline);
      QSFixedRect box{};
      LineGetQuadBox(copy->line, &box);
      outline = ToDevice(pv, box);
      GL_VIEW(QVPageViewInvertRectOutline)(pv, &outline);
      outlined = true;
      DrawNow(pv);
    }
  });
  // Takes the last outline off the screen. The flag and the rectangle live outside the guarded
  // block so that this also works after a raise in the loop.
  if (outlined) GL_VIEW(QVPageViewInvertRectOutline)(pv, &outline);
  QSPlugInTry([&] {
    EditLineCommit(copy);
    QSFixedRect now{};
    LineGetQuadBox(copy->line, &now);
    // The union covers where the text was and where it is now, so no trace of the old position is
    // left.
    const QSDevRect d = ToDevice(pv, RectUnion(oldBox, now));
    GL_PV_INVALIDATE(pv, &d);
    DrawNow(pv);
    EditLineUpdateBox(copy);
  });
  // The copy belongs to this function until the host accepts it as the selection, so a raise in
  // the drag or a refusal releases it.
  if (code || !GL_VIEW(QVDocSetSelection)(doc, ToolType(), copy, 1)) EditLineRelease(copy);
  return true;
}

// The drag after a click: the selection follows the pointer while the
// button is down.
void DragLoop(QVDoc doc, QVPageView pv, EditLine *r, bool wordMode, QSInt32 x, QSInt32 y) {
  QSInt16 lastX = (QSInt16)x, lastY = (QSInt16)y;
  QSInt32 start = 0, end = 0;
  // The range at the start is the reference for change: pointer moves within the same character
  // cause no redraw.
  EditLineGetRange(r, 0, &start, &end);
  while (GL_VIEW(QVSysMouseIsStillDown)()) {
    QSInt16 mx = 0, my = 0;
    GL_VIEW(QVPageViewGetMousePosition)(pv, &mx, &my);
    if (mx == lastX && my == lastY) continue;
    lastX = mx;
    lastY = my;
    const QSFixedPoint p = ToPage(pv, mx, my);
    // A raise may leave the record half changed, so the selection is dropped and the drag ends.
    if (QSPlugInTry([&] {
          EditLineExtendToPoint(r, p);
          if (wordMode) EditLineSelectWord(r);
        })) {
      GL_VIEW(QVDocClearSelection)(doc, 1);
      CloseReview(true);  // the record went with the selection
      return;
    }
    QSInt32 s = 0, e = 0;
    EditLineGetRange(r, 0, &s, &e);
    if (s != start || e != end) {
      if (!wordMode) EditLineUpdateBox(r);
      RedrawSelection(doc, pv, r);
      DrawNow(pv);
      start = s;
      end = e;
    }
  }
}

// False leaves the click to the host, true uses it up. Tests run from the most specific target to
// the least: annotation, margin marker, then text by click count. A single click tries the current
// line first, then ClickSuspect, then a new line at the point.
bool Click(QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 clickCount) {
  const QSUns16 mods = Modifiers();
  PDPage page = GL_VIEW_AS(QVPageViewGetPage, GLQVPageViewGetPageProc)(pv);
  // Waiting keys are applied before the selection is read, since the flush can change the line the
  // click is about to work on.
  if (gTyping.count > 0) FlushNow();
  // Holding Ctrl skips this test, so text lying under an annotation can still be clicked.
  if (!(mods & kCtrl) && AnnotAt(pv, x, y)) return false;
  QVDoc doc = DocOf(pv);
  if (!doc || GL_DOC_ISEXTERNAL(doc)) return false;
  const QSAtom type = GL_VIEW(QVDocGetSelectionType)(doc);
  EditLine *current = EditLineForSelection(doc, type);
  // A marker can only be dragged on the tool's own selection and in a document that may be
  // modified; the && order keeps MarginDrag, which clears the selection, as the last step.
  if (type == ToolType() && current && Permits(doc, kPermModify) && MarginDrag(doc, pv, current, x, y)) {
    HandOver();
    return true;
  }
  const bool shift = (mods & kShift) != 0;
  // Shift extends the current selection, which cannot reach over to another page.
  if (current && shift && !SamePage(current->page, page)) {
    EditLineRelease(current);
    Beep();
    return true;
  }
  if (!page || !PageContentGet(page, false)) {
    EditLineRelease(current);
    GL_VIEW_AS(QVAlertNote, AlertNoteProc)(GLString(kGLStrCannotParse));
    return true;
  }
  const QSFixedPoint point = ToPage(pv, x, y);
  if (clickCount == 2) {
    if (!current) return true;
    if (!InLineBox(current, point)) {
      EditLineRelease(current);
      Beep();
      return true;
    }
    EditLineSelectWord(current);
    if (type != ToolType()) {
      // The record is itself the new selection, so null is passed as the current one; passing it
      // twice would release it before it is set.
      current = TakeSelection(doc, pv, type, nullptr, current);
      if (!current) return true;
    } else {
      RedrawSelection(doc, pv, current);
    }
    DragLoop(doc, pv, current, true, x, y);
    HandOver();
    return true;
  }
  if (clickCount >= 3) {
    if (!current) return true;
    if (!InLineBox(current, point)) {
      EditLineRelease(current);
      Beep();
      return true;
    }
    EditLine *line = EditLineAtPoint(page, point, current);
    // The review is closed before the line it may refer to is replaced or cleared.
    if (type == ToolType()) CloseReview(false);
    if (!line) {
      EditLineRelease(current);
      GL_VIEW(QVDocClearSelection)(doc, 1);
    } else {
      EditLineSelectLine(line);
      if (type == ToolType()) {
        // Installed directly instead of through TakeSelection, which would only copy the selection
        // if both records were on the same line element.
        InstallSelection(doc, pv, current, line);
        EditLineRelease(line);
      } else {
        TakeSelection(doc, pv, type, current, line);
      }
    }
    HandOver();
    return true;
  }
  // The record the drag goes on with. It stays null if the host refused the selection, and then
  // there is no drag.
  EditLine *dragged = nullptr;
  if (!shift || !current) {
    if (current && EditLinePlaceCaret(current, point)) {
      if (type == ToolType()) {
        RedrawSelection(doc, pv, current);
        dragged = current;
      } else {
        dragged = TakeSelection(doc, pv, type, nullptr, current);
      }
      DrawNow(pv);
    } else if (ClickSuspect(doc, pv, point, current)) {
      EditLineRelease(current);
      HandOver();
      return true;
    } else {
      EditLine *fresh = EditLineAtPoint(page, point, current);
      // A click on empty page area removes the selection.
      if (!fresh) {
        EditLineRelease(current);
        GL_VIEW(QVDocClearSelection)(doc, 1);
        HandOver();
        return true;
      }
      dragged = TakeSelection(doc, pv, type, current, fresh);
      DrawNow(pv);
    }
  } else {
    if (!InLineBox(current, point)) {
      EditLineRelease(current);
      Beep();
      return true;
    }
    // The extension is made on a copy, so current keeps its old selection until TakeSelection puts
    // the new one in place.
    EditLine *copy = EditLineCopy(current);
    if (!copy) {
      EditLineRelease(current);
      return true;
    }
    EditLineExtendToPoint(copy, point);
    EditLineUpdateBox(copy);
    dragged = TakeSelection(doc, pv, type, current, copy);
    DrawNow(pv);
  }
  if (dragged) DragLoop(doc, pv, dragged, false, x, y);
  HandOver();
  return true;
}

// Tab steps through the suspects, arrows move or extend the selection, and characters go to the
// typing buffer. False hands the key to the host. Tab and arrows flush first, because they must
// start from the text as typed.
bool KeyDown(QSInt32 key) {
  const QSUns16 mods = Modifiers();
  QVDoc doc = ActiveDoc();
  if (!doc || GL_DOC_ISEXTERNAL(doc)) return false;
  QVPageView pv = ViewOf(doc);
  const QSAtom type = GL_VIEW(QVDocGetSelectionType)(doc);
  // With an empty buffer only the tool's own or the host's text selection gives the key a target;
  // otherwise the host gets it.
  if (gTyping.count == 0 && type != ToolType() && type != EditLineHostTextType()) return false;
  if (!Permits(doc, kPermModify)) return false;
  const bool shift = (mods & kShift) != 0;
  if (key == kKeyTab) {
    FlushNow();
    FindNextSuspect(doc, pv, shift);
    return true;
  }
  if (key >= kKeyLeft && key <= kKeyDown) {
    FlushNow();
    // The type is read again because the flush may have replaced the selection.
    const QSAtom now = GL_VIEW(QVDocGetSelectionType)(doc);
    EditLine *current = EditLineForSelection(doc, now);
    if (!current) return true;
    if (!ShowsPage(pv, current)) GL_VIEW(QVDocShowSelection)(doc);
    EditLine *moved = nullptr;
    switch (key) {
      case kKeyLeft: moved = EditLineMoveLeft(current, shift); break;
      case kKeyRight: moved = EditLineMoveRight(current, shift); break;
      case kKeyUp: moved = EditLineMoveUp(current, shift); break;
      default: moved = EditLineMoveDown(current, shift); break;
    }
    // No move was possible; the key is still used up.
    if (!moved) {
      EditLineRelease(current);
      return true;
    }
    TakeSelection(doc, pv, now, current, moved);
    DrawNow(pv);
    return true;
  }
  if (key == kGLKeyBackspace || key >= 32) {
    if (gTyping.count >= kGLTypingBufferKeys) FlushNow();  // a 65th key: the 64 go first
    // Later keys need no look at the selection. After the flush above the count is 0, so the 65th
    // key takes the path below and looks up its line afresh.
    if (gTyping.count > 0) {
      gTyping.keys[gTyping.count++] = (unsigned char)key;
      return true;
    }
    const QSAtom now = GL_VIEW(QVDocGetSelectionType)(doc);
    EditLine *current = EditLineForSelection(doc, now);
    if (!current) {
      GL_VIEW(QVDocClearSelection)(doc, 1);
      return true;
    }
    // A host selection is turned into the tool's own before the key is stored, because
    // BufferLineValid accepts the line only as the tool's selection.
    if (now != ToolType() && !GL_VIEW(QVDocSetSelection)(doc, ToolType(), current, 1)) {
      EditLineRelease(current);
      return true;
    }
    if (!ShowsPage(pv, current)) GL_VIEW(QVDocShowSelection)(doc);
    gTyping.keys[0] = (unsigned char)key;
    gTyping.count = 1;
    gTyping.line = current;
    gTyping.doc = doc;
    gTyping.pageView = pv;
    // FlushNow leaves this at 1, so it is reset for the first key of a new batch.
    gTyping.flushRequested = 0;
    RegisterFlush(kTypingPeriod);
    return true;
  }
  // Other keys go to the host, but typed text is applied first so that the order of input is kept.
  if (gTyping.count > 0) FlushNow();
  return false;
}

// True means the cursor was set here. The last answer is kept by position and modifiers, so a
// pointer at rest does not repeat the host lookups.
bool AdjustCursor(QVPageView pv, QSInt32 x, QSInt32 y) {
  const QSUns32 mods = Modifiers();
  if (gCursor.valid && gCursor.x == x && gCursor.y == y && gCursor.modifiers == mods) return gCursor.answer != 0;
  // Stored with answer 0 first, so the early return for an annotation is remembered as well.
  gCursor = CursorCache{(QSInt16)x, (QSInt16)y, mods, 0, true};
  if (!(mods & kCtrl) && AnnotAt(pv, x, y)) return false;
  QVDoc doc = DocOf(pv);
  if (!doc || GL_VIEW(QVDocGetSelectionType)(doc) != ToolType()) {
    SetStandardCursor(kCursorIBeam);
    gCursor.answer = 1;
    return true;
  }
  auto *r = static_cast<EditLine *>(GL_VIEW(QVDocGetSelection)(doc));
  // The arrow tells the user a margin can be dragged, so it appears only where the markers are
  // shown.
  const bool onMarker = SelectionMarkersShown() && MarkerHit(pv, r, x, y, nullptr) != 0;
  SetStandardCursor(onMarker ? kCursorArrow : kCursorIBeam);
  gCursor.answer = 1;
  return true;
}

/* ---- Tool record entries ---- */

void QSCALL ToolActivate(QVTool, QSBool flag) {
  // A nonzero flag means use for one click. ToolExecute passes it when its modifier bit is held.
  gStay = flag ? 0 : 1;
  gTyping.count = 0;
  QSPlugInTry([] { RegisterFlush(kActivePeriod); });
  gTyping.area = RectEmpty();
}

void QSCALL ToolDeactivate(QVTool) {
  QSPlugInTry([] {
    // Flushed before the idle callback goes, otherwise the waiting keys would have nothing left to
    // apply them.
    if (gTyping.count > 0) FlushNow();
    UnregisterFlush();
  });
  // Repeated here because a raise in the flush would skip UnregisterFlush.
  gTyping.idleRegistered = 0;
}

QSBool QSCALL ToolDoClick(QVTool, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32, QSInt32 clickCount) {
  // A click that raises counts as handled, so the host does not act on it a second time; the
  // cursor and key entries start from false and leave such a case to the host.
  bool handled = true;
  QSPlugInTry([&] { handled = Click(pv, x, y, clickCount); });
  return handled ? 1 : 0;
}

QSBool QSCALL ToolAdjustCursor(QVTool, QVPageView pv, QSInt32 x, QSInt32 y) {
  bool handled = false;
  QSPlugInTry([&] { handled = AdjustCursor(pv, x, y); });
  return handled ? 1 : 0;
}

QSBool QSCALL ToolDoKeyDown(QVTool, QSInt32 key, QSInt32) {
  bool handled = false;
  QSPlugInTry([&] { handled = KeyDown(key); });
  return handled ? 1 : 0;
}

QSAtom QSCALL ToolGetType(QVTool) { return ToolType(); }
QSBool QSCALL ToolIsPersistent(QVTool) { return gStay ? 1 : 0; }

void QSCALL ToolExecute(void *) {
  if (!gToolRegistered) return;
  const QSUns16 mods = Modifiers();
  GL_VIEW(QVAppSetActiveTool)(&gTool, (mods & kCtrlToo) ? 1 : 0);
}

QSInt16 QSCALL ButtonMarked(void *) { return gToolRegistered && GL_VIEW(QVAppGetActiveTool)() == &gTool ? 1 : 0; }

QSInt16 QSCALL ItemMarked(void *) {
  QVTool active = GL_VIEW(QVAppGetActiveTool)();
  // Compares tool types, not pointers as ButtonMarked does. The cast matches the 16-bit answer of
  // ToolTypeProc; without it, an atom above 32767 would not compare equal.
  return active && GL_VIEW_AS(QVToolGetType, ToolTypeProc)(active) == (QSInt16)ToolType() ? 1 : 0;
}

template <class P>
P Callable(P proc) {
  return reinterpret_cast<P>(GLCallable(reinterpret_cast<void *>(proc)));
}

void *CallableOf(void *proc) { return GLCallable(proc); }

void AddButton(QVToolBar bar, void *execute, void *enabled) {
  gTool = QVToolRec{};
  gTool.size = (QSUns32)offsetof(QVToolRec, reserved);  // no DoLeave
  gTool.Activate = Callable(ToolActivate);
  gTool.Deactivate = Callable(ToolDeactivate);
  gTool.DoClick = Callable(ToolDoClick);
  gTool.AdjustCursor = Callable(ToolAdjustCursor);
  gTool.DoKeyDown = Callable(ToolDoKeyDown);
  gTool.GetType = Callable(ToolGetType);
  gTool.IsPersistent = Callable(ToolIsPersistent);
  gTool.cursorKind = kCursorIBeam;
  GL_VIEW(QVAppRegisterTool)(&gTool);
  // Set as soon as the tool is registered and before the button is built. TextToolRegister relies
  // on this: a raise later on costs only the button, not the tool.
  gToolRegistered = true;
  QVToolButton end = GL_VIEW_AS(QVToolBarGetButtonByName, ButtonByNameProc)(bar, GLAtom(GLString(kGLStrEndToolsGroup)));
  QVToolButton button = GL_VIEW_AS(QVToolButtonNew, ButtonNewProc)(GLAtom(GLString(kGLStrToolName)),
                                                                   ToolLoadBitmap("IDB_TEXTTOOLBMP"), 0, 0);
  if (!button) return;
  gButton = button;
  GL_VIEW_AS(QVToolButtonSetExecuteProc, ButtonSetProc)(button, execute, nullptr);
  GL_VIEW_AS(QVToolButtonSetComputeMarkedProc, ButtonSetProc)
  (button, CallableOf(reinterpret_cast<void *>(ButtonMarked)), nullptr);
  GL_VIEW_AS(QVToolButtonSetComputeEnabledProc, ButtonSetProc)(button, enabled, nullptr);
  GL_VIEW_AS(QVToolButtonSetHelpText, ButtonHelpProc)(button, GLString(kGLStrToolHelp));
  GL_VIEW_AS(QVToolBarAddButton, ButtonAddProc)(bar, button, 1, end);
}

void AddMenuItem(void *execute, void *enabled) {
  QVMenubar bar = GL_VIEW_AS(QVAppGetMenubar, MenubarProc)();
  if (!bar) return;
  QVMenu menu = GL_VIEW_AS(QVMenubarAcquireMenuByName, MenuByNameProc)(bar, GLString(kGLStrToolsMenu));
  if (!menu) return;
  // Stands for the end of the menu when the item that closes the tools group is not found or has
  // no place in this menu.
  QSInt32 index = 9999;
  if (QVMenuItem end = GL_VIEW_AS(QVMenubarAcquireMenuItemByName, ItemByNameProc)(bar, GLString(kGLStrEndToolsGroup))) {
    const QSInt32 at = GL_VIEW_AS(QVMenuGetMenuItemIndex, ItemIndexProc)(menu, end);
    if (at >= 0) index = at;
    GL_VIEW_AS(QVMenuItemRelease, ItemReleaseProc)(end);
  }
  QVMenuItem item = GL_VIEW_AS(QVMenuItemNew, ItemNewProc)(GLString(kGLStrToolTitle), GLString(kGLStrToolName), nullptr,
                                                           0, 0, 0, ToolLoadBitmap("TextToolBmp"), gGLSelf);
  if (item) {
    GL_VIEW_AS(QVMenuItemSetExecuteProc, ItemSetProc)(item, execute, nullptr);
    GL_VIEW_AS(QVMenuItemSetComputeMarkedProc, ItemSetProc)
    (item, CallableOf(reinterpret_cast<void *>(ItemMarked)), nullptr);
    GL_VIEW_AS(QVMenuItemSetComputeEnabledProc, ItemSetProc)(item, enabled, nullptr);
    GL_VIEW_AS(QVMenuAddMenuItem, MenuAddItemProc)(menu, item, index);
    // Acquired and newly made menu objects are released here once the menu has been given the
    // item, as end and menu are too.
    GL_VIEW_AS(QVMenuItemRelease, ItemReleaseProc)(item);
  }
  GL_VIEW_AS(QVMenuRelease, MenuReleaseProc)(menu);
}

}  // namespace

// False comes only from a failed selection server or from a raise before the tool was registered.
// A button or menu item that could not be made does not count as failure.
bool TextToolRegister() {
  if (!SelectionServerRegister()) return false;
  gToolRegistered = false;
  gStay = 1;
  void *execute = CallableOf(reinterpret_cast<void *>(ToolExecute));
  void *enabled = CallableOf(reinterpret_cast<void *>(MenusCommonEnabled));
  if (QVToolBar bar = GL_VIEW_AS(QVAppGetToolBar, ToolBarProc)()) {
    if (QSPlugInTry([&] { AddButton(bar, execute, enabled); }) && !gToolRegistered) return false;
  }
  QSPlugInTry([&] { AddMenuItem(execute, enabled); });
  gTyping = TypingBuffer{};
  gTyping.area = RectEmpty();
  gCursor = CursorCache{};
  gFlushCallable = CallableOf(reinterpret_cast<void *>(FlushIdle));
  gMatchCallable = CallableOf(reinterpret_cast<void *>(MatchOpenDoc));
  return true;
}

void TextToolStop() {
  // Has to run before the buffer is reset: UnregisterFlush reads the flag in it, and the host
  // would otherwise go on calling the idle procedure.
  QSPlugInTry([] { UnregisterFlush(); });
  if (gButton) QSPlugInTry([] { GL_VIEW_AS(QVToolButtonDestroy, void(QSCALL *)(QVToolButton))(gButton); });
  gButton = nullptr;
  gTyping = TypingBuffer{};
  gCursor = CursorCache{};
  SelectionServerStop();
}

QVTool TextTool() { return gToolRegistered ? &gTool : nullptr; }
QSInt32 TypedKeyCount() { return gTyping.count; }

// Applies the buffered keys as one edit. Called by the idle callback and by FlushNow; once the
// line has been checked, each way out leaves the count at 0, which KeyDown needs to begin a new
// batch.
void FlushTypedKeys() {
  if (gTyping.count <= 0 || !gTyping.line) return;
  // A single key is held back for one idle call so that quick typing is gathered into one edit.
  // The first call sets the request, the second applies the key; two or more keys go at once.
  if (gTyping.count == 1 && !gTyping.flushRequested) {
    gTyping.flushRequested = 1;
    return;
  }
  // The line is no longer the selection, so the keys have no target and are dropped.
  if (!BufferLineValid()) {
    gTyping.count = 0;
    return;
  }
  EditLine *line = gTyping.line;
  QVDoc doc = gTyping.doc;
  QVPageView pv = gTyping.pageView ? gTyping.pageView : ViewOf(doc);
  const QSErrorCode code = QSPlugInTry([&] {
    if (!line->page) {
      gTyping.count = 0;
      return;
    }
    FontListEntry *entry = nullptr;
    if (!FontCheck(line, doc, &entry)) {
      gTyping.count = 0;
      return;
    }
    // Converted in a copy, because the check after the conversion needs the original characters.
    unsigned char keys[kGLTypingBufferKeys];
    const QSInt32 n = gTyping.count;
    std::memcpy(keys, gTyping.keys, (size_t)n);
    if (entry) {
      // Backspace and Delete stay keys: only typed characters are converted.
      for (QSInt32 i = 0; i < n; ++i) {
        if (keys[i] == kGLKeyBackspace || keys[i] == kGLKeyDelete) continue;
        HostToRoman(&keys[i], 1, entry->font, entry->docFont);
        // If the conversion yields the Delete code, a typed character would act as a command, so
        // the original is put back.
        if (keys[i] == kGLKeyDelete) keys[i] = gTyping.keys[i];
      }
    }
    EditLine *result = EditLineApplyKeys(line, keys, n, entry ? entry->font : nullptr, &gTyping.area);
    // Cleared before the commit and the redraw, so that a raise or a nested flush there cannot
    // apply the same keys again.
    gTyping.count = 0;
    if (entry && entry->font && entry->sysFont && !entry->docFont) FontListAddUsed(doc, entry);
    if (result) {
      QVCursor was = GL_VIEW(QVSysGetCursor)();
      SetStandardCursor(kCursorWait);
      EditLineCommit(result);
      if (pv && !RectIsEmpty(gTyping.area)) {
        const QSDevRect d = ToDevice(pv, gTyping.area);
        GL_PV_INVALIDATE(pv, &d);
      }
      // When the line is shown, the new contents are swapped into it, so the document keeps the
      // same record; the release below then drops the old contents.
      InstallSelection(doc, pv, line, result);
      EditLineRelease(result);
      DrawNow(pv);
      GL_VIEW(QVSysSetCursor)(was);
    }
  });
  // Keys that caused a raise are dropped; left in the buffer, they would be tried again at the
  // next idle call.
  if (code) gTyping.count = 0;
  gTyping.area = RectEmpty();
}
