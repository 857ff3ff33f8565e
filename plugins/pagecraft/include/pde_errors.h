// The codes pagecraft32 raises, each under one name. They are the host's
// codes (qs_error_codes.def); callers of the content-edit tables compare
// them whole.
#ifndef PDE_ERRORS_H
#define PDE_ERRORS_H

#include "qs_error.h"

#define PDEErrFailed QSErrFailed                     // a platform or font-manager call failed
#define PDEErrNoMemory QSErrNoMemory                 // out of memory
#define PDEErrBadParm QSErrBadParm                   // null, wrong kind, index out of range, unbalanced Q or EMC
#define PDEErrLimit QSErrArrayTooBig                 // a limit was exceeded
#define PDEErrArrayNoMemory QSErrArrayNoMemory       // an array's store could not be had
#define PDEErrShortWrite QSErrShortWrite             // the content writer's stream took less than it was given
#define PDEErrBadOperand PDErrContentBadOperand      // an operand of the wrong type
#define PDEErrPathOperands PDErrContentPathOperands  // too few path operands

#define PDEErrBadImage PDErrContentBadImage              // an image of negative size
#define PDEErrShortImageData PDErrContentShortImageData  // fewer bytes than the image's decoded length

#endif
