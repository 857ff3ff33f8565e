// The document-font operations that model start-up calls, reduced to what
// the model needs until document fonts are built.
#include "model_priv.h"

// Without the glyph-name resources: printable ASCII and the Latin-1 range
// that PDFDocEncoding shares with the host's single-byte code page.
extern "C" QSBool PDDocEncodingTablesInit(QSInt16 *docToHost, QSInt16 *hostToDoc) {
  for (int i = 0; i < 256; ++i) docToHost[i] = hostToDoc[i] = -1;
  for (int c = 0x20; c < 0x7F; ++c) docToHost[c] = hostToDoc[c] = (QSInt16)c;
  for (int c = 0xA1; c <= 0xFF; ++c)
    if (c != 0xAD) docToHost[c] = hostToDoc[c] = (QSInt16)c;
  return 1;
}

extern "C" QSBool PDStdEncodingsInit(PDModelGlobals *) { return 1; }
extern "C" void PDStdEncodingsFree(PDModelGlobals *) {}
extern "C" void PDFontServerBindStartup(void) {}
extern "C" void PDFontServerBindShutdown(void) {}
