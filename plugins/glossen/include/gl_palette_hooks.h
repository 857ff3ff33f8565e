// What the selection server tells the attributes palette.
#ifndef GL_PALETTE_HOOKS_H
#define GL_PALETTE_HOOKS_H

// The selection's attributes read into the palette's controls.
bool UpdateFromSelection();

#endif
