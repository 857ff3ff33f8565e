// The core of the built-in standard security handler: the encryption
// dictionary's entries, password checks and the document key, for
// revision 2 of the standard handler and for the program's older scheme.
#include "lym_security.h"

#include <cstring>

#include "lym_stack.h"
#include "obj_priv.h"
#include "qs_atom.h"
#include "qs_md5.h"
#include "qs_mem.h"
#include "qs_text.h"

namespace {

// Fills out passwords shorter than 32 bytes, and doubles as the known plaintext of the user entry:
// a key is accepted when it decrypts that entry to exactly these bytes.
const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The two fixed bytes of the permission block.
const unsigned char kPermMarker[2] = {0x51, 0x53};

// Asks a check to test the password as the owner's only; any other value tries it as the user's
// too.
constexpr QSUns32 kWantOwner = 2;

// Wipes a local buffer when the scope ends.
template <size_t N>
struct Secret {
  unsigned char b[N] = {};
  Secret() = default;
  ~Secret() { QSMemSecureClear(b, N); }
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
};

QSInt32 PasswordLength(const char *pw) { return pw ? (QSInt32)std::strlen(pw) : 0; }

// Works for both schemes, since the user entry is tested against the same padding in each.
bool UserEntryOpens(const LymStdSecurityData *d, const unsigned char *key) {
  return LymStdKeyOpens(d->userEntry, key) != 0;
}

// userPassword, ownerEntry and rawPermissions must be filled in before this call, as all three go
// into the hash that yields documentKey.
void Revision2Key(LymStdSecurityData *d, LymDoc doc) {
  LymStdRevision2Key(d->userPassword, d->ownerEntry, d->rawPermissions, doc, d->documentKey);
}

// Tries the password as the user's first, then as the owner's, writing trial passwords and keys
// straight into d. A failed try leaves them there, so LymStdSecurityCheck restores the record
// afterwards.
QSUns32 CheckRevision2(LymStdSecurityData *d, LymDoc doc, const char *pw, QSUns32 wanted) {
  QSUns32 result = 0;
  if (wanted != kWantOwner) {
    LymStdPadPassword(pw, d->userPassword);
    Revision2Key(d, doc);
    if (UserEntryOpens(d, d->documentKey)) result = 1;
  }
  // An empty password counts as an owner password only when the owner was asked for; otherwise it
  // gets just the user test above.
  if (!result && (PasswordLength(pw) > 0 || wanted == kWantOwner)) {
    LymStdPadPassword(pw, d->ownerPassword);
    LymStdPasswordKey(d->ownerPassword, 32, d->ownerKey);
    // The owner entry is the padded user password encrypted under the owner key, so this recovers
    // the user password, from which the document key is then derived as for a user.
    LymCryptBytes(d->ownerEntry, 32, d->userPassword, d->ownerKey, 5);
    Revision2Key(d, doc);
    if (UserEntryOpens(d, d->documentKey)) result = wanted == kWantOwner ? 2u : 0xFFFFu;
  }
  if (!result) return 0;
  // Bit 0x8000 is cleared here, so it appears in the result only through 0xFFFF, an owner match
  // that was not asked for. With raw permissions 0xFFFC, a user match returns 0x7FFD, a requested
  // owner match 0x7FFE, and an unrequested one 0xFFFF.
  d->permissions = d->rawPermissions & ~0x8000u;
  return result | d->permissions;
}

QSUns32 BlockSum(const unsigned char *value) { return (QSUns32)(value[0] + value[1] + value[2] + value[3]) & 0xFFFFu; }

// Here the key hashed from the unpadded password is itself the document key for a user. For an
// owner it instead decrypts the owner entry, whose first five bytes are the document key.
QSUns32 CheckProgramScheme(LymStdSecurityData *d, const char *pw, QSUns32 wanted) {
  Secret<5> k;
  LymStdPasswordKey(pw ? pw : "", (QSUns32)PasswordLength(pw), k.b);
  // Set before either test because the user branch below relies on it; an owner match overwrites
  // it with the recovered key.
  std::memcpy(d->documentKey, k.b, 5);
  QSUns32 result = 0;
  if (PasswordLength(pw) > 0 || wanted == kWantOwner) {
    Secret<32> x;
    LymCryptBytes(d->ownerEntry, 32, x.b, k.b, 5);
    if (UserEntryOpens(d, x.b)) {
      std::memcpy(d->ownerKey, k.b, 5);
      std::memcpy(d->documentKey, x.b, 5);
      LymStdPadPassword(pw, d->ownerPassword);
      result = wanted == kWantOwner ? 2u : 0xFFFFu;
    }
  }
  if (!result && wanted != kWantOwner && UserEntryOpens(d, k.b)) {
    LymStdPadPassword(pw, d->userPassword);
    result = 1;
  }
  if (!result) return 0;
  QSUns32 value = 0;
  if (d->scheme == LymStdSchemeBlockPerms) {
    value = LymStdDecodePermBlock(d->permissionBlock, d->documentKey);
  } else {
    // The integer is decrypted as four bytes, lowest first, whatever the host's byte order. The
    // result is encoded again as a block, so permissionBlock is filled in under this scheme too.
    unsigned char v[4] = {(unsigned char)d->integerPermissions, (unsigned char)(d->integerPermissions >> 8),
                          (unsigned char)(d->integerPermissions >> 16), (unsigned char)(d->integerPermissions >> 24)};
    LymCryptBytes(v, 4, v, d->documentKey, 5);
    value = (QSUns32)v[0] | ((QSUns32)v[1] << 8) | ((QSUns32)v[2] << 16) | ((QSUns32)v[3] << 24);
    LymStdEncodePermBlock(value, d->documentKey, d->permissionBlock);
  }
  d->rawPermissions = value;
  d->permissions = value & ~0x8000u;
  return result | d->permissions;
}

// Copies a string entry of at most 32 bytes; other types leave it zero.
void CopyEntry(LymObj dict, QSAtom key, unsigned char out[32]) {
  LymObj v = LymDictGetValue(dict, key);
  if (LymObjGetType(v) != LymTypeString) return;
  QSInt32 n = 0;
  const unsigned char *bytes = LymStringGetBytes(v, &n);
  if (n > 32) n = 32;
  if (n > 0) std::memcpy(out, bytes, (size_t)n);
}

// Fills the record from the encryption dictionary and picks the scheme by R: 1 and -4 take the
// older one, 2 the standard one, and anything else raises. Perms must be an integer or a string of
// exactly 8 bytes.
void ReadDictionary(LymStdSecurityData *d, LymObj dict) {
  LymObj r = LymDictGetValue(dict, QSAtom_R);
  if (LymObjGetType(r) != LymTypeInteger) QSRaiseNoReturn(LymErrBadSecurity);
  QSInt32 revision = LymIntegerGetValue(r);
  if (revision == 1 || revision == -4) {
    CopyEntry(dict, QSAtom_Owner, d->ownerEntry);
    CopyEntry(dict, QSAtom_User, d->userEntry);
    LymObj perms = LymDictGetValue(dict, QSAtom_Perms);
    if (LymObjGetType(perms) == LymTypeInteger) {
      d->scheme = LymStdSchemeIntegerPerms;
      d->integerPermissions = (QSUns32)LymIntegerGetValue(perms);
    } else {
      QSInt32 n = 0;
      if (LymObjGetType(perms) != LymTypeString) QSRaiseNoReturn(LymErrBadSecurity);
      const unsigned char *bytes = LymStringGetBytes(perms, &n);
      if (n != 8) QSRaiseNoReturn(LymErrBadSecurity);
      std::memcpy(d->permissionBlock, bytes, 8);
      d->scheme = LymStdSchemeBlockPerms;
    }
    // The same bytes that padding an empty password gives; they stay until a user password
    // matches, as an owner match in this scheme does not recover one.
    std::memcpy(d->userPassword, kPadding, 32);
  } else if (revision == 2) {
    d->scheme = LymStdSchemeRevision2;
    CopyEntry(dict, QSAtom_O, d->ownerEntry);
    CopyEntry(dict, QSAtom_U, d->userEntry);
    LymObj p = LymDictGetValue(dict, QSAtom_P);
    if (LymObjGetType(p) == LymTypeInteger) d->rawPermissions = (QSUns32)LymIntegerGetValue(p);
  } else {
    QSRaiseNoReturn(LymErrBadSecurity);
  }
}

}  // namespace

