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

bool OpenPalette();
void ClosePalette();
bool UpdateFromSelection();
void EnableControls(bool on);

#ifdef _WIN32
#include <windows.h>

void Apply(int id);
void ChooseFont();
// The window, none while closed; the panel shown (0 before the first).
HWND PaletteWindow();
int PaletteCurrentPanel();
// The tab of a panel as drawn and hit-tested.
RECT PaletteTabRect(int panel);
#endif

#endif
