// Internals shared by the cipher kit and its methods.
#ifndef LYM_CIPHER_PRIV_H
#define LYM_CIPHER_PRIV_H

#include "lym_cipher.h"

// Statuses that methods answer; the kit maps them to CryptStatus values.
enum CryptMethodStatus {
  CryptMethodOK = 0,
  CryptMethodBadArgument = 2,  // no input bytes where some were promised
  CryptMethodOutputTooSmall = 10,
  CryptMethodNotKeyed = 11,
  CryptMethodBadKey = 12,
  CryptMethodNoMemory = 128
};

// RC4 context: keyed flag, i, j and the permutation S.
struct CryptRC4Context {
  QSUns32 keyed;
  QSUns32 i;
  QSUns32 j;
  unsigned char s[256];
};

extern const CryptMethod CryptMethodRC4;

#endif
