// A stack of object values kept in segments whose stored values never
// move, and decimal text conversions.
#ifndef LYM_STACK_H
#define LYM_STACK_H

#include "lym_obj.h"
#include "qs_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LymStackRec LymStackRec, *LymStack;

LymStack LymStackNew(void);
void LymStackDestroy(LymStack stack);
QSInt32 LymStackCount(LymStack stack);
void LymStackPush(LymStack stack, LymObj obj);
// Raises LymErrStackUnderflow when empty.
LymObj LymStackPop(LymStack stack);
void LymStackPopN(LymStack stack, QSInt32 n);
// Top and Peek raise LymErrStackUnderflow when there is no such value.
LymObj LymStackTop(LymStack stack);
LymObj LymStackPeek(LymStack stack, QSInt32 i);
// Copies the top n values, the deepest first.
void LymStackCopyTop(LymObj *destination, LymStack stack, QSInt32 n);

// Count 1: the direct name of the one atom; otherwise a new direct array of
// the document holding a direct name for each atom (passed as int).
void LymNameOrArrayFromAtoms(LymObj *out, LymDoc doc, QSInt32 count, ...);
// The bytes and length of the string under the key (the atom of keyText);
// none with length 0 when the value is not a string.
const unsigned char *LymDictGetString(LymObj dict, const char *keyText, QSInt32 *length);
// Puts a new direct string of the dictionary's document under the key.
void LymDictPutString(LymObj dict, const char *keyText, const void *bytes, QSInt32 length);

// buffer holds at least 12 bytes.
void QSIntToDecimal(QSInt32 value, char *buffer);
void QSShortToDecimal(QSInt16 value, char *buffer);
// Leading spaces, a sign and digits; clamped to the 32-bit range.
QSInt32 QSDecimalToInt(const char *text);

#ifdef __cplusplus
}
#endif

#endif
