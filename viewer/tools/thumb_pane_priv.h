// The thumbnail pane's mouse, cursor and drop entries of its view class.
#ifndef QV_THUMB_PANE_PRIV_H
#define QV_THUMB_PANE_PRIV_H

#include "qv_view.h"

QSBool QSCALL QVThumbViewMouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags);
QSBool QSCALL QVThumbViewAdjustCursor(QVView view, QSInt32 x, QSInt32 y);
void QSCALL QVThumbViewFilesDropped(QVView view, QVDropHandle drop, QSInt32 x, QSInt32 y);

// Thumbnail reading errors go unreported for the life of the object.
struct QVThumbQuiet {
  bool old;
  QVThumbQuiet();
  ~QVThumbQuiet();
};

#endif
