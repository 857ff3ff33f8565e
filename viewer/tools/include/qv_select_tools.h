// The select tools: "Select" (text, word by word in reading order or by a
// rectangle) and "SelectGraphics" (a rectangle of the page, copied as a
// picture), with the graphic selection object and its "Bitmap" selection
// server.
#ifndef QV_SELECT_TOOLS_H
#define QV_SELECT_TOOLS_H

#include "pd_text_select.h"
#include "qs_fixed.h"
#include "qv_handlers.h"
#include "qv_types.h"

// A rectangle of a page in page space, with the page view it belongs to.
typedef struct QVGraphicSelectRec *QVGraphicSelect;

// The Select tool's modes.
enum { QVSelectModeRect = 0, QVSelectModeText = 1, QVSelectModeMarkedRect = 2 };

// Drags out a text selection from the device point while the button is
// down, extending the one given; the new selection or none.
typedef PDTextSelect(QSCALL *QVSelectTextTrackProc)(QVPageView pageView, QSInt32 x, QSInt32 y, PDTextSelect existing);

#ifdef __cplusplus
extern "C" {
#endif

// A null page view raises bad parameter; a null or empty rectangle (or no
// current page) gives none. Raises out of memory.
QVGraphicSelect QSCALL QVGraphicSelectCreate(QVPageView pageView, const QSFixedRect *rect);
// A null selection raises bad parameter.
void QSCALL QVGraphicSelectDestroy(QVGraphicSelect selection);
// A null output raises bad parameter; a null selection gives the empty
// rectangle.
void QSCALL QVGraphicSelectGetBoundingRect(QVGraphicSelect selection, QSFixedRect *rect);
// The dashed frame over the page, outside annotations that take the
// selection highlight; nothing when its page is not visible.
void QVGraphicSelectDrawFrame(QVGraphicSelect selection);
// The page number of the selection's page, -1 when it has none.
QSInt32 QVGraphicSelectGetPageNum(QVGraphicSelect selection);

// Once at start-up, in this order after the Zoom tool.
void QVSelectToolRegister(void);
void QVSelectGraphicsToolRegister(void);
QVTool QVSelectToolGet(void);
QVTool QVSelectGraphicsToolGet(void);
// The mode of the last cursor update.
QSInt32 QVSelectToolGetMode(void);

// The text layer's drag of the Select tool's text mode; without one that
// mode selects nothing. None empties it.
void QVSelectToolSetTextTracker(QVSelectTextTrackProc proc);

#ifdef __cplusplus
}
#endif

#endif
