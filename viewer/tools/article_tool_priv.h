// The article tool's record, shared by the bead display and the tool.
#ifndef QV_ARTICLE_TOOL_PRIV_H
#define QV_ARTICLE_TOOL_PRIV_H

#include "qv_article_tool.h"
#include "qv_pageview.h"
#include "qv_string_ids.h"

namespace qvarticle {

constexpr QSInt32 kContext = QV_ERR_CONTEXT_ARTICLE;
// The status line's second value while adding: the filter that puts the
// page size back only over our own text.
constexpr QSInt32 kStatusTag = 397;

struct ArticleTool {
  QVToolRec tool;
  QSInt16 beadSelected;
  PDBead bead;
  QSInt32 articleIndex, beadIndex;
  QSInt16 adding, selecting, viewRemembered;
  QVPageView pageView;
  // The view from before the article was started.
  QSInt32 savedPage;
  QVZoomType savedZoomType;
  QSFixed savedZoom;
  QSInt32 savedX, savedY;
};

inline ArticleTool *Of(QVTool tool) { return reinterpret_cast<ArticleTool *>(tool); }
bool IsArticleTool(QVTool tool);
// Adding mode ends; the status line shows the page size again when it was
// ours.
void EndAddingMode(ArticleTool *t, QVDoc doc);
// The decorations of one bead of the current page, drawn or invalidated.
void DrawBead(QVPageView pv, PDBead bead, bool selected);
void InvalidateDecorations(QVPageView pv, PDBead bead);
// The label alone, drawn again with its current numbers.
void DrawLabel(QVPageView pv, PDBead bead);
// Every bead of the visible pages, drawn with its decorations.
void DrawAllBeads(QVPageView pv, ArticleTool *t);
void RegisterSelectionServer();

}  // namespace qvarticle

#endif
