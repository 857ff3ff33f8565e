// Without Windows there is no palette window: it never opens.
#include "gl_palette.h"
#include "gl_palette_ops.h"

void PaletteSetOps(const PaletteOps *) {}
bool OpenPalette() { return false; }
void ClosePalette() {}
bool UpdateFromSelection() { return false; }
void EnableControls(bool) {}
