// The note window: the live view of the selected open note, with its title
// bar, text editor, scroll bar and resize box.
#include "qv_text_note.h"

void QVNoteWindowLayout(const QVLongRect *, QVNoteLayout *layout) { *layout = QVNoteLayout{}; }

void QVNoteCenterTitle(const QVLongRect *, QSInt32, QSInt32, QVLongRect *out) { *out = QVLongRect{}; }

void QVNoteWindowRegisterClass(void) {}

QVView QVPageViewGetAnnotEditView(QVPageView) { return nullptr; }

void QVPageViewSetAnnotEditView(QVPageView, QVView) {}

void QVPageViewOpenNoteWindow(QVPageView, LymObj) {}

void QVPageViewCloseNoteWindow(QVPageView) {}

void QVPageViewLoadNoteText(QVPageView, LymObj) {}

void QVPageViewMoveAnnotEditView(QVPageView, const QSDevRect *) {}
