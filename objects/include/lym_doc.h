// Object documents: the per-document object store with its indirect and
// direct object tables, read lazily from the file's cross-reference data.
// At most 256 documents are set up at a time; a document's slot is part of
// every object id.
#ifndef LYM_DOC_H
#define LYM_DOC_H

#include "lym_obj.h"
#include "qs_file.h"

#ifdef __cplusplus
extern "C" {
#endif

// Names a new temporary file for a document's scratch file (called when a
// document is set up); and turns a stream's file specification into a file
// system and a path (not called yet: data kept in other files count as
// absent).
typedef void(QSCALL *LymScratchProvider)(void **fileSys, void **path);
typedef void(QSCALL *LymFileSpecResolver)(LymObj fileSpec, void **fileSys, void **path);

// Sets up the object layer; budget below 100,000 becomes 100,000. With a
// scratch provider every document gets a scratch file, to which changed
// objects are written when the document passes its budget; without one
// only unchanged objects are dropped and read again.
void LymInit(LymScratchProvider scratch, LymFileSpecResolver resolver, QSInt32 budget);
// The memory budget of each document in bytes; 100,000 or less is 100,000.
void LymSetCacheSize(QSInt32 bytes);
// Drops the data of every loaded composite object (nothing is written) and
// empties the scratch map.
void LymDocDropAllData(LymDoc doc);
// The open document with the smallest use stamp above `stamp`, or none.
LymDoc LymDocPickLeastRecent(QSInt32 stamp);
// Null when the layer has no scratch provider.
QSFile LymDocGetScratchFile(LymDoc doc);
// Bytes of object data and table pages charged to the budget.
QSUns32 LymDocGetChargedBytes(LymDoc doc);
// Tears down every document still set up.
void LymTerminate(void);

// A set-up document with no objects and no file. Raises LymErrTooManyDocs when
// all 256 slots are taken.
LymDoc LymDocAlloc(QSBool smallPages);
// A document whose Root is a new empty indirect dictionary; flag bit 0
// adds an empty indirect Info dictionary.
LymDoc QSCALL LymDocNew(QSInt32 flags);
// Tears down and frees; closes the read stream only when the document
// owns it (an opened file). Nothing for null.
void QSCALL LymDocClose(LymDoc doc);
void LymDocDestroy(LymDoc doc);

LymObj QSCALL LymDocGetRoot(LymDoc doc);
void LymDocSetRoot(LymDoc doc, LymObj root);
LymObj QSCALL LymDocGetInfo(LymDoc doc);
void LymDocSetInfo(LymDoc doc, LymObj info);
LymObj LymDocGetEncrypt(LymDoc doc);
void LymDocSetEncrypt(LymDoc doc, LymObj encrypt);
QSBool LymDocIsDirty(LymDoc doc);
void QSCALL LymDocSetDirty(LymDoc doc, QSBool dirty);
QSBool LymDocWasRepaired(LymDoc doc);
void LymDocGetVersion(LymDoc doc, QSInt16 *major, QSInt16 *minor);
void LymDocRaiseMinorVersion(LymDoc doc, QSInt16 minor);
QSBool LymDocGetID(LymDoc doc, const unsigned char **id1, const unsigned char **id2, QSInt32 *length1,
                   QSInt32 *length2);
void LymDocSetID(LymDoc doc, const void *id1, const void *id2, QSInt32 length1, QSInt32 length2);
// The stream the document's objects are read from; the document borrows it.
QSStream LymDocGetStream(LymDoc doc);
void LymDocSetStream(LymDoc doc, QSStream stream);
void *LymDocGetClientData(LymDoc doc);
void LymDocSetClientData(LymDoc doc, void *data);
QSInt32 LymDocGetSerial(LymDoc doc);
QSInt32 LymDocGetObjCount(LymDoc doc);
QSInt32 LymDocGetSectionCount(LymDoc doc);

void LymObjMarkChanged(QSUns32 id);
// Records (attach) or clears the container of a direct composite; a second
// container or one of another document raises LymErrContained.
void LymObjSetContainer(LymObj obj, QSUns32 container, QSBool attach);

#ifdef __cplusplus
}
#endif

#endif
