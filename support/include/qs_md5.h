// MD5 message digest (RFC 1321).
//
// The context belongs to the caller, usually as a local variable. Final and
// End write the 16-byte digest and then clear the whole context to zero
// bytes; Init (or Begin) must run again before the context is reused.
#ifndef QS_MD5_H
#define QS_MD5_H

#include "qs_types.h"

#define QS_MD5_DIGEST_SIZE 16

typedef struct QSMD5Context {
  QSUns32 state[4];          // running digest A, B, C, D
  QSUns32 bitCount[2];       // message length in bits modulo 2^64, low word first
  unsigned char buffer[64];  // input not yet transformed: (bitCount[0] / 8) % 64 bytes
} QSMD5Context;

#ifdef __cplusplus
extern "C" {
#endif

// Sets the initial state and a zero length; returns the context.
QSMD5Context *QSMD5Init(QSMD5Context *context);
// Adds length bytes to the message. A length of 0 (or no bytes) adds nothing.
void QSMD5Update(QSMD5Context *context, const void *bytes, QSUns32 length);
// Pads, appends the length, writes the digest, then zero-fills the context.
void QSMD5Final(unsigned char digest[QS_MD5_DIGEST_SIZE], QSMD5Context *context);
// One block transform; the block is read as sixteen little-endian words.
void QSMD5Transform(QSUns32 state[4], const unsigned char block[64]);

// The same engine for document save; End takes its arguments the other way.
QSMD5Context *QSMD5Begin(QSMD5Context *context);
void QSMD5Add(QSMD5Context *context, const void *bytes, QSUns32 length);
void QSMD5End(QSMD5Context *context, unsigned char digest[QS_MD5_DIGEST_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
