// The viewer's print-to-file route: the writer the program registers with
// the viewer core (QVAppSetPSFileWriter), which turns a checked print
// record into a PostScript job and writes the document into the stream.
#ifndef PS_FILE_ROUTE_H
#define PS_FILE_ROUTE_H

#include "qv_doc_commands.h"
#include "qv_shell.h"

#ifdef __cplusplus
extern "C" {
#endif

// Raises what the writer raised.
void QSCALL PSWriteViewerFile(PDDoc doc, const QVDocPrintParams *params, const QVPSHooks *hooks, QSStream out,
                              void *clientData);

#ifdef __cplusplus
}
#endif

#endif
