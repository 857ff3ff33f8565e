// The palette's own controls: the colour well ("tColorWell"), the picture
// control ("tPictControl") and the bitmap button ("tRadioBtn"), and the
// colour dialog. A picture control with id N shows bitmap N + 1000; a
// bitmap button with id N shows N + 1000 up, N + 1001 down and N + 1002
// disabled, from the plug-in's module.
#ifndef GL_CONTROLS_H
#define GL_CONTROLS_H

#ifdef _WIN32
#include <windows.h>

#include "gl_colour.h"

// Registers the three classes in the plug-in's module, each only when
// neither that module nor the system has it already.
void RegisterControlClasses();

// The well shows the colour the pointer names (the caller keeps it alive
// while the well shows it); a colour equal to the one shown changes
// nothing. None for another kind of window.
void SetWell(HWND palette, int id, PaletteColor *colour);
PaletteColor *GetWell(HWND palette, int id);

// A bitmap button's pressed state; repainted only when it changes.
void SetPressed(HWND palette, int id, bool pressed);
bool IsPressed(HWND palette, int id);

// The colour dialog titled for the fill or the stroke colour, owned by
// owner (the main window when none); the chosen colour is stored as
// DeviceRGB. False when cancelled.
bool ChooseColour(PaletteColor *colour, HWND owner, bool fill);
#endif

#endif
