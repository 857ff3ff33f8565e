// The Note tool: a click or a drag on the page makes a new open note.
#include "qv_text_note.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "tool_install_priv.h"

namespace {

// Used both for the tool's cursorKind and in AdjustCursor, which keeps the two in step.
constexpr QSInt32 kNoteCursor = 1000;
constexpr QSInt32 kMinDrag = 8, kMinSize = 72, kClickWidth = 216, kClickHeight = 144;
constexpr QSInt32 kCtxNote = QV_ERR_CONTEXT_NOTE;

// The tool record must stay the first member: Of turns a pointer to it back into a pointer to the
// whole structure.
struct NoteTool {
  QVToolRec tool;
  QSInt16 persistent;
};

NoteTool *Of(QVTool tool) { return reinterpret_cast<NoteTool *>(tool); }

// Device rectangles hold 16-bit values. Clamping pins 40000 to 32767, where a bare cast would wrap
// it to a negative number.
QSInt16 Clamp16(QSInt32 v) { return (QSInt16)std::clamp<QSInt32>(v, -32768, 32767); }

void QSCALL Activate(QVTool tool, QSBool persistent) { Of(tool)->persistent = persistent ? 1 : 0; }
QSAtom QSCALL GetType(QVTool) { return (QSAtom)QSAtom_Note; }
QSBool QSCALL IsPersistent(QVTool tool) { return Of(tool)->persistent; }

// The new note's window: as dragged when large enough both ways, at least
// 72 x 72 from the click point after a short drag, 216 x 144 after a plain
// click; then moved inside the aperture.
QSDevRect WindowRect(QVPageView pv, QSInt32 x, QSInt32 y, const QSDevRect &dragged) {
  const QSInt32 w = dragged.right - dragged.left, h = dragged.bottom - dragged.top;
  QSInt32 l = dragged.left, t = dragged.top, r = dragged.right, b = dragged.bottom;
  // Both sides must exceed 72 to keep the dragged shape. A drag of 100 x 20 from (50, 60) fails on
  // height, so the window starts at the click point and gets max(100, 72) by max(20, 72): right
  // 150, bottom 132.
  if (!(w > kMinSize && h > kMinSize)) {
    // More than 8 in either direction counts as a drag; a smaller jitter of the mouse is treated
    // as a click.
    const bool drag = w > kMinDrag || h > kMinDrag;
    l = x, t = y;
    r = x + (drag ? std::max(w, kMinSize) : kClickWidth);
    b = y + (drag ? std::max(h, kMinSize) : kClickHeight);
  }
  QSDevRect a{};
  QVPageViewGetAperture(pv, &a);
  // Shift, never shrink. With an aperture bottom of 500, a window from 400 to 544 gets dy = -44
  // and ends up at 356 to 500. For a window larger than the aperture the later test wins, so its
  // bottom or right edge is the one lined up.
  QSInt32 dy = 0, dx = 0;
  if (t < a.top) dy = a.top - t;
  if (b > a.bottom) dy = a.bottom - b;
  if (l < a.left) dx = a.left - l;
  if (r > a.right) dx = a.right - r;
  return {Clamp16(l + dx), Clamp16(t + dy), Clamp16(r + dx), Clamp16(b + dy)};
}

// Open, empty, in the preferred colour, by the preferred author.
void FillNote(LymObj note) {
  PDTextAnnotSetOpen(note, 1);
  PDTextAnnotSetContents(note, "", 0);
  PDAnnotSetColor(note, reinterpret_cast<const QVColor *>(QVAppGetPreference(qvpNoteColor)));
  const char *label = reinterpret_cast<const char *>(QVAppGetPreference(qvpNoteLabel));
  // Without a preferred label the note gets no title.
  if (!label || !*label) return;
  const size_t n = std::strlen(label);
  // Two bytes for each host character byte and six to spare: a label of 3 bytes gets a buffer of
  // 12.
  std::vector<unsigned char> title(2 * n + 6);
  const QSInt32 made = PDTextFromHost(PDGetHostCodePage(), label, (QSInt32)n, title.data(), (QSInt32)title.size());
  // The converter's result is held between 0 and the buffer's size before it is used as a length.
  PDAnnotSetTitle(note, reinterpret_cast<const char *>(title.data()),
                  std::clamp<QSInt32>(made, 0, (QSInt32)title.size()));
}

// Existing annotations get the click first; otherwise the drag is tracked, turned into a window
// rectangle and then into a note on the page. Each path returns 1, even when the document does not
// allow notes or an error was reported.
QSBool QSCALL DoClick(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  if (QVPageViewOfferClickToAnnots(pv, x, y, flags, clicks)) return 1;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (!doc || !QVDocIsEditable(doc) || !QVDocHasPermission(doc, PDPermEditNotes)) return 1;
  (void)QVDocClearSelection(doc, 1);
  QSDevRect dragged{};
  // Runs the whole drag; a plain click comes back as a small or empty rectangle, which WindowRect
  // replaces with the default size.
  QVPageViewDragOutNewRect(pv, (QSInt16)x, (QSInt16)y, &dragged);
  const QSDevRect window = WindowRect(pv, x, y, dragged);
  QSFixedRect rect{};
  QVPageViewDeviceRectToPage(pv, &window, &rect);
  LymObj note = LymObjGetNull();
  QSErrorCode code = 0;
  {
    QVPageViewBeginOperation(pv);
    // The operation ends with this block, whether or not a step failed, so it is over before any
    // error is reported or the note is selected.
    auto end = QSScopeExit([&] { QVPageViewEndOperation(pv); });
    code = QSTry([&] {
      PDPage page = QVPageViewGetPage(pv);
      if (!page) QSRaiseNoReturn(QSErrBadParm);
      // The index is that of the last annotation: 2 on a page with three, -1 on a page with none.
      note = PDPageAddNewAnnot(page, PDPageGetNumAnnots(page) - 1, (QSAtom)QSAtom_Text, &rect);
    });
    // The note exists only if the first step succeeded, so the window rectangle and the contents
    // depend on its result.
    if (!code) {
      QVTextAnnotSetRectFromWindow(note, pv, &window);
      code = QSTry([&] { FillNote(note); });
    }
  }
  if (code) {
    QVDocReportError(doc, code, kCtxNote);
    return 1;
  }
  (void)QVDocSelectAnnot(doc, note);
  // A tool picked for one use gives way after the note is made: to the last active tool if that
  // one is persistent, otherwise to the default tool.
  if (!Of(tool)->persistent) {
    QVTool last = QVAppGetLastActiveTool();
    QVAppSetActiveTool(last && QVToolIsPersistent(last) ? last : QVAppGetDefaultTool(), 1);
  }
  return 1;
}

// Existing annotations choose the cursor first, in the same order as DoClick offers them the
// click. Without permission to edit notes, the note cursor is not shown.
QSBool QSCALL AdjustCursor(QVTool, QVPageView pv, QSInt32 x, QSInt32 y) {
  if (QVPageViewAdjustCursorForAnnots(pv, x, y)) return 1;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (!doc || !QVDocHasPermission(doc, PDPermEditNotes)) {
    QVSysSetCursorByKind(0, 1);
    return 1;
  }
  QVSysSetCursorByKind(kNoteCursor, 0);
  QVAppSetStatusTextById(-1);
  return 1;
}

// Zeroed first, so procedures not set here stay null. There is one tool for the whole program, and
// its persistent flag is the only part that changes with use.
NoteTool gTool = [] {
  NoteTool t{};
  t.tool.size = sizeof t.tool;
  t.tool.Activate = Activate;
  t.tool.DoClick = DoClick;
  t.tool.AdjustCursor = AdjustCursor;
  t.tool.GetType = GetType;
  t.tool.IsPersistent = IsPersistent;
  t.tool.cursorKind = kNoteCursor;
  return t;
}();

}  // namespace

