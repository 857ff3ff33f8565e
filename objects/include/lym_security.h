// Encrypted documents in the object layer: the document's key, per-object
// keys, RC4 over buffers and streams, and the core of the built-in standard
// security handler (password checks and key computation).
//
// Revision 2 of the standard handler uses a 40-bit RC4 key. It is kept for
// reading and writing such files as they are; it protects nothing from
// anyone who wants to read them.
//
// Key material: every buffer here that held a password, a padded password
// or a key is zero-filled before it is freed.
#ifndef LYM_SECURITY_H
#define LYM_SECURITY_H

#include "lym_doc.h"
#include "qs_error.h"
#include "qs_stream.h"

#define LymDocKeyMax 5   // bytes of a document key
#define LymObjKeyMax 16  // bytes of an object key at most
#define LymStdPasswordSize 32

// The standard handler's security data. Records of this kind are made by
// LymStdSecurityDataNew and freed by LymStdSecurityDataFree.
typedef struct LymStdSecurityData {
  QSUns32 size;                     // always 528
  QSUns16 userPasswordSet;          // 1: the empty password is not the user password
  unsigned char userPassword[32];   // the last user password that matched, padded
  QSUns16 ownerPasswordSet;         // 1: the empty password is not the owner password
  unsigned char ownerPassword[32];  // the last owner password that matched, padded
  QSUns32 permissions;              // bit 15 cleared
  QSUns32 scheme;                   // LymStdScheme*
  unsigned char documentKey[5];
  unsigned char ownerKey[5];
  unsigned char userEntry[32];       // U or User as read, zero-padded
  unsigned char ownerEntry[32];      // O or Owner as read, zero-padded
  QSUns32 integerPermissions;        // scheme 0: Perms, still encrypted
  unsigned char permissionBlock[8];  // encrypted
  QSUns32 rawPermissions;
  unsigned char reserved[356];
} LymStdSecurityData;

#define LymStdSecurityDataSize 528u
#define LymStdSchemeIntegerPerms 0u
#define LymStdSchemeBlockPerms 1u
#define LymStdSchemeRevision2 2u

#ifdef __cplusplus
extern "C" {
#endif

// The document's key. method 0: every object uses the document key; above
// 0: each object gets a derived key. No key bytes (or length 0) means not
// encrypted. SetCryptKey first drops the loaded data of every object so
// that they are read again with the new key; ReplaceCryptKey only swaps
// the key. Keys longer than 5 bytes count by their first 5.
void LymDocSetCryptKey(LymDoc doc, QSInt32 method, const unsigned char *key, QSInt32 length);
void LymDocReplaceCryptKey(LymDoc doc, QSInt32 method, const unsigned char *key, QSInt32 length);
// The key a save that changes the encryption writes with (derived keys);
// none (length 0) writes without encryption. The document copies the key.
void LymDocSetNewCryptKey(LymDoc doc, const unsigned char *key, QSInt32 length);
// True while the document's objects are encrypted in its file.
QSBool LymDocIsEncrypted(LymDoc doc);

// The key of an object's strings and stream data, into key (room bytes);
// answers its length, 0 when the object's data are not encrypted. stream
// is where the data come from or go to (null: the document's file).
// Raises LymErrCipher when room is too small for the key.
QSInt32 LymObjGetCryptKey(LymDoc doc, LymObj obj, QSStream stream, unsigned char *key, QSInt32 room, QSBool renumber);

// RC4 from in to out (which may be in). EncryptData and DecryptData use at
// most the first 5 key bytes, CryptBytes the whole key. A cipher failure
// raises LymErrCipher.
void QSCALL LymEncryptData(const unsigned char *in, QSInt32 length, unsigned char *out, const unsigned char *key,
                           QSInt32 keyLength);
void QSCALL LymDecryptData(const unsigned char *in, QSInt32 length, unsigned char *out, const unsigned char *key,
                           QSInt32 keyLength);
void LymCryptBytes(const unsigned char *in, QSInt32 length, unsigned char *out, const unsigned char *key,
                   QSInt32 keyLength);

// A read stream yielding at most length bytes of below, decrypted; and a
// write stream encrypting into below. Both take below over: closing them
// closes it. The key is copied.
QSStream LymCryptStreamOpenRead(QSStream below, QSInt32 length, const unsigned char *key, QSInt32 keyLength);
QSStream LymCryptStreamOpenWrite(QSStream below, const unsigned char *key, QSInt32 keyLength);

// The standard handler's core. NewData reads the encryption dictionary (or,
// for the null object, makes fresh data for a new encryption) and probes
// the empty password; raises LymErrBadSecurity on a dictionary it cannot use.
LymStdSecurityData *LymStdSecurityDataNew(LymDoc doc, LymObj encrypt);
// Zero-fills and frees; nothing for null.
void LymStdSecurityDataFree(LymStdSecurityData *data);
// Checks a zero-terminated password (null: empty) against the data and
// answers the rights it grants (0 when it matches neither password), with
// the permissions or-ed in. wanted 2 asks for the owner password alone.
// A password that matches nothing leaves the data as they were.
QSUns32 LymStdSecurityCheck(LymStdSecurityData *data, LymDoc doc, const char *password, QSUns32 wanted);
// The 8-byte permission block of the older scheme: a check value, two
// marker bytes and the value, enciphered under the document key. Decoding
// raises LymErrBadSecurity when the markers or the check value do not match.
void LymStdEncodePermBlock(QSUns32 value, const unsigned char key[5], unsigned char out[8]);
QSUns32 LymStdDecodePermBlock(const unsigned char block[8], const unsigned char key[5]);
// Pads a password to 32 bytes with the standard padding string.
void LymStdPadPassword(const char *password, unsigned char out[32]);

// The key computations, shared with the viewer's handler. PasswordKey: the
// first 5 bytes of MD5 over the bytes (the older scheme's key of a
// password, revision 2's owner key of a padded one).
void LymStdPasswordKey(const void *bytes, QSUns32 length, unsigned char key[5]);
// Revision 2's document key: MD5 over the padded user password, the owner
// entry, P as 4 bytes low first and the first ID string of doc (none
// without one), cut to 5 bytes.
void LymStdRevision2Key(const unsigned char userPadded[32], const unsigned char ownerEntry[32], QSUns32 permissions,
                        LymDoc doc, unsigned char key[5]);
// Revision 2's owner key from the padded owner password and the owner
// entry it makes: the padded user password enciphered under it.
void LymStdOwnerEntry(const unsigned char ownerPadded[32], const unsigned char userPadded[32],
                      unsigned char ownerKey[5], unsigned char ownerEntry[32]);
// Whether the user entry deciphers to the padding under the 5-byte key.
QSBool LymStdKeyOpens(const unsigned char userEntry[32], const unsigned char key[5]);

#ifdef __cplusplus
}
#endif

#endif
