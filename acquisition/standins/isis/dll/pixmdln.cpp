// Stand-in of the ISIS library pixmdln: the in-memory pages that the
// conversion drivers fill and read (procedures by ordinal only).
#include <windows.h>

#include "isis_convert.h"

extern "C" {

QSInt32 PIXCALL PixmInitialize(void) { return 0; }
QSInt32 PIXCALL PixmDone(void) { return 0; }
QSInt32 PIXCALL PixmPageNew(PixmPage **page) { return PixmPageNewImpl(page); }
QSInt32 PIXCALL PixmPageFree(PixmPage *page) { return PixmPageFreeImpl(page); }
QSInt32 PIXCALL PixmGetTag(PixmPage *page, QSUns32 tag, QSInt32 *value) { return PixmGetTagImpl(page, tag, value); }

}  // extern "C"
