// Internals of the viewer application core shared between its files.
#ifndef QV_APP_PRIV_H
#define QV_APP_PRIV_H

#include <type_traits>

#include "qs_hft.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_handlers.h"
#include "qv_pageview.h"
#include "qv_platform.h"
#include "qv_viewer_slots.h"

// Forgets every registered table and named record and the state kept by
// the forwarders (icon cache, colour table, dialog depth): a fresh start
// for tests.
void QVPlatformReset(void);
// The preferences' texts given back (the end of the process).
void QVAppFreePreferenceTexts(void);
void QVSysResetState(void);
void QVIdleResetState(void);
// The toolkit's state: classes, views, the drawing queue, windows and the
// appearance server.
void QVViewResetState(void);
void QVWindowResetState(void);
void QVAppearanceResetState(void);
// The application's registries, actions, documents and tool bar.
void QVRegistryResetState(void);
void QVActionResetState(void);
void QVDocsResetState(void);
void QVToolBarResetState(void);
void QVMenuResetState(void);
// The page view's process-wide draw procedures.
void QVPageViewHooksResetState(void);
// The view history's tracking flags.
void QVViewHistoryResetState(void);
// The drawing hold and the article layer's procedures.
void QVPageViewRecordResetState(void);

// The menu item procedures set with QVMenuSetItemProcs, or none.
const struct QVMenuItemProcs *QVMenuGetItemProcs(void);

// True when the tool has no ComputeEnabled or it answers true; a raise
// counts as false.
QSBool QVToolIsEnabled(QVTool tool);
// Every open document's page view rebuilds its annotation list.
void QVAppRebuildAnnotLists(void);

// The "QuilView" table once it is served.
void QVAppSetViewerTable(HFT table);
HFT QVAppGetViewerTable(void);

// The slot list of the "QuilView" table: each slot's number, procedure
// name, the core's procedure (none: a layer's, or empty) and whether a
// plug-in may replace it.
struct QVViewerTableSlot {
  QSInt32 selector;
  const char *name;
  HFTEntry entry;
  QSUns32 replaceable;
};
extern const QVViewerTableSlot QVViewerTableSlots[QVViewerSlotCount];
// Forgets the server and the layers' entries (without destroying them).
void QVViewerTableResetState(void);

// The procedure a slot of qv_viewer_slots.def holds now (the newest
// replacement), or its built-in procedure while there is no table or the
// slot is empty: QVViewerSlot<QVAlertSEL>()(icon, ...).
template <QVViewerSelector selector>
struct QVViewerSlotBuiltIn;
#define QV_VIEWER_BUILTIN_Core_Open(procedure) \
  template <>                                  \
  struct QVViewerSlotBuiltIn<procedure##SEL> { \
    static constexpr auto proc = &procedure;   \
  };
#define QV_VIEWER_BUILTIN_Core_Fixed(procedure)
#define QV_VIEWER_BUILTIN_Layer_Open(procedure)
#define QV_VIEWER_BUILTIN_Layer_Fixed(procedure)
#define QV_VIEWER_SLOT(number, procedure, source, kind) QV_VIEWER_BUILTIN_##source##_##kind(procedure)
#include "qv_viewer_slots.def"
#undef QV_VIEWER_SLOT
#undef QV_VIEWER_BUILTIN_Core_Open
#undef QV_VIEWER_BUILTIN_Core_Fixed
#undef QV_VIEWER_BUILTIN_Layer_Open
#undef QV_VIEWER_BUILTIN_Layer_Fixed

template <QVViewerSelector selector>
auto QVViewerSlot() {
  using Proc = std::remove_const_t<decltype(QVViewerSlotBuiltIn<selector>::proc)>;
  HFT table = QVAppGetViewerTable();
  if (table && HFTEntryIsValid(table, selector)) return reinterpret_cast<Proc>(table[selector]);
  return QVViewerSlotBuiltIn<selector>::proc;
}

// A slot that a layer fills, or none while it is not there or still empty.
template <class Proc>
Proc QVViewerLayerSlot(QSInt32 selector) {
  HFT table = QVAppGetViewerTable();
  if (!table || !HFTEntryIsValid(table, selector)) return nullptr;
  if (table[selector] == reinterpret_cast<HFTEntry>(&HFTEmptySlotProc)) return nullptr;
  return reinterpret_cast<Proc>(table[selector]);
}

// Shell entries whose callers are the application's own operations
// (quitting, the active document); defaults in brackets.
QSInt32 QVAppCallQuit(void);                   // [0]
QVDoc QVAppGetActiveDocFallback(void *given);  // [none]

