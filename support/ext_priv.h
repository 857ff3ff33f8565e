// The extension record, shared by the host's sources.
#ifndef QS_EXT_PRIV_H
#define QS_EXT_PRIV_H

#include "qs_containers.h"
#include "qs_ext.h"
#include "qs_record.h"

struct QSExtensionRec {
  QSExtKindProcs kindProcs;
  void *kindValue;
  QSAtom name;
  QSInt16 unloaded;
  QSPtrList tables;
  QSPtrList servers;
  QSUns32 version;
  void *handshakeProc;
  QSExtPhaseProc exportProc;
  QSExtPhaseProc importProc;
  QSExtPhaseProc initProc;
  QSExtPhaseProc unloadProc;
};

// A kind's procedure, or none when the record is too small to hold it.
#define QSExtKindProc(procs, field) \
  ((procs) && QSSizeCovers(procs, QSExtKindProcsRec, field) ? (procs)->field : nullptr)

#endif
