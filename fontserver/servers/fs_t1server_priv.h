// The Type 1 server's insides that tests look at.
#ifndef FS_T1SERVER_PRIV_H
#define FS_T1SERVER_PRIV_H
#include "fs_type1.h"

// How many single glyph widths stringwidth has measured since start-up.
QSInt32 FST1WidthsMeasured();
// How many times a multiple-master master of the substitution was loaded
// with its metrics file since start-up.
QSInt32 FST1MasterLoads();
#endif
