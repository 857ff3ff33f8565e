// Records of the document-font layer and the font system with sizes the
// host relies on.
#include <cstddef>

#include "pd_docfont.h"
#include "pd_fontsys.h"
#include "qfm.h"

static_assert(sizeof(PDFontProgramSink) == 16 && offsetof(PDFontProgramSink, segment) == 12, "PDFontProgramSink");
static_assert(sizeof(QFMEntryTable) == 112, "QFMEntryTable: 28 entry points");
static_assert(sizeof(PDFontPlatProcs) == 14 * 4, "PDFontPlatProcs: 14 words");
static_assert(sizeof(PDFontServerClient) == 20, "PDFontServerClient: five words");
