// Views of documents and the history of views: the view-state record that
// plug-ins read and apply ("QuilView" slots 235 and 236), and the history
// lists that GoBack and GoForward step through, across documents, opening
// a closed document again from its file.
#ifndef QV_HISTORY_H
#define QV_HISTORY_H

#include "lym_obj.h"
#include "qs_fixed.h"
#include "qv_types.h"

// One view of a document.
typedef struct QVViewState {
  QSInt32 reserved;
  QSInt16 isFront;      // the document was active; applying brings it to the front
  QSInt16 hasPageView;  // the page-view fields are valid
  QSInt16 layoutMode;
  QSInt32 pageNum;
  QSInt32 zoomType;
  QSFixed zoom;
  QSInt16 x, y;  // the aperture's top-left in device space
  QSInt16 readBead;
  QSInt32 articleThread;  // -1 when none
  LymObj bead;
  QSInt16 hasPanes;  // the pane fields are valid
  QSInt16 viewMode;
  QSInt16 splitterPos;
  QSInt32 paneX, paneY;
  QSInt16 hasFrame;  // the frame is valid
  QSDevRect frame;
} QVViewState;

// Limits of the application's list and a document's list.
#define QVAppViewHistoryLimit 64
#define QVDocViewHistoryLimit 32

#ifdef __cplusplus
extern "C" {
#endif

void QSCALL QVDocGetViewState(QVDoc doc, QVViewState *state);
// Runs under its own frame: what fails is dropped.
void QSCALL QVDocSetViewState(QVDoc doc, const QVViewState *state);

// A list of at most maxCount entries; none when memory fails.
QVViewHistory QVViewHistoryNew(QSInt32 maxCount);
void QVViewHistoryDestroy(QVViewHistory history);
// Records the document's view when it differs from the current entry; a
// scroll that goes on while scrolling is tracked updates the entry it
// recorded. Silent.
void QVViewHistoryRecord(QVViewHistory history, QVDoc doc);
// Appends an entry after the current one (the newer entries go); none
// appends the mark that the last document closed.
void QVViewHistoryPush(QVViewHistory history, QVDoc doc);
// Step to the older or newer entry that can be shown, opening its file
// when its document was closed; a file that cannot be opened is told and
// its entry skipped. Answers the entry made current.
QVViewHistoryEntry QVViewHistoryGoBack(QVViewHistory history);
QVViewHistoryEntry QVViewHistoryGoForward(QVViewHistory history);
QSBool QVViewHistoryCanGoBack(QVViewHistory history);
QSBool QVViewHistoryCanGoForward(QVViewHistory history);
QSInt32 QVViewHistoryGetCount(QVViewHistory history);
// The current entry's document (valid right after a step) and recorded
// view, or none.
QVViewHistoryEntry QVViewHistoryGetCurrent(QVViewHistory history);
QVDoc QVViewHistoryEntryGetDoc(QVViewHistoryEntry entry);
const QVViewState *QVViewHistoryEntryGetState(QVViewHistoryEntry entry);
// A page's new number written into the current entry when it is a view of
// the document (pages were inserted or deleted before it).
void QVViewHistorySetCurrentPageNum(QVViewHistory history, QVDoc doc, QSInt32 pageNum);

// A document's own list of views (QVDocViewHistoryLimit entries), kept by
// documents shown inside another program's window: made once with the
// recording of its page view's changes, none when memory fails; destroying
// stops the recording. Stepping shows the views in the document itself.
QVViewHistory QVDocMakeOwnHistory(QVDoc doc);
void QVDocDestroyOwnHistory(QVDoc doc);
QVViewHistory QVDocGetOwnHistory(QVDoc doc);
// Steps of the document's own list; false and nothing for a dead document,
// one without a model document or without a list.
void QVDocGoBack(QVDoc doc);
void QVDocGoForward(QVDoc doc);
QSBool QVDocCanGoBack(QVDoc doc);
QSBool QVDocCanGoForward(QVDoc doc);

// Tracking flags of the application's history: a scroll bar or drag
// scrolls continuously; a page view re-applies its zoom after a resize.
void QVViewHistorySetScrollTracking(QSBool on);
void QVViewHistorySetResizing(QSBool on);

#ifdef __cplusplus
}
#endif

#endif
