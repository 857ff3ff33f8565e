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

// Whether a key pressed in the palette belongs to the program's menus
// rather than to the palette: with Ctrl and without Alt, a letter, digit,
// keypad, function or punctuation key (virtual-key codes), except the
// clipboard, undo and select-all letters while an edit field has the
// focus. Navigation and editing keys stay with the palette.
constexpr bool PaletteLeavesKey(QSUns32 key, bool ctrl, bool alt, bool inEdit) {
  if (!ctrl || alt) return false;
  const bool letter = key >= 'A' && key <= 'Z';
  if (inEdit && (key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Z')) return false;
  return letter || (key >= '0' && key <= '9') || (key >= 0x60 && key <= 0x87) || (key >= 0xBA && key <= 0xC0) ||
         (key >= 0xDB && key <= 0xDF);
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
