// The viewer's print requests on Windows: the Print command and a checked
// print record, the program's print dialog and cancel dialog that they run
// through, and their registration as the viewer's printer route.
#ifndef PRINT_REQUEST_H
#define PRINT_REQUEST_H

#include "print_win.h"
#include "qv_doc_commands.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The print requests of the viewer. PrintDoCommand (the Print command)
// answers 2 when the document may not be printed or a job runs, else 0;
// PrintDoCommandEx (a checked record) answers 1 on success.
QSInt16 PrintDoCommand(QVDoc doc);
QSInt32 QSCALL PrintDoCommandEx(QVDoc doc, QVDocPrintParams *params, void *clientData);

// What the program's print dialog chose: the printer DC and the dialog's
// device blocks (global memory; the job frees them and deletes the DC),
// the range (1-based), the copies and the options.
typedef struct PrintDialogChoice {
  void *dc;
  void *devMode;   // DEVMODE block
  void *devNames;  // DEVNAMES block
  QSInt32 from, to;
  QSInt32 copies;
  QSBool shrinkToFit;
  QSBool writeHalftones;
  QSBool printAsImage;    // pass-through turned off
  QSBool copiesByDriver;  // the printer takes the copy-count escape
  QSInt32 psLevel;        // 1 or 2
  QSBool binaryOK;        // the PostScript driver takes binary data
  char outputPath[260];   // the file printed to; empty for the printer
} PrintDialogChoice;
// The print job's user interface, given by the shell. Without procedures
// the system's own print dialog runs and no cancel dialog is shown.
typedef struct PrintUIProcs {
  // Runs the program's print dialog: true when the user confirmed (the
  // choice filled), false when not or when it failed (it said why).
  QSBool (*runDialog)(QVDoc doc, QSInt32 pageCount, PrintDialogChoice *choice, void *data);
  // The cancel dialog over the document's dialog parent (shown when show
  // is true), its text items filled; the windows behind it are disabled
  // until it closes. Null when it could not be made.
  void *(*openCancel)(QVDoc doc, const char *title, const char *printer, const char *port, QSBool show, void *data);
  void (*cancelPage)(void *dialog, QSInt32 page, void *data);  // 1-based
  void (*closeCancel)(void *dialog, void *data);
  // A string of the language library into out ("" when it has none).
  void (*loadString)(QSInt32 number, char *out, QSInt32 size, void *data);
  // Runs the application's message pump once; false when it should quit.
  QSBool (*pumpMessage)(void *data);
  void *data;
} PrintUIProcs;
// Also hands the page line and the pump to the printing run
// (PrintSetRunProcs).
void PrintSetUIProcs(const PrintUIProcs *procs);
const PrintUIProcs *PrintGetUIProcs(void);
// Registers PrintDoCommandEx as the viewer's printer route.
void PrintInstallViewerProcs(void);

#ifdef __cplusplus
}
#endif

#endif
