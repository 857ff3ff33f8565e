// Types of the viewer core shared by its parts, the platform tables and
// plug-ins: colours, long rectangles, the opaque records of the core and the
// platform's opaque handles.
#ifndef QV_TYPES_H
#define QV_TYPES_H

#include "pd_misc.h"  // QVColor
#include "qs_fixed.h"
#include "qs_types.h"

// Colour-space kinds of QVColor.
enum { QVColorGray = 0, QVColorRGB = 1, QVColorCMYK = 2 };

// View frames and content rectangles: four signed 32-bit values, y downward.
typedef struct QVLongRect {
  QSInt32 left, top, right, bottom;
} QVLongRect;

// Records of the core, handed out by pointer.
typedef struct QVDocRec *QVDoc;
typedef struct QVWindowRec *QVWindow;
typedef struct QVViewRec *QVView;
typedef struct QVPageViewRec *QVPageView;
typedef struct QVPortRec *QVPort;
typedef struct QVRegionRec *QVRegion;
typedef struct QVMenubarRec *QVMenubar;
typedef struct QVMenuRec *QVMenu;
typedef struct QVMenuItemRec *QVMenuItem;
typedef struct QVToolBarRec *QVToolBar;
typedef struct QVToolButtonRec *QVToolButton;
typedef struct QVSelectionServerRec *QVSelectionServer;
typedef struct QVViewHistoryRec *QVViewHistory;
typedef struct QVViewHistoryEntryRec *QVViewHistoryEntry;

// Handles of the platform: only the platform interprets them; the core
// stores them and hands them back. All are pointer-sized.
typedef void *QVPlatWindow;
typedef void *QVPlatMenubar;
typedef void *QVPlatMenu;
typedef void *QVPlatMenuItem;
typedef void *QVPlatToolBar;
typedef void *QVCursor;
typedef void *QVBitmap;
typedef void *QVPlatContext;
typedef void *QVPlatOffscreen;
typedef void *QVPlatRegion;
typedef void *QVDropHandle;
typedef void *QVGlyphRenderer;

// Modifier bits of keys and mouse events.
enum { QVModShift = 1, QVModCtrlBit = 2, QVModAlt = 4, QVModCtrl = 8, QVModSpace = 16, QVModCapsLock = 32 };

// Answers true when the running operation should stop.
typedef QSBool(QSCALL *QVPollProc)(void *clientData);

#endif
