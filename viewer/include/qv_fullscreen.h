// Full-screen mode: the pages on a plain background without menu bar, tool
// bar or panes, turned by a click near the right or bottom edge or by the
// slide timer, with the cursor hidden.
#ifndef QV_FULLSCREEN_H
#define QV_FULLSCREEN_H

#include "lym_obj.h"
#include "qv_types.h"

struct QVAppBuiltInProcs;

// Fills the transition dictionary (made in the scratch document) for a
// transition option name of the preferences with a duration of 1 second;
// answers it, or the null object for a name it does not know.
typedef LymObj (*QVFullScreenTransitionProc)(LymObj dict, const char *optionName);

#ifdef __cplusplus
extern "C" {
#endif

// "QuilView" slots 33 to 35. Begin answers whether the mode is on: false
// when it was on already or no document of the default kind is open or
// being opened; an error of the shell's entry is raised again after
// drawing resumed. color none: preference 23.
QSBool QSCALL QVAppBeginFullScreen(const QVColor *color);
void QSCALL QVAppEndFullScreen(void);
QSBool QSCALL QVAppIsFullScreen(void);

// What the full-screen drawing of the page view reads.
const QVColor *QVAppGetFullScreenColor(void);
QSBool QVAppTransitionsOn(void);
LymObj QVAppGetFullScreenTransition(void);

// Called by the shell's BeginFullScreen and EndFullScreen entries: the
// menu bar and tool bar hidden (the tool bar's state kept) and every
// document of the default kind prepared; and restored.
void QVAppHideMenuAndToolBars(void);
void QVAppRestoreMenuAndToolBars(void);

// The transition layer's procedure (none: transitions stay off).
void QVAppSetFullScreenTransitionProc(QVFullScreenTransitionProc proc);

// Registration: slots 33 to 35 put into the "QuilView" table (from the
// program's serveViewerTable step), and the mode's entries of the
// built-in procedures (isFullScreen, transitionsOn,
// getFullScreenTransition) filled.
void QVAppServeFullScreenSlots(void);
void QVAppFillFullScreenBuiltIns(struct QVAppBuiltInProcs *procs);

// Forgets the mode's state without taking anything down (tests).
void QVAppFullScreenResetState(void);

#ifdef __cplusplus
}
#endif

#endif
