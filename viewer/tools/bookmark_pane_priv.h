// Helpers shared by the bookmark pane's files.
#ifndef QV_BOOKMARK_PANE_PRIV_H
#define QV_BOOKMARK_PANE_PRIV_H

#include <utility>

#include "lym_obj.h"
#include "qs_error.h"
#include "qv_bookmark_pane.h"
#include "qv_doc.h"

namespace qvbm {

constexpr QSInt32 kErrorContext = 10;
constexpr QSInt32 kRight = 10000;
constexpr QSUns32 kPermChange = 8;
constexpr QSAtom kBookmarkAtom = 322, kEditBookmarkAtom = 323;
constexpr QSInt32 kDrawCopy = 0, kDrawInvert = 1;

// Runs the body in a frame; a failure is reported for the pane's document.
template <class Body>
bool Reported(QVBookmarkPane pane, Body &&body) {
  QSErrorCode code = QSTry(std::forward<Body>(body));
  if (code && pane) QVDocReportError(pane->doc, code, kErrorContext);
  return code == 0;
}

// The pane's busy count raised for the scope.
struct Busy {
  QVBookmarkPane pane;
  explicit Busy(QVBookmarkPane p) : pane(p) {
    if (pane) pane->busyCount++;
  }
  ~Busy() {
    if (pane) pane->busyCount--;
  }
  Busy(const Busy &) = delete;
  Busy &operator=(const Busy &) = delete;
};

inline bool Marked(PDBookmark b) { return LymObjHasMark(b) != 0; }
inline void SetMarked(PDBookmark b, bool on) { LymObjSetMark(b, on ? 1 : 0); }
// The bookmark or one of its ancestors carries the mark.
bool Covered(PDBookmark b);
bool Valid(PDBookmark b);
PDBookmark NullBookmark();

QSInt32 RowAt(QVBookmarkPane pane, QSInt32 y);
// The number of rows, bounding every walk over them (a damaged outline may
// loop).
QSInt32 RowLimit(QVBookmarkPane pane);
// The icon box widened to the right edge.
QVLongRect HighlightRect(QVBookmarkPane pane, PDBookmark b, QSInt32 row);
// Inverts rows first..last (clamped), failures dropped.
void InvertRows(QVBookmarkPane pane, QSInt32 first, QSInt32 last);
void InvertRowHighlight(QVBookmarkPane pane, QSInt32 row);
bool Editable(QVBookmarkPane pane);

// The "EditBookmark" server's end of a title edit; the editor is kept.
void EndTitleEdit(QVBookmarkPane pane);
void MoveTitleEdit(QVBookmarkPane pane);
void RegisterServers();
// The bookmark the open properties dialog edits; the null object.
PDBookmark PropertiesBookmark();

}  // namespace qvbm

#endif