// The result is always 32 bytes with no terminator: "abc" gives its 3 bytes and then the first 29
// of the padding, null or empty gives the whole padding, and bytes past the 32nd are ignored.
extern "C" void LymStdPadPassword(const char *password, unsigned char out[32]) {
  QSInt32 n = PasswordLength(password);
  if (n > 32) n = 32;
  if (n > 0) std::memcpy(out, password, (size_t)n);
  std::memcpy(out + n, kPadding, (size_t)(32 - n));
}

// Keeps the first 5 of the 16 digest bytes. Revision 2 passes a padded 32-byte password, the older
// scheme the bare one, so the length matters to the key.
extern "C" void LymStdPasswordKey(const void *bytes, QSUns32 length, unsigned char key[5]) {
  QSMD5Context md5;
  QSMD5Init(&md5);
  QSMD5Update(&md5, bytes, length);
  Secret<QS_MD5_DIGEST_SIZE> digest;
  QSMD5Final(digest.b, &md5);
  std::memcpy(key, digest.b, 5);
}

// The order of the hashed pieces is part of the key: padded user password, owner entry,
// permissions lowest byte first, then the file id. Changing any of them changes the key and the
// user entry no longer opens.
extern "C" void LymStdRevision2Key(const unsigned char userPadded[32], const unsigned char ownerEntry[32],
                                   QSUns32 permissions, LymDoc doc, unsigned char key[5]) {
  const unsigned char p[4] = {(unsigned char)permissions, (unsigned char)(permissions >> 8),
                              (unsigned char)(permissions >> 16), (unsigned char)(permissions >> 24)};
  QSMD5Context md5;
  QSMD5Init(&md5);
  QSMD5Update(&md5, userPadded, 32);
  QSMD5Update(&md5, ownerEntry, 32);
  QSMD5Update(&md5, p, 4);
  const unsigned char *id = nullptr;
  QSInt32 idLength = 0;
  // Without a file id the key is made from the first three pieces alone.
  if (doc && LymDocGetID(doc, &id, nullptr, &idLength, nullptr) && id && idLength > 0)
    QSMD5Update(&md5, id, (QSUns32)idLength);
  Secret<QS_MD5_DIGEST_SIZE> digest;
  QSMD5Final(digest.b, &md5);
  std::memcpy(key, digest.b, 5);
}

