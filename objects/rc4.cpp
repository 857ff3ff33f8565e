// The RC4 method of the cipher kit. Key information is a CryptItem of 1 to
// 256 bytes; the context is a CryptRC4Context.
#include "cipher_priv.h"

#include "qs_text.h"

// Implements the RC4 stream cipher behind a table of function pointers. The permutation and its
// two indices live in the caller's context, so successive updates continue one keystream however
// the data are split. The same update both encrypts and decrypts; finishing clears the context,
// which must be keyed again before further use.
static_assert(sizeof(CryptRC4Context) == 268, "RC4 context size");

namespace {

bool KeyUsable(const void *keyInfo) {
  const CryptItem *key = static_cast<const CryptItem *>(keyInfo);
  return key && key->data && key->len >= 1 && key->len <= 256;
}

QSInt32 RC4ContextSize(QSUns32 *size, const void *keyInfo) {
  if (!KeyUsable(keyInfo)) return CryptMethodBadKey;
  if (size) *size = sizeof(CryptRC4Context);
  return CryptMethodOK;
}

QSInt32 RC4Init(void *context, const void *keyInfo) {
  if (!context || !KeyUsable(keyInfo)) return CryptMethodBadKey;
  CryptRC4Context *c = static_cast<CryptRC4Context *>(context);
  const CryptItem *key = static_cast<const CryptItem *>(keyInfo);
  for (unsigned k = 0; k < 256; ++k) c->s[k] = (unsigned char)k;
  unsigned j = 0;
  for (unsigned k = 0; k < 256; ++k) {
    // A short key repeats: with 5 bytes, k = 7 takes data[2].
    j = (j + c->s[k] + key->data[k % key->len]) & 0xFF;
    unsigned char t = c->s[k];
    c->s[k] = c->s[j];
    c->s[j] = t;
  }
  c->i = 0;
  c->j = 0;
  c->keyed = 1;
  return CryptMethodOK;
}

QSInt32 RC4Update(void *context, unsigned char *out, QSUns32 *outLength, QSUns32 room, const unsigned char *in,
                  QSUns32 inLength) {
  CryptRC4Context *c = static_cast<CryptRC4Context *>(context);
  // Failed checks return before the state moves, so the keystream position is kept.
  if (room < inLength || (inLength > 0 && !out)) return CryptMethodOutputTooSmall;
  if (!c || !c->keyed) return CryptMethodNotKeyed;
  if (inLength > 0 && !in) return CryptMethodBadArgument;
  unsigned i = c->i, j = c->j;
  for (QSUns32 n = 0; n < inLength; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + c->s[i]) & 0xFF;
    unsigned char t = c->s[i];
    c->s[i] = c->s[j];
    c->s[j] = t;
    // The input byte is read before the output byte is written, so both may be the same buffer.
    // The index wraps: 200 + 100 gives 300 & 0xFF = 44.
    out[n] = in[n] ^ c->s[(c->s[i] + c->s[j]) & 0xFF];
  }
  c->i = i;
  c->j = j;
  if (outLength) *outLength = inLength;
  return CryptMethodOK;
}

QSInt32 RC4Final(void *context, unsigned char *, QSUns32 *outLength, QSUns32) {
  CryptRC4Context *c = static_cast<CryptRC4Context *>(context);
  if (!c || !c->keyed) return CryptMethodNotKeyed;
  // The state is derived from the key: drop it with the keyed flag.
  QSMemSecureClear(c, sizeof *c);
  if (outLength) *outLength = 0;
  return CryptMethodOK;
}

QSUns32 RC4OutputLength(void *, QSUns32 inLength) { return inLength; }
QSUns32 RC4BlockSize(void *) { return 1; }

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes it visible to
// other sources.
extern const CryptMethod CryptMethodRC4 = {RC4ContextSize, RC4Init, RC4Update, RC4Final, RC4OutputLength, RC4BlockSize};
