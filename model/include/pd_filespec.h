// File specifications: the string or dictionary by which a document names
// another file, their conversion to and from paths, and the registry of
// handlers through which a file system's owner takes them over.
//
// Paths made from a document's file specification are resolved by the
// document's file system without connecting network shares or looking at
// the disk, and a relative one never climbs above its base folder.
#ifndef PD_FILESPEC_H
#define PD_FILESPEC_H

#include "qs_error.h"
#include "lym_obj.h"
#include "pd_doc.h"
#include "qs_filesys.h"

typedef LymObj PDFileSpec;

typedef LymObj(QSCALL *PDFileSpecNewFromPathProc)(void *clientData, PDDoc doc, QSPathName path, QSPathName relativeTo);
typedef QSPathName(QSCALL *PDFileSpecAcquirePathProc)(void *clientData, PDFileSpec fileSpec, QSPathName relativeTo);
typedef QSInt16(QSCALL *PDFileSpecPerformActionProc)(void *clientData, PDDoc doc, LymObj action);

// A plug-in's record: a procedure is used when size covers it and it is
// not null. The record is copied at registration.
typedef struct PDFileSpecHandlerProcsRec {
  QSUns32 size;  // 4..0xffff
  PDFileSpecNewFromPathProc newFromPath;
  PDFileSpecAcquirePathProc acquirePath;
  PDFileSpecPerformActionProc performAction;
} PDFileSpecHandlerProcsRec, *PDFileSpecHandlerProcs;

#ifdef __cplusplus
extern "C" {
#endif

// Empties the registry (model start-up and shutdown).
void PDFileSpecHandlersInit(void);

// Needs the right to modify the document. Null file system: the default.
// The null object when the file system cannot make a device-independent
// path.
PDFileSpec QSCALL PDFileSpecNewFromPath(PDDoc doc, QSFileSys fileSys, QSPathName path, QSPathName relativeTo);
// A string or a dictionary, else PDErrBadFileSpec.
PDFileSpec QSCALL PDFileSpecFromLymObj(LymObj obj);
QSFileSys QSCALL PDFileSpecGetFileSys(PDFileSpec spec);
// A new path of the file system the document's file is on, or null; the
// caller releases it through that file system.
QSPathName QSCALL PDFileSpecAcquirePath(PDFileSpec spec, QSPathName relativeTo);
LymObj QSCALL PDFileSpecGetLymObj(PDFileSpec spec);
QSInt16 QSCALL PDFileSpecIsValid(LymObj obj);
// Answers the text's full length; copies at most size - 1 bytes and a zero.
QSInt32 QSCALL PDFileSpecGetDIPath(PDFileSpec spec, char *buffer, QSInt32 size);
PDDoc QSCALL PDFileSpecGetDoc(PDFileSpec spec);
QSAtom QSCALL PDFileSpecGetFileSysName(PDFileSpec spec);

// Registering again for the same file system and name replaces the
// procedures. Null file system: the default. A size outside 4..0xffff
// raises QSErrBadParm.
void QSCALL PDRegisterFileSpecHandler(QSAtom name, QSFileSys fileSys, const PDFileSpecHandlerProcsRec *procs,
                                      void *clientData);
void QSCALL PDRegisterFileSpecHandlerByFileSys(QSFileSys fileSys, const PDFileSpecHandlerProcsRec *procs,
                                               void *clientData);
// Offers the action to the handler of its file specification; false when
// no handler takes it.
QSInt16 PDFileSpecHandlerPerformAction(PDDoc doc, LymObj action);

#ifdef __cplusplus
}
#endif

#endif
