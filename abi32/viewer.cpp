// Viewer records on 32-bit Windows: long rectangles and the platform
// tables (a size word, a name for the named ones, then one pointer per
// entry).
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_link_records.h"
#include "qv_platform.h"
#include "qv_selection.h"
#include "qv_thumb_pages.h"

// Holds the viewer's records to fixed byte layouts, so that a changed field stops the 32-bit build
// instead of shifting the words a plug-in or dialog reads. The platform tables are checked twice:
// macros expand qv_platform.def into one assertion per listed entry, then sizes and chosen offsets
// written as plain numbers check the result independently. The view toolkit, handler, dialog,
// printing and transition records follow, each checked by hand after the header that declares it.
static_assert(sizeof(QVLongRect) == 16, "QVLongRect: four 32-bit values");
static_assert(sizeof(QVPlugInProcs) == 24, "QVPlugInProcs: size and five entries");
// noChanges at 38 lies halfway through a word: replaceDoc ends at 36 and leaves 2 bytes before it.
// A 32-bit field in that gap would push noChanges to 40.
static_assert(sizeof(QVDocOpenParams) == 56 && offsetof(QVDocOpenParams, replaceDoc) == 32 &&
                  offsetof(QVDocOpenParams, noChanges) == 38 && offsetof(QVDocOpenParams, viewState) == 52,
              "QVDocOpenParams: 56 bytes");
static_assert(sizeof(QVExternalWindowDesc) == 32, "QVExternalWindowDesc: 32 bytes");
static_assert(sizeof(QVTextCopyFormats) == 8 && sizeof(QVTextCopyFormat) == 8,
              "text copy formats: a count and a pointer; pairs of two 32-bit words");

