// Object values and the object API.
//
// A LymObj is an 8-byte value passed by value. Null, integers, fixed-point
// numbers, booleans and names can live inside the value (direct scalars);
// strings, arrays, dictionaries and streams, and every indirect object, live
// in the object store of their document and the value only names them.
// A value that names a destroyed object reads as null from then on.
#ifndef LYM_OBJ_H
#define LYM_OBJ_H

#include "qs_error.h"
#include "qs_stream.h"
#include "qs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Word 0: bits 0-3 type code, bit 4 indirect flag, bits 16-31 generation;
// a direct real read from a file holds the file's decimal in bits 5-31.
// Word 1: a direct scalar's value, or the object id of a stored object:
// bits 24-31 document slot, bit 23 indirect table, bits 0-22 number.
typedef struct LymObj {
  QSUns32 head;
  QSUns32 id;
} LymObj;

typedef struct LymDocRec LymDocRec, *LymDoc;

typedef enum LymObjType {
  LymTypeNull = 0,
  LymTypeInteger = 1,
  LymTypeFixed = 2,
  LymTypeBoolean = 3,
  LymTypeName = 4,
  LymTypeString = 5,
  LymTypeDict = 6,
  LymTypeArray = 7,
  LymTypeStream = 8,
  LymTypeMark = 13,    // parser stack marks only
  LymTypeUnknown = 15  // a reference whose object was not read yet
} LymObjType;

#define LymObjIndirectFlag 0x10u
#define LymObjTypeMask 0x0Fu
#define LymObjIdIndirect 0x800000u
#define LymObjNumberMask 0x7FFFFFu
#define LymObjMaxNumber 0x7FFFFF
#define LymObjMaxValues 32766  // values in one array or dictionary
#define LymStringMaxParsed 65532

#define LymObjMakeHead(type, indirect, gen) \
  ((QSUns32)(type) | ((indirect) ? LymObjIndirectFlag : 0u) | ((QSUns32)(gen) << 16))
#define LymObjHeadType(h) ((h)&LymObjTypeMask)
#define LymObjHeadGen(h) ((QSUns16)((h) >> 16))

// The type error raised where `type` is required and something else came.
QSErrorCode LymTypeError(LymObjType type);

typedef QSBool(QSCALL *LymObjEnumProc)(LymObj key, LymObj value, void *clientData);

QSBool QSCALL LymObjEqual(LymObj a, LymObj b);
LymObjType QSCALL LymObjGetType(LymObj obj);
QSBool QSCALL LymObjIsIndirect(LymObj obj);
// False as soon as the procedure returns false.
QSBool QSCALL LymObjEnum(LymObj obj, LymObjEnumProc proc, void *clientData);
// Raises LymErrNotStored for a direct scalar.
LymDoc QSCALL LymObjGetDoc(LymObj obj);
LymObj QSCALL LymObjGetNull(void);

LymObj QSCALL LymIntegerNew(LymDoc doc, QSBool indirect, QSInt32 value);
LymObj QSCALL LymFixedNew(LymDoc doc, QSBool indirect, QSFixed value);
// A real of the value of `number` (an integer or a real); a real read from
// a file keeps the decimal it was read with, which a save writes back.
LymObj LymFixedCopy(LymDoc doc, QSBool indirect, LymObj number);
LymObj QSCALL LymBooleanNew(LymDoc doc, QSBool indirect, QSInt16 value);
LymObj QSCALL LymNameNew(LymDoc doc, QSBool indirect, QSAtom atom);
// Copies count bytes (reserves them when bytes is null). A count above
// 65,535 raises QSErrBadParm.
LymObj QSCALL LymStringNew(LymDoc doc, QSBool indirect, const void *bytes, QSInt32 count);
LymObj QSCALL LymArrayNew(LymDoc doc, QSBool indirect, QSInt32 capacity);
LymObj QSCALL LymDictNew(LymDoc doc, QSBool indirect, QSInt32 pairs);
// Always indirect. The stream's data are copied out of the source at once,
// so the caller may close the source afterwards; the source is not closed.
LymObj QSCALL LymStreamNew(LymDoc doc, QSBool indirect, QSStream source, QSInt32 start, QSBool encodeOnWrite,
                           LymObj attributes, LymObj encodeParms, QSInt32 length);
void QSCALL LymObjDestroy(LymObj obj);

QSInt32 QSCALL LymIntegerGetValue(LymObj obj);
QSFixed QSCALL LymFixedGetValue(LymObj obj);
QSInt16 QSCALL LymBooleanGetValue(LymObj obj);
QSAtom QSCALL LymNameGetAtom(LymObj obj);
// The bytes stay valid until the string changes or is destroyed.
const unsigned char *QSCALL LymStringGetBytes(LymObj obj, QSInt32 *count);

LymObj QSCALL LymDictGetValue(LymObj dict, QSAtom key);
void QSCALL LymDictPutValue(LymObj dict, QSAtom key, LymObj value);
void QSCALL LymDictRemoveKey(LymObj dict, QSAtom key);
QSBool QSCALL LymDictHasKey(LymObj dict, QSAtom key);
void LymDictClearValue(LymObj dict, QSAtom key);

LymObj QSCALL LymArrayGetElem(LymObj array, QSInt32 index);
void QSCALL LymArrayPutElem(LymObj array, QSInt32 index, LymObj value);
void QSCALL LymArrayInsertElem(LymObj array, QSInt32 index, LymObj value);
void QSCALL LymArrayRemoveElem(LymObj array, LymObj value);
QSInt32 QSCALL LymArrayGetLength(LymObj array);
QSInt32 LymArrayFindElem(LymObj array, LymObj value);
void LymArraySetLength(LymObj array, QSInt32 n);
void LymArrayGetFixedValues(LymObj array, QSFixed *values, QSInt32 max);

QSInt32 QSCALL LymStreamGetLength(LymObj stream);
LymObj QSCALL LymStreamGetDict(LymObj stream);
// Mode 0 raw, 1 decrypted, 2 decrypted and decoded. The caller closes the
// result with QSStreamClose. Data in an external file are opened only when
// the file lies in the document's own folder or below; otherwise QSErrFileCloseRemove.
// With LymStreamInFileOnly added to the mode, the bytes stored in the
// document itself are opened and an external file is never looked at.
QSStream QSCALL LymStreamOpenData(LymObj stream, QSInt32 mode);
#define LymStreamInFileOnly 0x100
QSInt32 QSCALL LymStreamGetDataPos(LymObj stream);
QSInt32 LymStreamReadData(LymObj stream, void *buffer, QSInt32 count);
void LymStreamSetData(LymObj stream, QSStream source, QSInt32 start, QSBool encodeOnWrite, LymObj attributes,
                      LymObj encodeParms, QSInt32 length);

QSInt32 LymObjGetNumber(LymObj obj);
QSUns32 LymObjHashKey(LymObj obj);
QSUns16 LymObjHashProc(const void *obj, QSUns16 unused, QSUns16 tableSize);
// Hash and compare procedures of hash tables keyed by object values.
QSInt16 LymObjEqualProc(const void *a, const void *b, QSUns16 unused);
QSBool LymObjHasMark(LymObj obj);
void LymObjSetMark(LymObj obj, QSInt32 marks);
void LymObjUnload(LymObj obj);
void LymObjDestroyDeep(LymObj obj);

// True when a stream's external file name stays inside the folder of the
// document: relative, no drive, device or network prefix, no ':' and no
// ".." that climbs above the folder.
QSBool LymExternalPathIsSafe(const char *path, QSInt32 length);

#ifdef __cplusplus
}
#endif

#endif
