// Viewer records on 32-bit Windows: long rectangles and the platform
// tables (a size word, a name for the named ones, then one pointer per
// entry).
#include "qv_platform.h"

static_assert(sizeof(QVLongRect) == 16, "QVLongRect: four 32-bit values");
static_assert(sizeof(QVPlugInProcs) == 24, "QVPlugInProcs: size and five entries");
static_assert(sizeof(QVTextCopyFormats) == 8 && sizeof(QVTextCopyFormat) == 8,
              "text copy formats: a count and a pointer; pairs of two 32-bit words");

#define QV_TABLE(Type, names, entries) \
  static_assert(sizeof(Type) == 4 + 4 * (names) + 4 * (entries), #Type ": its entries")
QV_TABLE(QVShellProcs, 0, 50);
QV_TABLE(QVSysProcs, 0, 23);
QV_TABLE(QVAlertProcs, 0, 3);
QV_TABLE(QVMenuProcs, 0, 15);
QV_TABLE(QVToolBarProcs, 0, 12);
QV_TABLE(QVDialogProcs, 0, 32);
QV_TABLE(QVSecurityDialogProcs, 0, 3);
QV_TABLE(QVOffscreenProcs, 0, 4);
QV_TABLE(QVPortProcs, 0, 34);
QV_TABLE(QVRegionProcs, 0, 11);
QV_TABLE(QVPageViewPlatProcs, 0, 5);
QV_TABLE(QVWindowClassProcs, 1, 23);
QV_TABLE(QVDocWindowType, 1, 9);
QV_TABLE(QVViewPlatProcs, 1, 29);
#undef QV_TABLE

// Entries stand at their numbers.
static_assert(offsetof(QVShellProcs, GetEmbeddedDrawFlags) == 4 + 4 * 49, "QVShellProcs entry 49");
static_assert(offsetof(QVSysProcs, UseLargeImages) == 4 + 4 * 22, "QVSysProcs entry 22");
static_assert(offsetof(QVDialogProcs, ActionDialog) == 4 + 4 * 31, "QVDialogProcs entry 31");
static_assert(offsetof(QVPortProcs, GetFontMetrics) == 4 + 4 * 31, "QVPortProcs entry 31");
static_assert(offsetof(QVWindowClassProcs, PlatformProc23) == 8 + 4 * 22, "QVWindowClassProcs entry 23");
static_assert(offsetof(QVViewPlatProcs, GetGlobalMousePosition) == 8 + 4 * 28, "QVViewPlatProcs entry 29");

// The view toolkit's records.
#include "qv_appearance.h"
#include "qv_view.h"
#include "qv_window.h"
static_assert(sizeof(QVViewClass) == 4 * 16, "QVViewClass: a name and 15 entries");
static_assert(sizeof(QVViewAttrPair) == 8, "attribute pairs: two 32-bit words");
static_assert(sizeof(QVWindowHandler) == 60, "QVWindowHandler: size and 14 entries");
static_assert(offsetof(QVWindowHandler, DidResize) == 4 + 4 * 13, "QVWindowHandler entry 14");
static_assert(sizeof(QVAppearanceElement) == 12, "QVAppearanceElement: an atom word and two procedures");
static_assert(sizeof(QVAppearanceBlock) == 12 + 4 * 20, "element block: three words and four entries of five");
static_assert(sizeof(QVAppearanceServer) == 4 * 10, "QVAppearanceServer: name, table and eight entries");

// Records that tools and handlers register.
#include "qv_app.h"
static_assert(sizeof(QVToolRec) == 52, "QVTool: size and twelve words");
static_assert(offsetof(QVToolRec, DoLeave) == 48, "QVTool: DoLeave last");
static_assert(sizeof(QVAnnotHandlerRec) == 72, "QVAnnotHandler: size and seventeen words");
static_assert(offsetof(QVAnnotHandlerRec, GetType) == 40, "QVAnnotHandler: GetType at 40");
static_assert(sizeof(QVActionHandlerProcsRec) == 32, "QVActionHandlerProcs: size and seven procedures");
static_assert(sizeof(QVTransHandlerRec) == 48, "QVTransHandler: size, six procedures, five reserved");
static_assert(sizeof(QVKeyedHandlerRec) == 8, "keyed handler: two words");
