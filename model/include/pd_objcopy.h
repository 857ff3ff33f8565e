// Copying object graphs between documents (or within one), object by
// object under the caller's control, and the structural comparison of two
// objects.
//
// The copy walks with explicit stacks, never recursing on the depth of the
// graph; an object reached from several places is copied once, a cycle
// becomes the same cycle among the copies, and a stream whose data live in
// an external file is copied with the bytes stored in the document only.
#ifndef PD_OBJCOPY_H
#define PD_OBJCOPY_H

#include "lym_obj.h"

// Filter answers.
enum {
  LymCopyNull = 0,    // the copy holds null in the child's place
  LymCopyChild = 1,   // the child is copied (also any other value)
  LymCopyFixup = 2,   // the out value, and a fix-up call once the parent is filled
  LymCopyReplace = 3  // the out value
};

// Offered each indirect child below the source (never the source itself),
// at its position: a dictionary value with its key's atom and the pair's
// ordinal, an array element with atom 0 and its index.
typedef QSInt32(QSCALL *LymObjCopyFilterProc)(void *clientData, LymObj child, LymObj parent, QSAtom key, QSInt32 index,
                                              LymObj *out);
// Called for every indirect source object once its shell copy exists.
typedef void(QSCALL *LymObjCopiedProc)(void *clientData, LymObj source, LymObj copy);
// Called for each position whose filter answered 2, after the parent's
// copy is filled.
typedef void(QSCALL *LymObjCopyFixupProc)(void *clientData, LymObj parentCopy, LymObj parent, QSAtom key,
                                          QSInt32 index);

typedef struct LymObjCopyProcsRec {
  LymObjCopyFilterProc filter;
  LymObjCopiedProc copied;
  LymObjCopyFixupProc fixup;
} LymObjCopyProcsRec, *LymObjCopyProcs;

#ifdef __cplusplus
extern "C" {
#endif

// The copy is indirect exactly when the source is. Errors pass on; objects
// already made in the destination stay there unreferenced.
LymObj LymObjCopy(LymObj source, LymDoc destination, const LymObjCopyProcsRec *procs, void *clientData);
// The source and every direct object below it; indirect ones become null.
LymObj LymObjCopyDirect(LymObj source, LymDoc destination);
// Every entry of the first is deep-equal to the second's under the same
// key; keys only the second has are not looked at. Streams compare their
// dictionaries, lengths and raw bytes.
QSInt16 LymObjDeepEqual(LymObj a, LymObj b);

#ifdef __cplusplus
}
#endif

#endif
