// The model's side of the registered neighbour procedures: resolved
// records whose every slot may be called.
#ifndef SERVICES_PRIV_H
#define SERVICES_PRIV_H

#include "pd_services.h"

const PDContentProcs &PDContent();
const PDFontProcs &PDFonts();

// The purge procedures the model registers with memory; each passes on to
// the registered slot.
QSBool QSCALL PDPurgeContentParsed(QSInt32 bytesWanted, void *clientData);
QSBool QSCALL PDPurgeContentType3(QSInt32 bytesWanted, void *clientData);

#endif
