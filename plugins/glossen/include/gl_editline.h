// The line being edited: an edit-line record holds the page, the line
// element, the selection (up to 10 ranges of characters) or caret, fixed
// bounds for suspects and fitted selections, and what the selection server
// last drew. Records live in a pool; every operation that returns a record
// hands it to the caller, who releases it. The hit tests, caret moves,
// word and line selection, the conversion of the host's text selection and
// the records of recognition suspects.
#ifndef GL_EDITLINE_H
#define GL_EDITLINE_H

#include "gl_host.h"
#include "gl_lines.h"
#include "pd_text_select.h"

enum EditLineKind { kEditLineOrdinary = 1, kEditLineSuspect = 2 };
constexpr QSInt32 kEditLineMaxRanges = 10;
constexpr QSInt32 kEditLineMaxMarkers = 2;

struct EditLineRange {
  QSInt32 start, end;  // end exclusive
};

struct EditLineMarker {
  QSInt16 x, bottom, top;
};

struct EditLine {
  PDPage page;  // a reference of the record's own; the page's cache entry is locked
  PDEContainer line;
  QSInt32 kind;
  QSInt32 selCount;  // 0 for a caret
  QSInt32 rangeCount;
  EditLineRange ranges[kEditLineMaxRanges];
  QSInt32 anchor;
  QSInt16 caretSide;  // 1: after the character nearest the pointer
  QSInt16 bounded;
  QSFixedRect bounds;
  QSInt32 lineStart, lineEnd;  // valid when bounded
  PDEImage suspect;
  QSInt32 suspectIndex;
  QSFixedRect selBox;
  // What the selection server drew, in device space.
  QSDevRect highlight;
  QSDevRect markerBox;
  QSInt16 markerCount;
  EditLineMarker markers[kEditLineMaxMarkers];
  QSInt16 shown;  // the document's current selection: Release leaves it
};

// The selection type of the plug-in and the host's text selection type.
QSAtom EditLineSelectionType();
QSAtom EditLineHostTextType();

// Record management. New answers null when memory is short.
EditLine *EditLineNew(QSInt32 kind, PDPage page);
EditLine *EditLineCopy(const EditLine *record);
void EditLineRelease(EditLine *record);
void EditLineReleaseOnPage(PDPage page);
void EditLineCopySelection(const EditLine *from, EditLine *to);
// The page's cache entry went stale while locked: the plug-in's selection
// of its document is cleared and the busy records on it are released.
void EditLinePageGoingStale(PDPage page);
// Unload: every record released, the pool freed, the notifications gone.
void EditLinePoolStop();
// Pool records in use, for the tests.
QSInt32 EditLineBusyCount();

QSInt32 EditLineGetKind(const EditLine *record);
PDPage EditLineGetPage(const EditLine *record);
PDEContainer EditLineGetElement(const EditLine *record);
QSInt32 EditLineGetSelCount(const EditLine *record);
void EditLineGetRange(const EditLine *record, QSInt32 n, QSInt32 *start, QSInt32 *end);
PDEImage EditLineGetSuspect(const EditLine *record);
QSFixedRect EditLineGetBounds(const EditLine *record);
bool EditLineIsBounded(const EditLine *record);

void EditLineFixBounds(EditLine *record);
void EditLineClearSuspect(EditLine *record);
void EditLineFindSuspectIndex(EditLine *record);
bool EditLineCommit(EditLine *record);
bool EditLineGetAttrs(EditLine *record, CharAttrs *attrs);
// The codes of the selection (whole runs of it) and a zero byte, never
// more than size bytes; the bytes written before the zero.
QSInt32 EditLineSelText(EditLine *record, char *buffer, QSInt32 size);

// Geometry of a text element's characters.
QSFixedRect TextCharBox(PDEText t, QSInt32 index);  // quad form
QSFixed TextCharOrigin(PDEText t, QSInt32 index);
QSFixedRect TextCharBBoxes(PDEText t, QSInt32 index, QSInt32 n);
// Page-level character index of (line element, index); -1 when the element
// is not a line of the content.
QSInt32 EditLinePageIndex(PDEContent content, PDEContainer line, QSInt32 index);
// The line element and index of a page-level index; false (index -1) in a
// plain text element or past the end.
bool EditLineFromPageIndex(PDEContent content, QSInt32 pageIndex, PDEContainer *line, QSInt32 *index);

// Hit tests.
QSInt32 TextHitChar(PDEText t, QSInt32 firstRun, QSInt32 lastRun, const QSFixedPoint &point, QSInt16 *side);
EditLine *EditLineAtPoint(PDPage page, const QSFixedPoint &point, const EditLine *current);
bool EditLinePlaceCaret(EditLine *record, const QSFixedPoint &point);
void EditLineExtendToPoint(EditLine *record, const QSFixedPoint &point);

// Selections.
void EditLineSelectWord(EditLine *record);
void EditLineSelectLine(EditLine *record);
EditLine *EditLineMoveLeft(const EditLine *record, bool extend);
EditLine *EditLineMoveRight(const EditLine *record, bool extend);
EditLine *EditLineMoveUp(const EditLine *record, bool extend);
EditLine *EditLineMoveDown(const EditLine *record, bool extend);
void EditLineUpdateBox(EditLine *record);

// The record of the document's selection (type -1 or 0: the document's
// own): the shown record itself for the plug-in's type, a new one for the
// host's "Text" type, else null.
EditLine *EditLineForSelection(QVDoc doc, QSAtom type);
EditLine *EditLineFromTextSelect(PDPage page, PDTextSelect select);

// Suspect records.
EditLine *EditLineNextSuspect(PDPage page, const EditLine *current);
EditLine *EditLineSuspectAtPoint(PDPage page, const QSFixedPoint &point);

// A bounded record's line range fitted into its bounds.
bool LineFitToBounds(EditLine *record, QSFixedRect *area);
// The record's line with new margins; a new record or null.
EditLine *EditLineSetMargins(EditLine *record, QSFixed left, QSFixed right, QSFixedRect *area);

#endif