QVTool QVNoteToolGet(void) { return &gTool.tool; }

void QVNoteToolRegister(void) {
  gTool.persistent = 0;
  QVAppRegisterTool(&gTool.tool);
  QVTool tool = &gTool.tool;
  // The permission travels as the client data of QVToolButtonNeedsEditPermission, so the number is
  // carried in a pointer; it is never an address.
  void *mask = (void *)(uintptr_t)PDPermEditNotes;
  // The button and the menu item below share the same three procedures and client data, so they
  // select, enable and mark alike. Change both together.
  const QVToolButtonTableEntry row{"Note",
                                   16,
                                   25,
                                   QVToolBarShowMain,
                                   1,
                                   0,
                                   QVToolButtonSelectTool,
                                   tool,
                                   QVToolButtonNeedsEditPermission,
                                   mask,
                                   QVToolButtonIsToolActive,
                                   tool};
  qvtools::AddToolButton(row);
  const qvtools::ToolItem item{"Note",
                               QV_STR_TOOL_NOTE,
                               QV_STR_TIP_NOTE,
                               '6',
                               9,
                               5,
                               1,
                               QVToolButtonSelectTool,
                               QVToolButtonNeedsEditPermission,
                               QVToolButtonIsToolActive,
                               tool,
                               mask,
                               tool,
                               1,
                               QSExtGetHost()};
  (void)qvtools::AddToolItem(item, 5);
}
