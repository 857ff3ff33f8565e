// The built-in Hand and Zoom tools: their records, buttons and Tools-menu
// items, made once at start-up (Hand first; it is the default tool).
#ifndef QV_BUILTIN_TOOLS_H
#define QV_BUILTIN_TOOLS_H

#include "qv_handlers.h"

#ifdef __cplusplus
extern "C" {
#endif

// Builds and registers the tool, then puts its buttons before the
// "endToolsGroup" button and its items before the "endToolsGroup" item of
// the "Tools" menu (when there are a tool bar and a menu bar).
void QVHandToolRegister(void);
void QVZoomToolRegister(void);
QVTool QVHandToolGet(void);
QVTool QVZoomToolGet(void);

// The Zoom tool's direction (1 in, 0 out) and its commands (client data:
// the tool).
QSInt16 QVZoomToolGetDirection(QVTool tool);
void QSCALL QVZoomInCmdExecute(void *tool);
void QSCALL QVZoomOutCmdExecute(void *tool);
QSInt16 QSCALL QVZoomInCmdIsMarked(void *tool);
QSInt16 QSCALL QVZoomOutCmdIsMarked(void *tool);

#ifdef __cplusplus
}
#endif

#endif
