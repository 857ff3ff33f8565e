// The line being edited as the viewer document's selection: the selection
// server of the plug-in's type draws and removes the highlight, the box and
// the line markers, makes the caret blink, redraws after the page view
// paints, scrolls the selection into view and serves select-all, delete,
// cut, copy and paste through the clipboard.
#ifndef GL_SELECTION_H
#define GL_SELECTION_H

#include "gl_editline.h"

constexpr QSInt32 kGLDrawProcEntries = 20;
constexpr QSInt16 kGLNoMarkerBox = (QSInt16)0x8001;
// Paste never makes a line longer than this.
constexpr QSInt32 kGLMaxLineChars = 1024;

// Makes the two type atoms and registers the server; true.
bool SelectionServerRegister();
// Unload: the blink, the draw procedures and the notifications gone.
void SelectionServerStop();

// Draw (by exclusive-or) or invalidate the record's highlight, box and
// markers; with reuse the stored device rectangles are used as they are.
void DrawSelection(EditLine *record, QVPageView pageView, bool draw, bool reuse);
// The highlight after the record's selection changed; any argument may be
// null (taken from the others and the document's selection).
void RedrawSelection(QVDoc doc, QVPageView pageView, EditLine *record);
// `fresh` becomes the displayed selection: its contents are swapped into
// the current record, which stays the selection data. The caller releases
// `fresh`.
void InstallSelection(QVDoc doc, QVPageView pageView, EditLine *current, EditLine *fresh);

// Whether line markers are drawn (the Edit menu's switch).
bool SelectionMarkersShown();

// For the tests: the blinking record and whether its caret is drawn, the
// draw-procedure table's documents.
EditLine *SelectionBlinkRecord();
bool SelectionCaretDrawn();
QVDoc SelectionDrawProcDoc(QSInt32 index);

// The clipboard in text form (platform part). Put answers false when the
// clipboard cannot be opened or memory is short; Get copies at most size
// - 1 bytes and a zero and answers the text's whole length, -1 without
// text.
bool ClipboardPutText(const char *text, QSInt32 length);
QSInt32 ClipboardGetText(char *buffer, QSInt32 size);
bool ClipboardHasText();

#endif
