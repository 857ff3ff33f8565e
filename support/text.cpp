// Null-tolerant text and memory routines.
#include "qs_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qs_mem.h"

#if defined(_WIN32)
#include <windows.h>
#endif

extern "C" QSInt32 QSStrLen(const char *s) { return s ? (QSInt32)std::strlen(s) : 0; }

// With either pointer null nothing is written and dst comes back as given. Otherwise dst must have
// room for all of src and its terminator.
extern "C" char *QSStrCopy(char *dst, const char *src) {
  if (!dst || !src) return dst;
  return std::strcpy(dst, src);
}

// Follows strncpy: a src shorter than n is padded with zeros up to n bytes, and a src of n or more
// characters leaves dst without a terminator.
extern "C" char *QSStrNCopy(char *dst, const char *src, QSInt32 n) {
  if (!dst || !src || n <= 0) return dst;
  return std::strncpy(dst, src, (size_t)n);
}

extern "C" char *QSStrCat(char *dst, const char *src) {
  if (!dst || !src) return dst;
  return std::strcat(dst, src);
}

// Here n limits the characters taken from src, not the size of dst. Up to n + 1 bytes are written
// after the text already in dst, since a terminator is added.
extern "C" char *QSStrNCat(char *dst, const char *src, QSInt32 n) {
  if (!dst || !src || n <= 0) return dst;
  return std::strncat(dst, src, (size_t)n);
}

// The test on a comes first, so two nulls give 0, and a text against null gives 1.
extern "C" QSInt32 QSStrCompare(const char *a, const char *b) {
  if (!a) return 0;
  if (!b) return 1;
  return std::strcmp(a, b);
}

extern "C" QSInt32 QSStrNCompare(const char *a, const char *b, QSInt32 n) {
  if (!a) return 0;
  if (!b) return 1;
  if (n <= 0) return 0;
  return std::strncmp(a, b, (size_t)n);
}

// Only a to z change, whatever the locale; bytes above 127 pass as they are.
static inline int UpperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Letters are compared as capitals, so "a" (as 65) sorts before "_" (95), which a plain comparison
// would put the other way round. The unsigned casts make bytes above 127 sort after ASCII.
extern "C" QSInt32 QSStrNCompareNoCase(const char *a, const char *b, QSInt32 n) {
  if (!b) return a ? 1 : 0;
  if (!a) return 0;
  for (QSInt32 i = 0; i < n; ++i) {
    int ca = UpperAscii((unsigned char)a[i]);
    int cb = UpperAscii((unsigned char)b[i]);
    if (ca != cb) return ca - cb;
    // Both texts end here. Going on would read past their terminators.
    if (ca == 0) return 0;
  }
  return 0;
}

// The largest count leaves the terminator to end the loop.
extern "C" QSInt32 QSStrCompareNoCase(const char *a, const char *b) { return QSStrNCompareNoCase(a, b, 0x7FFFFFFF); }

extern "C" char *QSStrChr(const char *s, QSInt32 c) { return s ? (char *)std::strchr(s, c) : nullptr; }
extern "C" char *QSStrRChr(const char *s, QSInt32 c) { return s ? (char *)std::strrchr(s, c) : nullptr; }
extern "C" char *QSStrStr(const char *s, const char *p) { return (s && p) ? (char *)std::strstr(s, p) : nullptr; }

// A null text is duplicated as an empty one, so a null result means only that alloc gave no
// memory. The caller owns the new block.
static char *Dup(const char *s, void *(*alloc)(QSUns32)) {
  size_t n = s ? std::strlen(s) : 0;
  char *d = static_cast<char *>(alloc((QSUns32)(n + 1)));
  if (!d) return nullptr;
  if (n) std::memcpy(d, s, n);
  d[n] = 0;
  return d;
}

extern "C" char *QSStrDup(const char *s) {
  return Dup(s, [](QSUns32 n) { return QSMemAlloc(n); });
}
extern "C" char *QSStrDupChecked(const char *s) { return Dup(s, QSMemAllocChecked); }

extern "C" QSInt32 QSSprintf(char *buffer, const char *format, ...) {
  if (!buffer || !format) return 0;
  va_list ap;
  va_start(ap, format);
  // Nothing limits the output here, so the buffer must hold the whole text and its terminator.
  int n = std::vsprintf(buffer, format, ap);
  va_end(ap);
  return n;
}

