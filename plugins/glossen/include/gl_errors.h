// The codes glossen32 raises: the host's, each under one name.
#ifndef GL_ERRORS_H
#define GL_ERRORS_H

#include "qs_error.h"

#define GLErrBadParm QSErrBadParm    // null, wrong kind, index out of range
#define GLErrNoMemory QSErrNoMemory  // out of memory

#endif