// Repeats the document's last search when the platform has no find-again
// dialog; false when there is none to repeat. Set by the document code.
typedef QSBool (*QVFindAgainProc)(QVDoc doc);
void QVDialogSetFindAgainProc(QVFindAgainProc proc);

// The text of an error code (registered, listed, the error-text procedure's
// or the platform's), maybe empty; terminated within size.
void QVAlertGetErrorText(QSErrorCode code, char *buffer, QSInt32 size);

// The alert document (the owner of the next alerts); answers the previous.
QVDoc QVAlertSetAlertDoc(QVDoc doc);
// True while an alert is on the screen (its loop may paint and report).
bool QVAlertIsUp();
// Runs the document's open-errors report once the alert on the screen is
// answered (at once when none is up), so that its alerts and question do
// not stack on that one.
void QVAlertReportOpenErrorsAfter(QVDoc doc);

// Writes the format into the buffer (at most size bytes, terminated) with
// the text in place of its first conversion (%s, %d and the like, flags and
// width ignored); "%%" gives "%", later conversions stay as they stand.
// Language and error strings are formats from outside: nothing else is
// read for them.
void QVFormatWithText(char *buffer, QSInt32 size, const char *format, const char *text);
// The same with the numbers in decimal in place of the first conversions,
// one each; conversions past them stay as they stand.
void QVFormatWithNumbers(char *buffer, QSInt32 size, const char *format, const QSInt32 *numbers, QSInt32 count);

// The plug-in part of start-up: unless Shift is down (the status procedure
// then shows why), the shell's plug-in files become extensions; every
// extension is started, the status is emptied and the Help menu pruned of
// empty extension entries.
typedef void(QSCALL *QVAppStatusProc)(const char *text);
void QVAppStartPlugIns(QVAppStatusProc status, QVMenubar bar);
void QVAppEnumPlugIns(void);
void QVAppReportPhaseBegin(QSExtension extension, QSInt32 phase, void *statusProc);
void QVAppReportPhaseError(QSExtension extension, QSInt32 phase, QSErrorCode code, void *statusProc);
void QVAppPruneHelpMenu(QVMenubar bar);

// The page cache set up with the smaller of the memory budget and
// preference 27 as its byte limit; true when it is up with a limit above 0.
// A closing document's pages leave the cache.
bool QVAppStartPageCache(QSInt32 memoryBudget);
void QVAppEndPageCache(void);

// The registered built-in procedures, or none.
const struct QVAppBuiltInProcs *QVAppGetBuiltInProcs(void);
// The view history's operations on the application's list; nothing while
// it does not exist or the operation is not registered.
void QVAppHistoryRecord(QVDoc doc);
void QVAppHistoryPush(QVDoc doc);  // none: the last document closed
// Full-screen state through the registered procedures; false and null
// objects by default.
QSBool QVAppCallIsFullScreen(void);
// Full-screen mode as the full-screen layer's slot 35 tells it, else as
// the shell does.
inline QSBool QVAppIsFullScreenNow(void) {
  using Proc = QSBool(QSCALL *)(void);
  Proc is = QVViewerLayerSlot<Proc>(35);
  return is ? is() : QVAppCallIsFullScreen();
}
QSBool QVAppCallTransitionsOn(void);
LymObj QVAppCallGetFullScreenTransition(void);
// The one-shot transition for the next page drawn, cleared by the take.
LymObj QVAppTakePendingTransition(void);
// Shows or hides the application's menu bar (none before it exists).
void QVAppShowMenubar(QSBool show);

// The stages of start-up reached, for tests: bit 0 devices, 1 support and
// model layers, 2 application, 3 plug-ins, 4 page cache, 5 appearance.
QSUns32 QVAppGetStartUpStages(void);
// The steps of start-up in order (inside its one frame), and a procedure
// called with each step's index before it runs: a test makes a step fail
// by raising there.
typedef void (*QVAppStartUpProbe)(QSInt32 step);
QSInt32 QVAppGetStartUpStepCount(void);
const char *QVAppGetStartUpStepName(QSInt32 index);
void QVAppSetStartUpProbe(QVAppStartUpProbe probe);
// The language code start-up read for the content layer.
const char *QVAppGetStartUpLanguage(void);
// Forgets the record (without taking anything down), the stages, the
// built-in procedures and the document code's state.
void QVAppStartUpResetState(void);

#endif
