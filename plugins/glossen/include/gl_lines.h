// Line elements: marked-content containers tagged "Glossen_Line", one per
// visual line, each holding a content whose first element is the line's
// text; the container's properties carry the baseline ("B") and the
// justification ("J"). And the character-attribute record that remembers
// how new text must look.
#ifndef GL_LINES_H
#define GL_LINES_H

#include "gl_host.h"

enum GLJustification { kGLJustLeft = 1, kGLJustRight = 2, kGLJustCentre = 3, kGLJustFull = 4, kGLJustBounded = 5 };

struct CharAttrs {
  PDEGraphicState gstate;  // its colour spaces, patterns and ExtGState acquired while valid
  PDETextState textState;
  QSFixedMatrix matrix;  // of the attribute character; h, v at the caret
  QSFixedMatrix strokeMatrix;
  PDEFont font;  // acquired while valid
  QSInt32 justification;
  QSFixed lineLeft, lineRight;
  QSFixed baseline;
  QSInt32 valid;
};

// The line tag and the property and client-data keys, made on first use.
void LinesSetUp();
QSAtom LinesTagAtom();
// Frees the code buffer and clears the set-up (the unload).
void LinesShutDown();

bool LineIsLine(PDEElement element);
// The line's text; null when missing (the raised error is caught).
PDEText LineGetText(PDEContainer line);
PDEContent LineGetParent(PDEContainer line);
// Inserts the line after index (-42: already in place) and records the parent.
constexpr QSInt32 kLineInPlace = -42;
void LineInsert(PDEContainer line, PDEContent content, QSInt32 index);
// A new line of copies of runs first..last of text (a reference the
// caller owns), its spacing normalised.
PDEContainer LineCreate(PDEText text, QSInt32 firstRun, QSInt32 lastRun, QSFixed baseline, QSInt32 justification);
// Appends b's runs to a's text and normalises a; b is left as it is.
void LineMerge(PDEContainer a, PDEContainer b);
// A new text element after index holding runs fromRun.. of text, which
// loses them; the content holds the only reference.
PDEText LineSplitText(PDEContent content, PDEText text, QSInt32 runCount, QSInt32 index, QSInt32 fromRun);
QSFixed LineGetBaseline(PDEContainer line);
QSInt32 LineGetJustification(PDEContainer line);
void LineSetJustification(PDEContainer line, QSInt32 value);
void LineGetBox(PDEContainer line, QSFixedRect *box);
void LineGetQuadBox(PDEContainer line, QSFixedRect *box);
PDEContainer LinePrevious(PDEContainer line);
PDEContainer LineNext(PDEContainer line);
// Evens out the gaps between the runs of a line's text.
void LineNormaliseSpacing(PDEText text);

CharAttrs *CharAttrsNew();
bool CharAttrsBuild(PDEContainer line, QSInt32 start, QSInt32 end, CharAttrs *attrs);
bool CharAttrsGet(PDEContainer line, QSInt32 start, QSInt32 end, CharAttrs *attrs);
void CharAttrsRelease(CharAttrs *attrs);
// The block kept while the line's text is empty; null when none.
CharAttrs *CharAttrsStored(PDEContainer line);
void CharAttrsStore(PDEContainer line, const CharAttrs *attrs);
void CharAttrsDropStored(PDEContainer line);

#endif