extern "C" QSInt32 QSSnprintf(char *buffer, QSInt32 size, const char *format, ...) {
  if (!format) return 0;
  va_list ap;
  va_start(ap, format);
  // A size of 0 or less turns the call into a measurement: nothing is written, and the result is
  // the length the full text would need. With a real size the result can also exceed what was
  // stored.
  int n = std::vsnprintf(size > 0 ? buffer : nullptr, size > 0 ? (size_t)size : 0, format, ap);
  va_end(ap);
  return n;
}

// Returns the full length of src, so a result of size or more means the text was cut. With "hello"
// and size 4, n is 3, dst becomes "hel" and the result is 5.
extern "C" QSInt32 QSStrLCopy(char *dst, const char *src, QSInt32 size) {
  QSInt32 len = QSStrLen(src);
  if (dst && size > 0) {
    QSInt32 n = len < size - 1 ? len : size - 1;
    if (n > 0) std::memcpy(dst, src, (size_t)n);
    dst[n] = 0;
  }
  return len;
}

// Here size is the whole of dst, including the text already there. With "ab" in dst, "cdef" to add
// and size 5, used is 2, three bytes remain, dst becomes "abcd" and the result is 2 + 4 = 6.
extern "C" QSInt32 QSStrLCat(char *dst, const char *src, QSInt32 size) {
  if (!dst || size <= 0) return QSStrLen(src);
  const char *end = static_cast<const char *>(std::memchr(dst, 0, (size_t)size));
  QSInt32 used = end ? (QSInt32)(end - dst) : size;
  // No terminator within size bytes: dst is left as it is.
  if (used >= size) return size + QSStrLen(src);
  return used + QSStrLCopy(dst + used, src, size - used);
}

extern "C" QSInt32 QSMemCompare(const void *a, const void *b, QSInt32 n) {
  if (!a) return 0;
  if (!b) return 1;
  if (n <= 0) return 0;
  return std::memcmp(a, b, (size_t)n);
}

extern "C" void *QSMemFindByte(const void *block, QSInt32 byte, QSInt32 n) {
  if (!block || n <= 0) return nullptr;
  return (void *)std::memchr(block, byte, (size_t)n);
}

// The platform's routines already move aligned words; they are the fast path.
extern "C" void QSMemClear(void *block, QSInt32 n) {
  if (block && n > 0) std::memset(block, 0, (size_t)n);
}
extern "C" void QSMemSecureClear(void *block, QSUns32 n) {
  if (!block) return;
  // Volatile writes may not be dropped as dead stores, as a plain memset before a free could be.
  volatile unsigned char *p = static_cast<volatile unsigned char *>(block);
  for (QSUns32 i = 0; i < n; ++i) p[i] = 0;
  // Tells the compiler the cleared memory is observed.
  __asm__ __volatile__("" : : "r"(block) : "memory");
}
extern "C" void QSMemFill(void *block, QSInt32 byte, QSInt32 n) {
  if (block && n > 0) std::memset(block, byte, (size_t)n);
}
extern "C" void QSMemCopy(void *dst, const void *src, QSInt32 n) {
  // The use of memmove lets the two blocks overlap, just as in QSMemMove.
  if (dst && src && n > 0) std::memmove(dst, src, (size_t)n);
}
extern "C" void QSMemMove(void *dst, const void *src, QSInt32 n) {
  if (dst && src && n > 0) std::memmove(dst, src, (size_t)n);
}

extern "C" QSInt32 QSIsSpace(QSInt32 c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
extern "C" QSInt32 QSIsDigit(QSInt32 c) { return c >= '0' && c <= '9'; }

extern "C" void QSCharUpper(char *s) {
  if (!s) return;
#if defined(_WIN32)
  CharUpperA(s);
#else
  // Outside Windows the system's rule is the ASCII one.
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 32);
#endif
}

// The mask gives 0 to 32767 on platforms with a larger RAND_MAX too. The sequence is the one srand
// sets for the whole program.
extern "C" QSInt32 QSRandom(void) { return std::rand() & 0x7FFF; }
