// The work of the Edit menu's commands that belongs to the text tool, the
// selection server, the palette and the suspect review. Each does what can
// be done without those parts: the two switches flip their flags; Fit
// Text does nothing yet. Text Attributes opens the palette.
#ifndef GL_COMMANDS_H
#define GL_COMMANDS_H

#include "gl_host.h"

// "Te&xt Attributes...": opens the attributes palette.
void GLCommandTextAttributes();
// "F&it Text to Selection" on the active document: the selection's line
// bounded to its box.
void GLCommandFitText(QVDoc doc);
// "&Show Line Markers": flips the flag and shows the selection's line again.
void GLCommandShowLineMarkers(QVDoc doc);
// Whether suspects are drawn on page views (0 at load), and its switch.
QSInt16 GLGetShowSuspects();
void GLSetShowSuspects(QSInt16 on);
// Find Suspect after the text tool was made active: the next suspect of the
// document, skipping as Shift+Tab does.
void GLCommandFindSuspect(QVDoc doc, QVPageView view);
// Whether the plug-in's own selection (its line record) has at least one
// selected character.
bool GLSelectionHasSelectedChars(void *selection);

#endif
