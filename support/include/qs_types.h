// Basic types shared by every layer and by plug-ins.
#ifndef QS_TYPES_H
#define QS_TYPES_H

#include <stddef.h>
#include <stdint.h>

typedef int16_t QSBool;        // 16-bit boolean: 0 false, nonzero true
typedef uint32_t QSErrorCode;  // severity(4) | zero(4) | system(8) | code(16)
typedef uint16_t QSAtom;       // interned name; QSAtomNull means none
typedef int32_t QSFixed;       // signed 16.16
typedef int32_t QSInt32;
typedef uint32_t QSUns32;
typedef int16_t QSInt16;
typedef uint16_t QSUns16;

#define QSAtomNull ((QSAtom)0xFFFF)

#ifndef __cplusplus
#define QS_EXTERN_C
#else
#define QS_EXTERN_C extern "C"
#endif

// Calling convention of everything reachable through host function tables.
#if defined(_WIN32) && !defined(_WIN64)
#define QSCALL __cdecl
#else
#define QSCALL
#endif

#endif
