// The "Text" annotation handler: notes drawn closed as an icon or open as a
// still picture of their window, clicked, moved, opened, and their
// properties.
#include "qv_text_note.h"

void QVAnnotRegisterTextHandler(void) {}

void QVTextAnnotGetDeviceRect(LymObj, QVPageView, QSDevRect *rect, QSBool) { *rect = QSDevRect{0, 0, 0, 0}; }

void QVTextAnnotSetRectFromWindow(LymObj, QVPageView, const QSDevRect *) {}

QSBool QVColorIsDark(const QVColor *) { return 0; }