// Also hands back the owner key. CheckRevision2 reverses this step to get the user password from
// the owner's.
extern "C" void LymStdOwnerEntry(const unsigned char ownerPadded[32], const unsigned char userPadded[32],
                                 unsigned char ownerKey[5], unsigned char ownerEntry[32]) {
  LymStdPasswordKey(ownerPadded, 32, ownerKey);
  LymCryptBytes(userPadded, 32, ownerEntry, ownerKey, 5);
}

extern "C" QSBool LymStdKeyOpens(const unsigned char userEntry[32], const unsigned char key[5]) {
  Secret<32> plain;
  LymCryptBytes(userEntry, 32, plain.b, key, 5);
  return std::memcmp(plain.b, kPadding, 32) == 0;
}

// Layout before encryption: a 16-bit sum of the value's bytes, the two marker bytes, then the
// value, both numbers lowest byte first. For 0xFFFC the sum is 0xFC + 0xFF = 0x1FB, giving FB 01
// 51 53 FC FF 00 00.
extern "C" void LymStdEncodePermBlock(QSUns32 value, const unsigned char key[5], unsigned char out[8]) {
  Secret<8> block;
  const unsigned char *v = block.b + 4;
  block.b[4] = (unsigned char)value;
  block.b[5] = (unsigned char)(value >> 8);
  block.b[6] = (unsigned char)(value >> 16);
  block.b[7] = (unsigned char)(value >> 24);
  // v points into the block, so the sum must come after the four value bytes are stored.
  QSUns32 sum = BlockSum(v);
  block.b[0] = (unsigned char)sum;
  block.b[1] = (unsigned char)(sum >> 8);
  block.b[2] = kPermMarker[0];
  block.b[3] = kPermMarker[1];
  LymCryptBytes(block.b, 8, out, key, 5);
}

