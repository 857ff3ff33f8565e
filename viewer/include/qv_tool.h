// Calls into a tool's optional procedures with their defaults, and the
// procedures of the built-in tool buttons.
#ifndef QV_TOOL_H
#define QV_TOOL_H

#include "qv_handlers.h"

#ifdef __cplusplus
extern "C" {
#endif

// The tool's DoClick with the page view's words; 0 without one.
QSInt16 QVToolDispatchClick(QVTool tool, QVPageView pageView, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks);
// DoLeave, only for records whose size covers it.
void QVToolDispatchLeave(QVTool tool, QVPageView pageView);
// DoKeyDown; 0 without one.
QSInt16 QVToolDispatchKeyDown(QVTool tool, QSInt32 key, QSInt32 flags);
// The tool's AdjustCursor; without one, the annotations under the mouse or
// else the tool's cursor kind, and 1.
QSInt16 QVToolDispatchAdjustCursor(QVTool tool, QVPageView pageView, QSInt32 x, QSInt32 y);
// GetType in a frame: -1 when it raises (or the tool is none).
QSInt16 QSCALL QVToolGetType(QVTool tool);
// IsPersistent in a frame: 1 without one, 0 when it raises.
QSInt16 QSCALL QVToolIsPersistent(QVTool tool);

// Tool-button procedures; client data is the tool.
void QSCALL QVToolButtonSelectTool(void *tool);
QSBool QSCALL QVToolButtonIsToolActive(void *tool);
// Compute-enabled procedures; client data is a permission mask. True when
// a document is active and the mask is 0 or the document grants it; the
// edit variant also needs the document to be editable.
QSBool QSCALL QVToolButtonNeedsPermission(void *mask);
QSBool QSCALL QVToolButtonNeedsEditPermission(void *mask);

#ifdef __cplusplus
}
#endif

#endif
