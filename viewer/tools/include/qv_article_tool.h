// The Article tool ("Thread"): articles are made and edited as chains of
// beads across pages. While it is active every bead of the visible pages
// shows a frame and an article-bead label; the selected bead, the
// document's "Thread" selection, also shows its corner handles and a plus
// box that continues the article.
#ifndef QV_ARTICLE_TOOL_H
#define QV_ARTICLE_TOOL_H

#include "lym_obj.h"
#include "pd_thread.h"
#include "qv_handlers.h"
#include "qv_types.h"

// What lies under a point (QVArticleHitTest).
enum {
  QVArticleHitNone = 0,
  // 1 to 4: a corner handle of the selected bead, as QVRectHitCornerHandle
  // numbers them.
  QVArticleHitSelected = 5,
  QVArticleHitSelectedLabel = 6,
  QVArticleHitPlusBox = 7,
  QVArticleHitOther = 8,
  QVArticleHitOtherLabel = 9
};

#ifdef __cplusplus
extern "C" {
#endif

// Once at start-up: the tool, the "Thread" selection server and the
// "Thread" item of the "Tools" menu (when there is a menu bar).
void QVThreadToolRegister(void);
QVTool QVThreadToolGet(void);

// The article tool's state as the tests and the shell read it.
QSBool QVArticleToolGetSelection(QVTool tool, PDBead *bead, QSInt32 *articleIndex, QSInt32 *beadIndex);
QSInt16 QVArticleToolGetAddingMode(QVTool tool);

// Ends adding: with the view remembered when the article was started, that
// view comes back and the article's properties open; the status line shows
// the page size again.
void QVArticleEndAdding(QVDoc doc, QVTool tool);

// "article-bead", each number above 999 written 999; the length written
// (the buffer always ends with a zero).
QSInt32 QVArticleBeadLabel(QSInt32 articleNumber, QSInt32 beadNumber, char *buffer, QSInt32 size);

// The page-view draw procedure: the beads of the current page with their
// decorations (draw flag as client data: 1 draws, 0 invalidates). Nothing
// unless the article tool is active and the document has its own window.
void QSCALL QVArticleDrawBeads(QVPageView pageView, QSDevRect *reserved, void *drawFlag);
// Invalidates the bead's label, plus box, corner handles and frame when its
// page is visible.
void QVArticleInvalidateBead(QVPageView pageView, PDBead bead);
// Every bead of the visible pages: the labels, and without labelsOnly the
// other decorations too.
void QVArticleInvalidateAllBeads(QVPageView pageView, QSBool labelsOnly);
// The hit code at the device point of the current page, with the bead
// there; 0 on none or an error.
QSInt32 QVArticleHitTest(QVPageView pageView, QSInt32 x, QSInt32 y, PDBead *bead, QVTool tool);
// Makes the bead the document's "Thread" selection and shows it, going to
// its page; errors are reported and leave nothing selected.
void QVArticleSelectBead(QVTool tool, QVDoc doc, PDBead bead);

#ifdef __cplusplus
}
#endif

#endif
