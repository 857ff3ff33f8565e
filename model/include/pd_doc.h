// Documents of the model: opening from a path or an open file, reference
// counting and teardown, flags, rights and document-level accessors.
//
// Operations marked "checked" raise QSErrBadParm for a document that is not
// open. Open calls hand a reference to the caller; PDDocRelease (or
// PDDocClose) gives it back and tears the document down at zero.
#ifndef PD_DOC_H
#define PD_DOC_H

#include "lym_obj.h"
#include "pd_model.h"
#include "qs_error.h"
#include "qs_file.h"

typedef QSUns32 PDDocFlags;
typedef QSUns32 PDPerms;

enum {
  PDDocNeedsSave = 0x0001,
  PDDocRequiresFullSave = 0x0002,
  PDDocIsModified = 0x0004,
  PDDocDeleteOnClose = 0x0008,
  PDDocWasRepaired = 0x0010,
  PDDocNewMajorVersion = 0x0020,
  PDDocNewMinorVersion = 0x0040,
  PDDocOldVersion = 0x0080,
  PDDocSuppressErrors = 0x0100,
  PDDocCallerBit = 0x0200,
  PDDocFileLinearized = 0x0400
};
#define PDDocSettableFlags 0x30Au
#define PDDocClearableFlags 0x308u

enum {
  PDPermOpen = 0x0001,
  PDPermSecure = 0x0002,
  PDPermPrint = 0x0004,
  PDPermEdit = 0x0008,
  PDPermCopy = 0x0010,
  PDPermEditNotes = 0x0020,
  PDPermSaveAs = 0x0040,
  PDPermAll = 0x7FFF,
  PDPermFullAccess = 0x8000
};

#define PDMaxPages 32000

typedef QSBool(QSCALL *PDAuthProc)(PDDoc doc);
typedef QSBool(QSCALL *PDAuthProcEx)(PDDoc doc, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// Opens by path (null file system: the default). A path already open as a
// document answers that document with one more reference. The file is
// opened read-only and closed with the document.
PDDoc QSCALL PDDocOpen(QSPathName path, QSFileSys fileSys, PDAuthProc auth, QSBool repair);
PDDoc QSCALL PDDocOpenEx(QSPathName path, QSFileSys fileSys, PDAuthProcEx auth, void *clientData, QSBool repair);
// Opens over the caller's file, which stays the caller's.
PDDoc QSCALL PDDocOpenFromFile(QSFile file, PDAuthProc auth, QSBool repair);
PDDoc QSCALL PDDocOpenFromFileEx(QSFile file, PDAuthProcEx auth, void *clientData, QSBool repair);

void QSCALL PDDocClose(PDDoc doc);
// Checked; one more reference.
PDDoc QSCALL PDDocAcquire(PDDoc doc);
// Nothing for null; tears down at zero.
void QSCALL PDDocRelease(PDDoc doc);
// Internal holders: never tear down; dropping below zero raises PDErrRefUnderflow.
void PDDocAddRef(PDDoc doc);
void PDDocDropRef(PDDoc doc);
QSInt32 PDDocGetRefCount(PDDoc doc);
// Raises QSErrBadParm unless the document is open.
void PDDocCheckOpen(PDDoc doc);

// A file that arrives in pieces and is read through its linearization
// hints: whether valid hints are in use, and requests that ask its file
// system ahead for the bytes of pages, of the article threads and (flags
// bit 0, once per document) of the interactive form. Nothing happens for
// other documents.
QSBool PDDocIsLinearized(PDDoc doc);
void PDDocRequestPages(PDDoc doc, QSInt32 first, QSInt32 count);
void PDDocRequestThreads(PDDoc doc);
void QSCALL PDDocRequestVRanges(PDDoc doc, QSInt32 flags);

PDDocFlags QSCALL PDDocGetFlags(PDDoc doc);
void QSCALL PDDocSetFlags(PDDoc doc, PDDocFlags flags);
void QSCALL PDDocClearFlags(PDDoc doc, PDDocFlags flags);
PDPerms QSCALL PDDocGetPermissions(PDDoc doc);
// Raises PDErrNoPermission unless every bit asked for is granted.
void PDDocCheckPermission(PDDoc doc, PDPerms perms);

LymDoc QSCALL PDDocGetLymDoc(PDDoc doc);
QSFile QSCALL PDDocGetFile(PDDoc doc);
LymObj PDDocGetCatalog(PDDoc doc);
LymObj PDDocGetPagesRoot(PDDoc doc);
// Element 0 permanent, 1 changing; answers the full length (0 without an
// identifier) and copies at most size bytes into a given buffer.
QSInt32 QSCALL PDDocGetID(PDDoc doc, QSInt32 element, void *buffer, QSInt32 size);
void QSCALL PDDocGetVersion(PDDoc doc, QSInt16 *major, QSInt16 *minor);
QSInt32 QSCALL PDDocGetNumPages(PDDoc doc);
QSInt32 PDDocGetFileName(PDDoc doc, char *buffer, QSInt32 size);
QSInt32 PDDocGetSerialNumber(PDDoc doc);
QSInt32 PDDocGetXrefSectionCount(PDDoc doc);

// Keeps the first three errors with a copy of their text; answers the slot
// index, or 0 when nothing was kept.
QSInt32 PDDocRecordError(PDDoc doc, QSErrorCode code, const char *text);
QSInt32 PDDocGetErrorCount(PDDoc doc);
QSInt32 PDDocGetError(PDDoc doc, QSInt32 index, QSErrorCode *code, char *buffer, QSInt32 size);
void PDDocClearErrors(PDDoc doc);

// Asks the opening handler for rights; raises PDErrNoHandler without one.
PDPerms QSCALL PDDocAuthorize(PDDoc doc, PDPerms wanted, void *authData);

// Page count of a page tree from its root (Count, or the leaves found).
QSInt32 PDPageTreeCountPages(LymObj root);

#ifdef __cplusplus
}
#endif

#endif
