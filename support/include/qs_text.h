// Null-tolerant text and memory routines, character tests, upper-casing
// and the pseudo-random source.
#ifndef QS_TEXT_H
#define QS_TEXT_H

#include "qs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

QSInt32 QSStrLen(const char *s);
// Unbounded forms kept for callers of the tables; code of this project uses
// the bounded forms (QSStrLCopy, QSStrLCat, QSSnprintf).
char *QSStrCopy(char *dst, const char *src);
char *QSStrNCopy(char *dst, const char *src, QSInt32 n);
char *QSStrCat(char *dst, const char *src);
char *QSStrNCat(char *dst, const char *src, QSInt32 n);
QSInt32 QSStrCompare(const char *a, const char *b);
QSInt32 QSStrNCompare(const char *a, const char *b, QSInt32 n);
QSInt32 QSStrCompareNoCase(const char *a, const char *b);
QSInt32 QSStrNCompareNoCase(const char *a, const char *b, QSInt32 n);
char *QSStrChr(const char *s, QSInt32 c);
char *QSStrRChr(const char *s, QSInt32 c);
char *QSStrStr(const char *s, const char *pattern);
char *QSStrDup(const char *s);
char *QSStrDupChecked(const char *s);
QSInt32 QSSprintf(char *buffer, const char *format, ...);

// Bounded forms: never write more than size bytes, always terminate when
// size > 0. Return the length of the full result (as snprintf / strlcpy).
QSInt32 QSSnprintf(char *buffer, QSInt32 size, const char *format, ...);
QSInt32 QSStrLCopy(char *dst, const char *src, QSInt32 size);
QSInt32 QSStrLCat(char *dst, const char *src, QSInt32 size);

QSInt32 QSMemCompare(const void *a, const void *b, QSInt32 n);
void *QSMemFindByte(const void *block, QSInt32 byte, QSInt32 n);
void QSMemClear(void *block, QSInt32 n);
// Zero-fills n bytes in a way the compiler may not drop as a dead store;
// for memory that held keys or other secrets, before it is freed.
void QSMemSecureClear(void *block, QSUns32 n);
void QSMemFill(void *block, QSInt32 byte, QSInt32 n);
void QSMemCopy(void *dst, const void *src, QSInt32 n);
void QSMemMove(void *dst, const void *src, QSInt32 n);

QSInt32 QSIsSpace(QSInt32 c);
QSInt32 QSIsDigit(QSInt32 c);
void QSCharUpper(char *s);
QSInt32 QSRandom(void);

#ifdef __cplusplus
}
#endif

#endif
