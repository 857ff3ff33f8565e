// Document creation and save: the save-parameter record, the save flags,
// and the save entries. Every save passes through the replaceable "PDModel"
// slots 70 and 297 once the model's table exists, so that a plug-in that
// replaces slot 297 receives every save.
#ifndef PD_SAVE_H
#define PD_SAVE_H

#include "lym_save.h"
#include "pd_doc.h"
#include "pd_model_slots.h"
#include "qs_error.h"
#include "qs_hft.h"

typedef QSUns32 PDSaveFlags;
enum {
  PDSaveFull = 0x01,
  PDSaveCopy = 0x02,
  PDSaveLinearized = 0x04,
  PDSaveBinaryOK = 0x08,
  PDSaveCollectGarbage = 0x20
};

typedef struct PDSaveParamsRec {
  QSUns32 size;  // at least offsetof(cancelData); fields beyond it count as zero
  PDSaveFlags flags;
  QSPathName path;    // null: the document's own path
  QSFileSys fileSys;  // null: the document file's, or the default one
  PDProgressMonitor monitor;
  void *monitorData;
  LymCancelProc cancelProc;
  void *cancelData;
} PDSaveParamsRec, *PDSaveParams;

#define PDSaveParamsMinSize (offsetof(PDSaveParamsRec, cancelData))
#define PDSaveParamsMaxSize 0x40000u

// The save slots of the "PDModel" table: PDDocSaveSEL and
// PDDocSaveWithParamsSEL (pd_model_slots.h).

typedef void(QSCALL *PDDocSaveProc)(PDDoc doc, PDSaveFlags flags, QSPathName path, QSFileSys fileSys,
                                    PDProgressMonitor monitor, void *monitorData);
typedef void(QSCALL *PDDocSaveWithParamsProc)(PDDoc doc, PDSaveParams params);

#ifdef __cplusplus
extern "C" {
#endif

// A new empty document on a temporary file; it must be saved under a new
// name (flags 0x0008 and 0x0002). The caller closes it.
PDDoc QSCALL PDDocCreate(void);
// The built-in entries of the save slots.
void QSCALL PDDocSave(PDDoc doc, PDSaveFlags flags, QSPathName path, QSFileSys fileSys, PDProgressMonitor monitor,
                      void *monitorData);
void QSCALL PDDocSaveWithParams(PDDoc doc, PDSaveParams params);
// The viewer's entries: through the current slot entries.
void PDDocCallSave(PDDoc doc, PDSaveFlags flags, QSPathName path, QSFileSys fileSys, PDProgressMonitor monitor,
                   void *monitorData);
void PDDocCallSaveWithParams(PDDoc doc, PDSaveParams params);
// The model's own "PDModel" table, once built (null before and after).
void PDModelSetSaveTable(HFT table);

#ifdef __cplusplus
}
#endif

#endif
