// Element building: the parser's procedures that turn the operators into
// text, path, image, form, XObject, place and container elements and clip
// paths.
#ifndef PDE_BUILD_H
#define PDE_BUILD_H

#include "lym_obj.h"
#include "pde_parse.h"

// The building procedures the parser is installed with.
const PDEParseBuildProcs *PDEBuildProcs(void);

#endif
