// Calls into the optional procedures of tools, and the built-in tool
// buttons' procedures.
#include "qv_tool.h"

#include <cstddef>
#include <cstdint>

#include "doc_priv.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_sys.h"

namespace {

// The record's size covers the field: later fields of short records are
// never read.
#define QV_TOOL_HAS(tool, field) ((tool)->size >= offsetof(QVToolRec, field) + sizeof((tool)->field) && (tool)->field)

}  // namespace

QSInt16 QVToolDispatchClick(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  if (!tool || !QV_TOOL_HAS(tool, DoClick)) return 0;
  return (QSInt16)tool->DoClick(tool, pv, x, y, flags, clicks);
}

void QVToolDispatchLeave(QVTool tool, QVPageView pv) {
  if (tool && QV_TOOL_HAS(tool, DoLeave)) tool->DoLeave(tool, pv);
}

QSInt16 QVToolDispatchKeyDown(QVTool tool, QSInt32 key, QSInt32 flags) {
  if (!tool || !QV_TOOL_HAS(tool, DoKeyDown)) return 0;
  return (QSInt16)tool->DoKeyDown(tool, key, flags);
}

QSInt16 QVToolDispatchAdjustCursor(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y) {
  if (!tool) return 0;
  if (QV_TOOL_HAS(tool, AdjustCursor)) return (QSInt16)tool->AdjustCursor(tool, pv, x, y);
  if (!QVPageViewAdjustCursorForAnnots(pv, x, y)) {
    QSInt32 kind = tool->size >= offsetof(QVToolRec, cursorKind) + sizeof(tool->cursorKind) ? tool->cursorKind : 0;
    QVSysSetCursorByKind(kind, 1);
  }
  return 1;
}

QSInt16 QSCALL QVToolGetType(QVTool tool) {
  QSInt16 type = -1;
  if (!tool || !QV_TOOL_HAS(tool, GetType)) return -1;
  if (QSBoundary([&] { type = (QSInt16)tool->GetType(tool); })) return -1;
  return type;
}

QSInt16 QSCALL QVToolIsPersistent(QVTool tool) {
  if (!tool) return 0;
  if (!QV_TOOL_HAS(tool, IsPersistent)) return 1;
  QSInt16 persistent = 0;
  if (QSBoundary([&] { persistent = (QSInt16)tool->IsPersistent(tool); })) return 0;
  return persistent;
}

void QSCALL QVToolButtonSelectTool(void *tool) {
  // With Ctrl held the tool serves one use only.
  QVAppSetActiveTool(static_cast<QVTool>(tool), !QVSysIsCtrlKeyDown());
}

QSBool QSCALL QVToolButtonIsToolActive(void *tool) {
  return QVAppGetActiveDoc() && QVAppGetActiveTool() == static_cast<QVTool>(tool);
}

namespace {

// The mask is 0 or every bit of it is granted.
bool Granted(QVDoc doc, QSUns32 mask) {
  if (!mask) return true;
  if (auto has = QVAppGetDocProcs()->hasPermission) return has(doc, mask) != 0;
  // The document's own test: a document opened without changes grants no
  // editing.
  QSBool granted = 0;
  if (QSTry([&] { granted = QVDocHasPermission(doc, (PDPerms)mask); })) return false;
  return granted != 0;
}

}  // namespace

QSBool QSCALL QVToolButtonNeedsPermission(void *mask) {
  QVDoc doc = QVAppGetActiveDoc();
  return doc && Granted(doc, (QSUns32)(uintptr_t)mask);
}

QSBool QSCALL QVToolButtonNeedsEditPermission(void *mask) {
  QVDoc doc = QVAppGetActiveDoc();
  if (!doc) return 0;
  auto editable = QVAppGetDocProcs()->isEditable;
  if (editable && !editable(doc)) return 0;
  return Granted(doc, (QSUns32)(uintptr_t)mask);
}