// The platform tables, from their lists: each entry at its number, the
// record ending after the last.
// clang-format off
#define QV_PLAT_TABLE(Type, Short, named, entries) \
  namespace abi32##Short {                         \
  using T = Type;                                  \
  constexpr int first = named, base = 4 + 4 * (named); \
  static_assert(sizeof(T) == 4 + 4 * (named) + 4 * (entries), #Type ": its entries");
// Entry numbers start at 0 in a table without a name and at 1 in a named one, and first and base
// absorb the difference. Entry 22 of an unnamed table lies at 4 + 4 * 22 = 92; entry 29 of a named
// one at 8 + 4 * (29 - 1) = 120.
#define QV_PLAT_AT(number, field) static_assert(offsetof(T, field) == base + 4 * ((number) - first), #field);
// Result and parameters are dropped, because only the position of the pointer matters here.
#define QV_PLAT_PROC(number, Result, Name, parameters) QV_PLAT_AT(number, Name)
#define QV_PLAT_TYPED(number, ProcType, Name) QV_PLAT_AT(number, Name)
#define QV_PLAT_RESERVED(number) QV_PLAT_AT(number, reserved##number)
// Only the first slot of the run is checked by name. The count is not used here; a run of the
// wrong length shows up in the next entry's offset or in the table's size.
#define QV_PLAT_RESERVED_RUN(number, count) QV_PLAT_AT(number, reserved##number)
// Closes the namespace opened for the table. Each table has its own, so T, first and base can be
// declared again for the next.
#define QV_PLAT_TABLE_END(Type) }
#include "qv_platform.def"
#undef QV_PLAT_TABLE
#undef QV_PLAT_AT
#undef QV_PLAT_PROC
#undef QV_PLAT_TYPED
#undef QV_PLAT_RESERVED
#undef QV_PLAT_RESERVED_RUN
#undef QV_PLAT_TABLE_END
// clang-format on

// The tables keep the sizes and entries they had before they were made
// from lists.
static_assert(sizeof(QVShellProcs) == 204 && sizeof(QVSysProcs) == 96 && sizeof(QVAlertProcs) == 16 &&
                  sizeof(QVMenuProcs) == 64 && sizeof(QVToolBarProcs) == 52 && sizeof(QVDialogProcs) == 132 &&
                  sizeof(QVSecurityDialogProcs) == 16 && sizeof(QVOffscreenProcs) == 20 && sizeof(QVPortProcs) == 140 &&
                  sizeof(QVRegionProcs) == 48 && sizeof(QVPageViewPlatProcs) == 24 &&
                  sizeof(QVWindowClassProcs) == 100 && sizeof(QVDocWindowType) == 44 && sizeof(QVViewPlatProcs) == 124,
              "platform table sizes");
// Offset 200 is the last word of the 204-byte table. Written as a number, it does not move with
// the list, so an entry inserted or dropped earlier in the list fails here even when the list
// agrees with itself.
static_assert(offsetof(QVShellProcs, GetEmbeddedDrawFlags) == 4 + 4 * 49, "QVShellProcs entry 49");
static_assert(offsetof(QVSysProcs, UseLargeImages) == 4 + 4 * 22, "QVSysProcs entry 22");
static_assert(offsetof(QVDialogProcs, ActionDialog) == 4 + 4 * 31, "QVDialogProcs entry 31");
// Unlike the other entries checked here, this one is not the last: it lies at 128 in a table of
// 140 bytes, so two more words follow.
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
// Four entries of five words make 80 bytes after the three leading words, 92 in all.
static_assert(sizeof(QVAppearanceBlock) == 12 + 4 * 20, "element block: three words and four entries of five");
static_assert(sizeof(QVAppearanceServer) == 4 * 10, "QVAppearanceServer: name, table and eight entries");

// Records that tools and handlers register.
#include "qv_app.h"
static_assert(sizeof(QVToolRec) == 52, "QVTool: size and twelve words");
static_assert(sizeof(QVSelectionServerRec) == 88, "QVSelectionServer: size and twenty-one words");
static_assert(offsetof(QVSelectionServerRec, Cut) == 68, "QVSelectionServer: Cut at 68");
// The text touch-up plug-in's own tool record stops at 44, before the reserved word and DoLeave,
// so code that is handed a tool must consult the record's size word before it reads offset 48.
static_assert(offsetof(QVToolRec, DoLeave) == 48, "QVTool: DoLeave last");
static_assert(sizeof(QVAnnotHandlerRec) == 72, "QVAnnotHandler: size and seventeen words");
static_assert(offsetof(QVAnnotHandlerRec, GetType) == 40, "QVAnnotHandler: GetType at 40");
// Removed comes before added. Swapping the two would leave the record's size at 72 and exchange
// the notifications, so each has its own offset check.
static_assert(offsetof(QVAnnotHandlerRec, NotifyAnnotRemovedFromSelection) == 24, "QVAnnotHandler: removed at 24");
static_assert(offsetof(QVAnnotHandlerRec, NotifyAnnotAddedToSelection) == 28, "QVAnnotHandler: added at 28");
static_assert(offsetof(QVAnnotHandlerRec, DoProperties) == 48, "QVAnnotHandler: DoProperties at 48");
static_assert(sizeof(QVActionHandlerProcsRec) == 32, "QVActionHandlerProcs: size and seven procedures");
// The flags and types are 16-bit and partly share words: made and changed at 4 and 6, initialType
// and notChoosable at 32 and 34. Each action spans 8 bytes, 12 to 19 and 24 to 31.
static_assert(offsetof(QVActionRequest, made) == 4 && offsetof(QVActionRequest, changed) == 6 &&
                  offsetof(QVActionRequest, noHandler) == 8 && offsetof(QVActionRequest, currentAction) == 12 &&
                  offsetof(QVActionRequest, currentType) == 20 && offsetof(QVActionRequest, initialAction) == 24 &&
                  offsetof(QVActionRequest, initialType) == 32 && offsetof(QVActionRequest, notChoosable) == 34 &&
                  offsetof(QVActionRequest, doc) == 36 && sizeof(QVActionRequest) == 44,
              "QVActionRequest: the dialogs' words at their offsets");
static_assert(sizeof(QVTransHandlerRec) == 48, "QVTransHandler: size, six procedures, five reserved");
static_assert(sizeof(QVKeyedHandlerRec) == 8, "keyed handler: two words");

// The view state of "QuilView" slots 235 and 236 and of history entries.
#include "qv_history.h"
static_assert(sizeof(QVViewState) == 72, "QVViewState: 72 bytes");
// frame starts at 62, which is not a multiple of four, and has the last 10 bytes of the record. A
// field in it that needs 4-byte alignment would move it to 64.
static_assert(offsetof(QVViewState, pageNum) == 12 && offsetof(QVViewState, bead) == 36 &&
                  offsetof(QVViewState, paneX) == 52 && offsetof(QVViewState, frame) == 62,
              "QVViewState: its fields");

// The requests of the zoom and go-to-page dialogs.
#include "qv_pageview_input.h"
// The 16-bit flag is followed by two bytes of padding, which keep zoomType at 4.
static_assert(sizeof(QVZoomToRequest) == 12 && offsetof(QVZoomToRequest, zoomType) == 4 &&
                  offsetof(QVZoomToRequest, scale) == 8,
              "QVZoomToRequest: a 16-bit flag, the zoom type, the scale");
static_assert(sizeof(QVGoToPageRequest) == 8, "QVGoToPageRequest: page and page count");

// The thumbnail pane's grid: three 32-bit values, two procedures and their data.
static_assert(sizeof(QVThumbGrid) == 24, "QVThumbGrid: size, columns, hit procedures, data");
static_assert(offsetof(QVThumbGrid, pageAtPoint) == 12 && offsetof(QVThumbGrid, data) == 20, "QVThumbGrid fields");

// Print parameters: 72 bytes, 68 accepted; the find monitor of five words.
static_assert(sizeof(QVDocPrintParams) == 72 && QVDocPrintParamsMinSize == 68, "QVDocPrintParams: 72 bytes");
// fontInclusion at 64 ends where the smaller accepted size of 68 does. Whatever lies in the last
// four bytes may be absent from a caller's record and must be read only when its size covers them.
static_assert(offsetof(QVDocPrintParams, fileSysName) == 24 && offsetof(QVDocPrintParams, filePath) == 28 &&
                  offsetof(QVDocPrintParams, emitPicture) == 36 && offsetof(QVDocPrintParams, pictureRect) == 40 &&
                  offsetof(QVDocPrintParams, emitToPrinter) == 56 && offsetof(QVDocPrintParams, fontInclusion) == 64,
              "QVDocPrintParams fields");
static_assert(sizeof(QVFindMonitor) == 20, "QVFindMonitor: size and four entries");
static_assert(sizeof(QVReplacePagesRequest) == 536, "QVReplacePagesRequest: six values and two names");

// A transition surface: the port and its rectangle, the context and its.
#include "qv_trans.h"

// Two halves of 20 bytes, each a 4-byte word and a 16-byte rectangle, so context starts the second
// half.
static_assert(sizeof(QVTransSurface) == 40 && offsetof(QVTransSurface, context) == 20, "QVTransSurface: 40 bytes");