extern "C" QSUns32 LymStdDecodePermBlock(const unsigned char block[8], const unsigned char key[5]) {
  Secret<8> plain;
  LymCryptBytes(block, 8, plain.b, key, 5);
  const unsigned char *v = plain.b + 4;
  QSUns32 sum = (QSUns32)plain.b[0] | ((QSUns32)plain.b[1] << 8);
  // A wrong key or a damaged block would decrypt to arbitrary permissions, so a marker or sum that
  // disagrees raises instead of returning a value.
  if (plain.b[2] != kPermMarker[0] || plain.b[3] != kPermMarker[1] || sum != BlockSum(v))
    QSRaiseNoReturn(LymErrBadSecurity);
  return (QSUns32)v[0] | ((QSUns32)v[1] << 8) | ((QSUns32)v[2] << 16) | ((QSUns32)v[3] << 24);
}

extern "C" LymStdSecurityData *LymStdSecurityDataNew(LymDoc doc, LymObj encrypt) {
  // The zero fill matters: entries that are absent or shorter than 32 bytes keep zeros in the
  // rest, and an absent P leaves the permissions zero.
  auto *d = static_cast<LymStdSecurityData *>(QSMemCallocChecked(1, sizeof(LymStdSecurityData)));
  d->size = LymStdSecurityDataSize;
  QSErrorCode err = QSTry([&] {
    if (LymObjGetType(encrypt) == LymTypeDict) {
      ReadDictionary(d, encrypt);
      // A null password stands for an empty one. When it fails to open the document in a role,
      // that role is marked as having a password; when it succeeds, the document key is already in
      // place.
      if (!LymStdSecurityCheck(d, doc, nullptr, kWantOwner)) d->ownerPasswordSet = 1;
      if (!LymStdSecurityCheck(d, doc, nullptr, 1)) d->userPasswordSet = 1;
    } else {
      // With no dictionary the record starts as revision 2 with both passwords empty. Only the
      // owner key and entry are computed; the user entry and document key stay zero.
      d->scheme = LymStdSchemeRevision2;
      std::memcpy(d->ownerPassword, kPadding, 32);
      std::memcpy(d->userPassword, kPadding, 32);
      LymStdOwnerEntry(d->ownerPassword, d->userPassword, d->ownerKey, d->ownerEntry);
      d->rawPermissions = 0xFFFC;
    }
  });
  if (err) {
    LymStdSecurityDataFree(d);
    QSRaiseNoReturn(err);
  }
  return d;
}

extern "C" void LymStdSecurityDataFree(LymStdSecurityData *data) {
  if (!data) return;
  // The record holds passwords and keys, so it is wiped before its memory goes back.
  QSMemSecureClear(data, sizeof *data);
  QSMemFree(data);
}

extern "C" QSUns32 LymStdSecurityCheck(LymStdSecurityData *data, LymDoc doc, const char *password, QSUns32 wanted) {
  // A password that matches nothing must not leave its key behind: a
  // later save would write with it.
  auto *kept = static_cast<LymStdSecurityData *>(QSMemAllocChecked(sizeof(LymStdSecurityData)));
  std::memcpy(kept, data, sizeof *kept);
  QSUns32 rights = 0;
  // Errors are caught so that the copy, which holds keys as well, is wiped and freed on every path
  // before the error is raised again.
  QSErrorCode err = QSTry([&] {
    rights = data->scheme == LymStdSchemeRevision2 ? CheckRevision2(data, doc, password, wanted)
                                                   : CheckProgramScheme(data, password, wanted);
  });
  if (err || rights == 0) std::memcpy(data, kept, sizeof *kept);
  QSMemSecureClear(kept, sizeof *kept);
  QSMemFree(kept);
  QSRaiseIfError(err);
  return rights;
}
