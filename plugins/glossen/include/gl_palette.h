// The text attributes palette: a modeless window with three panels (Font,
// Character, Line) that shows the selection's attributes and applies
// changes to it through the procedures of gl_palette_ops.h.
#ifndef GL_PALETTE_H
#define GL_PALETTE_H

#include "gl_host.h"

enum PalettePanel { kPanelLine = 130, kPanelCharacter = 131, kPanelFont = 132 };

// The render mode of the two none flags: invisible, stroke only, fill only
// or both.
constexpr QSInt32 PaletteRenderMode(bool fillNone, bool strokeNone) {
  return fillNone && strokeNone ? 3 : fillNone ? 1 : strokeNone ? 0 : 2;
}

// Windows 95 and its family, from GetVersion's answer.
constexpr bool PaletteIsWindows95Family(QSUns32 version) {
  const QSUns32 major = version & 0xFF, minor = (version >> 8) & 0xFF;
  return (version & 0x80000000u) && (major > 3 || (major == 3 && minor > 94));
}

// Opens the palette (or gives it the focus) on the Font panel; false when
// the window could not be made. Closing lets go of everything it holds.
bool OpenPalette();
void ClosePalette();
// Reads the selection's attributes into the controls; false without them.
bool UpdateFromSelection();
void EnableControls(bool on);

#ifdef _WIN32
#include <windows.h>

// One control's value applied to the selection; the font menu's choice.
void PaletteApply(int id);
void PaletteChooseFont();
// The window, none while closed; the panel shown (0 before the first).
HWND PaletteWindow();
int PaletteCurrentPanel();
// The tab of a panel as drawn and hit-tested.
RECT PaletteTabRect(int panel);
#endif

#endif
