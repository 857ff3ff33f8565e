// Text selection on the page view: dragging out a selection word by word in
// reading order (also across pages), drawing and removing its highlight by
// inverting regions made from the words' boxes, hit tests, whole-page and
// article selections, and the "Text" selection server, whose data is a
// PDTextSelect list owned by the server (destroyed when it loses it).
//
// Word indices here are positions in the page's reading order; the nodes of
// a PDTextSelect hold word-list ranges and are converted on the way in and
// out.
#ifndef QV_TEXT_SELECT_H
#define QV_TEXT_SELECT_H

#include "pd_model.h"
#include "pd_text_select.h"
#include "pd_thread.h"
#include "qs_containers.h"
#include "qv_types.h"

// One text-selection operation's record, on the caller's stack. The word
// list of `page` is held while `finder` is set.
typedef struct QVTextTrack {
  QVDoc doc;
  PDDoc pdDoc;
  QSInt32 page;
  PDWordFinder finder;
  PDWord firstWord;
  PDWord *readingOrder;
  PDWord *contentOrder;
  QSInt32 wordCount;
  QSInt32 anchorPage;
  QSInt32 anchorFirst, anchorEnd;
  QSInt16 noAnchor;
  QSInt32 currentFirst, currentEnd;
  // The tracking clip.
  QVPort port;
  QVRegion savedClip, pageRegion;
} QVTextTrack;

// A run of words in reading order, first..end-1 (16 bytes).
typedef struct QVReadingRun {
  QSInt32 first, end;
  QSInt32 zero1, zero2;
} QVReadingRun;

// Highlight modes: invert now; invert and invalidate; invert or invalidate
// by whether the view is up to date; invalidate only.
enum { QVHiliteInvert = 0, QVHiliteInvertAndInvalidate = 1, QVHiliteByUpdate = 2, QVHiliteInvalidate = 3 };

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The page view's operations ---- */
// Drags out a selection from the device point while the button is down,
// from the existing selection when it gives an anchor; a new list the
// caller owns, or none (no words in the dragged range, nothing to read).
PDTextSelect QSCALL QVPageViewTrackTextSelection(QVPageView pageView, QSInt16 x, QSInt16 y, PDTextSelect existing);
// The highlight of the selection's node for the current page drawn
// (inverted) or only invalidated; nothing without such a node.
void QSCALL QVPageViewShowTextSelectHighlight(QVPageView pageView, PDTextSelect selection);
void QSCALL QVPageViewHideTextSelectHighlight(QVPageView pageView, PDTextSelect selection);
// Whether the device point lies on the highlight of the node of the
// current page; false when its words cannot be had.
QSBool QSCALL QVPageViewIsPointInTextSelection(QVPageView pageView, QSInt16 x, QSInt16 y, PDTextSelect node);
// The node's highlight on its page, by mode; nothing when the page is not
// visible. The current page comes back.
void QVPageViewDrawTextSelectHighlight(QVPageView pageView, QSInt32 page, PDTextSelect node, QSInt16 mode);
// The reading-order words first..end-1 of the held page less the words
// keepFirst..keepEnd-1, inverted or invalidated by mode, in batches of at
// most the region shape limit, no area twice.
void QVPageViewHiliteWordRange(QVPageView pageView, QVTextTrack *track, QSInt32 keepFirst, QSInt32 keepEnd,
                               QSInt32 first, QSInt32 end, QSInt16 mode);
// The same for runs (QVReadingRun elements); unless clamp is 0 each run is
// first cut to the track's current range.
void QVPageViewHiliteWordRuns(QVPageView pageView, QVTextTrack *track, QSArray runs, QSInt16 mode, QSInt16 clamp);
// Holds the word list of the current page in the track; false (nothing
// held) when it cannot be had or has no words.
QSBool QVPageViewAcquireWordList(QVPageView pageView, QVTextTrack *track);
void QVPageViewReleaseWordList(QVPageView pageView, QVTextTrack *track);
// Anchor and current range from the selection's node of the current page
// (one contiguous run) or none (no-anchor flag set, all 0). runs, when
// given, gets a new array of the node's runs when it has several (else
// none). False when the page view shows no page.
QSBool QVPageViewSetTextAnchor(QVPageView pageView, QVTextTrack *track, PDTextSelect selection, QSArray *runs);

/* ---- Selections ---- */
// A one-page node of the reading-order words first..end-1; first 0 and end
// 0x7FFFFFFF take the whole page. None when no word falls in the range.
PDTextSelect QVTextSelectMakePageNode(PDDoc doc, QSInt32 page, QSInt32 first, QSInt32 end);
// The words inside the thread's beads, one node per bead, appended in
// thread order; a progress monitor from 5 beads; cancel asked before each
// bead. None without words.
PDTextSelect QVTextSelectFromThread(PDDoc doc, PDThread thread, PDProgressMonitor monitor, void *monitorData,
                                    QVPollProc cancel, void *cancelData);

/* ---- Support routines ---- */
// The tracking clip: the page area outside annotations (handler flag bit
// 0), set on the view's port between Set and End.
void QVPageViewBeginTrackClip(QVPageView pageView, QVTextTrack *track);
void QVPageViewSetTrackClip(QVPageView pageView, QVTextTrack *track);
void QVPageViewEndTrackClip(QVPageView pageView, QVTextTrack *track);
void QVPageViewFreeTrackClip(QVTextTrack *track);
// Whether the node of the held page is one contiguous run in reading
// order: *first and *end get the first run. mark is a zeroed buffer of a
// byte per word (QSMemCalloc) that this routine frees on every path. runs,
// when given, gets a new array of every run when there are several, else
// none. Errors are reported for the track's document (context 18) and
// give false.
QSBool QVTextSelectGetReadingRuns(QVTextTrack *track, PDTextSelect selection, QSInt32 *first, QSInt32 *end,
                                  QSArray *runs, unsigned char *mark);
// Whether the device point lies on the highlight of the reading-order
// words first..end-1 (words: the reading order of count words); errors
// give false.
QSBool QVTextSelectHitTest(QVPageView pageView, QSInt16 x, QSInt16 y, PDWord *words, QSInt32 first, QSInt32 end,
                           QSInt32 count);

// The region shape limit in force (tests).
QSInt32 QVTextSelectGetShapeLimit(void);

// Registers the "Text" selection server (the page view's set-up).
void QVTextSelectRegister(void);

#ifdef __cplusplus
}
#endif

#endif
