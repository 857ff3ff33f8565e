// The atom calls the object layer uses.
#ifndef OBJ_ATOMS_H
#define OBJ_ATOMS_H

#include "qs_atom.h"

#endif
