// Element building: the parser's procedures that turn the operators into
// text, path, image, place and container elements and clip paths.
#ifndef PDE_BUILD_H
#define PDE_BUILD_H

#include "lym_obj.h"
#include "pde_parse.h"

// Makes the element of a form XObject drawn with the CTM; the resources
// are the drawing content's, a fallback for a form without its own.
typedef PDEElement (*PDEBuildFormProc)(LymObj xobject, LymObj resources, const QSFixedMatrix *ctm);

// The building procedures the parser is installed with.
const PDEParseBuildProcs *PDEBuildProcs(void);
// Sets the form maker (null: forms are skipped and counted).
void PDEBuildSetFormMaker(PDEBuildFormProc maker);
// Form and other XObjects skipped since start-up because nothing builds them.
QSInt32 PDEBuildSkippedXObjects(void);

#endif
