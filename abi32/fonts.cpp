// Records of the font system with sizes the Parts give.
#include "pd_fontsys.h"
#include "qfm.h"

static_assert(sizeof(QFMEntryTable) == 112, "QFMEntryTable: 28 entry points");
static_assert(sizeof(PDFontPlatProcs) == 14 * 4, "PDFontPlatProcs: 14 words");
static_assert(sizeof(PDFontServerClient) == 20, "PDFontServerClient: five words");
