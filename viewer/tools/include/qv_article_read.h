// Reading articles in the page view: the page view follows a thread's
// beads, a screen at a time, marking with a blinking arrow where the last
// screen ended; the Hand tool's bead clicks and the document's article
// lookups by title.
#ifndef QV_ARTICLE_READ_H
#define QV_ARTICLE_READ_H

#include "lym_obj.h"
#include "pd_thread.h"
#include "qs_fixed.h"
#include "qv_types.h"

// proc(thread, index, displayed title, client data); false stops.
typedef QSBool (*QVDocArticleEnumProc)(PDThread thread, QSInt32 index, const char *title, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// The bead's R on the current page's crop box, in device space; (0, 0, 0,
// 0) on any error.
void QVPageViewGetBeadRect(QVPageView pageView, PDBead bead, QSDevRect *rect);
// The first valid bead of the current page whose rectangle holds the
// point; false on none or an error.
QSBool QSCALL QVPageViewFindBeadAtPoint(QVPageView pageView, QSInt32 x, QSInt32 y, PDBead *bead);
// Starting to read (the view saved first); errors are reported.
void QSCALL QVPageViewReadThread(QVPageView pageView, PDThread thread);
void QVPageViewReadFromBead(QVPageView pageView, PDBead bead);
// Shows a bead: its top going forward, its end going back. Errors are
// reported and end reading.
void QVPageViewGoToBead(QVPageView pageView, PDBead bead, QSBool forward);
// One step of Page Down (forward) or Page Up; 1.
QSInt16 QVPageViewReadArticleStep(QVPageView pageView, QSBool forward);
// The Hand tool's click on a bead, with Shift and Ctrl read now.
void QVPageViewClickBead(QVPageView pageView, PDBead bead);
// Recomputes whether the article's end and start are in view.
void QVPageViewCheckArticleEnd(QVPageView pageView);
QSBool QVPageViewArticleEndInView(QVPageView pageView);
QSBool QVPageViewArticleStartInView(QVPageView pageView);
// The current bead's device rectangle kept by the page view.
void QVPageViewGetCurrentBeadRect(QVPageView pageView, QSDevRect *rect);
// The reading arrow, after every drawing of the page view.
void QVPageViewDrawThreadIndicator(QVPageView pageView);
// Where the arrow stands and whether it is still to be shown.
QSBool QVPageViewGetThreadIndicator(QVPageView pageView, QSInt16 *x, QSInt16 *y);

void QVDocEnumArticles(QVDoc doc, QVDocArticleEnumProc proc, void *clientData);
// -1 when no displayed title equals the text.
QSInt32 QVDocFindArticleByTitle(QVDoc doc, const char *text);
void QVDocReadArticleByTitle(QVDoc doc, const char *text);
// The displayed title, untitled threads numbered among the untitled ones;
// the length, 0 when the object is not a thread.
QSInt32 QVDocGetArticleTitle(QVDoc doc, PDThread thread, char *buffer, QSInt32 size);

// The Thread action's properties: an article of the active document chosen
// by its displayed title; an alert when it has none.
void QSCALL QVThreadActionProperties(void *clientData, LymObj action, QVDoc doc);

// At start-up: the page view's article procedures; withdrawn at the end.
void QVArticleReadRegister(void);
void QVArticleReadUnregister(void);

#ifdef __cplusplus
}
#endif

#endif
