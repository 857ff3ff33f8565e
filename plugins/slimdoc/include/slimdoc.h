// slimdoc32: makes documents smaller on every full, linearized save. It
// serves no table; it takes over the "PDModel" save entry (slot 297) and
// runs its two passes there: duplicate XObjects merged, then content
// streams shared and re-encoded.
#ifndef SLIMDOC_H
#define SLIMDOC_H

#include "lym_obj.h"
#include "lym_save.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_save.h"
#include "qs_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

// The entry (PlugInMain of the DLL) and the stages the host calls.
QSBool QSPLUGINCALL SlimDocPlugInMain(QSUns32 hostVersion, QSUns32 *version, QSExtHandshakeProc *handshakeProc,
                                      QSPlugInAppData *appData);
QSBool QSCALL SlimDocHandshake(QSUns32 version, QSExtHandshakeRec *record);
QSBool QSCALL SlimDocStage2(QSUns32 version, QSExtHandshakeDataRec *data);
QSBool QSCALL SlimDocExport(void);
QSBool QSCALL SlimDocImport(void);
QSBool QSCALL SlimDocInit(void);
QSBool QSCALL SlimDocUnload(void);

// The save entry put into "PDModel" slot 297.
void QSCALL SlimDocSaveHook(PDDoc doc, PDSaveParams params);

// Points every page's XObject entry that equals an earlier one (in page
// order, then dictionary order) at that earlier object. Raises on error.
void QSCALL MergeDuplicateXObjects(PDDoc doc, PDProgressMonitor monitor, void *monitorData, LymCancelProc cancel,
                                   void *cancelData);
// Deep equality of two objects; the key Name of dictionaries is not
// compared.
QSBool QSCALL OptObjEqual(LymObj a, LymObj b);

// Cuts the pages' content streams into segments, shares runs of equal
// bytes of at least minShared bytes (never below 1024) between pages, and
// re-encodes the content streams with the preferred filter. Raises on error.
void QSCALL OptimizeContentStreams(PDDoc doc, QSInt32 minShared, PDProgressMonitor monitor, void *monitorData,
                                   LymCancelProc cancel, void *cancelData);
// The preferred filter: FlateDecode once a document with a FlateDecode
// content stream has been optimized, else LZWDecode. Settable so that a
// test can start from either.
QSBool SlimDocPrefersFlate(void);
void SlimDocSetPreferFlate(QSBool prefer);

#ifdef __cplusplus
}
#endif

#endif
