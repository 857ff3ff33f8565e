// The "Standard" security handler: reading the encryption dictionary,
// password checks for revision 2 and for the program's older form, the
// record the settings dialog edits, and the dictionary and key of a save.
#include <cstddef>
#include <cstring>

#include "lym_doc.h"
#include "lym_security.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_security.h"
#include "qv_shell.h"

// The dialog reads this record by byte position. Adding, moving or resizing a field shifts these
// offsets and stops the build here, rather than letting the two sides read different bytes.
static_assert(offsetof(QVStdSecurityData, ownerPasswordChanged) == 264 &&
                  offsetof(QVStdSecurityData, permissions) == 524 && offsetof(QVStdSecurityData, documentKey) == 532 &&
                  offsetof(QVStdSecurityData, ownerKeyString) == 574 &&
                  offsetof(QVStdSecurityData, integerPerms) == 608 &&
                  offsetof(QVStdSecurityData, permissionValue) == 620 && sizeof(QVStdSecurityData) == 624,
              "QVStdSecurityData is shared with the shell's dialog");

namespace {

// As a request it asks for the owner's right. In the answers of the checks, bit 2 reports an owner
// match and bit 1 a user match.
constexpr PDPerms kWantOwner = 2;
// Size in bytes of the prompt's buffer, with its terminator. QVStdSecurityFreeAuthData wipes this
// many bytes, so allocation and release must agree on it.
constexpr QSInt32 kPasswordRoom = 256;

using Data = QVStdSecurityData;

// Wipes a local buffer when the scope ends.
template <size_t N>
struct Secret {
  unsigned char b[N] = {};
  Secret() = default;
  ~Secret() { QSMemSecureClear(b, N); }
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
};

// A null password yields the bare padding, which is also the padded form of an empty password.
void Padding(unsigned char out[32]) { LymStdPadPassword(nullptr, out); }

bool IsPadding(const unsigned char *bytes) {
  Secret<32> pad;
  Padding(pad.b);
  return std::memcmp(bytes, pad.b, 32) == 0;
}

// The password's bytes followed by the padding, 32 in all.
void Pad(const char *password, QSInt32 length, unsigned char out[32]) {
  // For "abc", out gets those 3 bytes and then the first 29 bytes of the padding; a password over
  // 32 bytes is cut. The move must tolerate overlap because QVStdSecuritySetData pads a password
  // in place, with out and password at the same address.
  Secret<32> pad;
  Padding(pad.b);
  if (length > 32) length = 32;
  if (length > 0) std::memmove(out, password, (size_t)length);
  std::memcpy(out + length, pad.b, (size_t)(32 - length));
}

// Null counts as empty, and the scan stops at 255 bytes even if no terminator is found.
QSInt32 Length(const char *password) { return password ? (QSInt32)strnlen(password, kPasswordRoom - 1) : 0; }

// RC4 of 32 bytes under a 5-byte key equals the padding.
bool OpensWith(const unsigned char *cipher, const unsigned char *key) { return LymStdKeyOpens(cipher, key) != 0; }

// The user password must already be padded, and the owner key string and permission value must be
// final: a change to one of them gives another document key.
void ComputeKeyR2(Data *d, PDDoc doc) {
  LymStdRevision2Key(reinterpret_cast<const unsigned char *>(d->userPassword), d->ownerKeyString, d->permissionValue,
                     doc ? PDDocGetLymDoc(doc) : nullptr, d->documentKey);
}

// Owner key and owner key string from the padded passwords.
void ComputeOwnerEntries(Data *d) {
  LymStdOwnerEntry(reinterpret_cast<const unsigned char *>(d->ownerPassword),
                   reinterpret_cast<const unsigned char *>(d->userPassword), d->ownerKey, d->ownerKeyString);
}

// Uses the document key, so that key has to be in place first.
void EncodePerms(Data *d) { LymStdEncodePermBlock(d->permissions, d->documentKey, d->perms); }

// The older form derives its key from the password as typed, without padding. The owner is tried
// first: the password's key decrypts the owner key string, and the first 5 bytes of the result are
// tested as the document key. Failing that, the password's own key is tested as the document key.
PDPerms CheckOlder(Data *d, const char *password, PDPerms wanted) {
  const QSInt32 length = Length(password);
  Secret<5> key;
  LymStdPasswordKey(password ? password : "", (QSUns32)length, key.b);
  std::memcpy(d->documentKey, key.b, 5);
  PDPerms answer = 0;
  // An empty password is tried as the owner's only when the owner's right is asked for.
  if (length > 0 || wanted == kWantOwner) {
    Secret<32> t;
    LymDecryptData(d->ownerKeyString, 32, t.b, key.b, 5);
    if (OpensWith(d->userKey, t.b)) {
      std::memcpy(d->ownerKey, key.b, 5);
      std::memcpy(d->documentKey, t.b, 5);
      Pad(password, length, reinterpret_cast<unsigned char *>(d->ownerPassword));
      // An owner's password given to an ordinary request earns full rights.
      answer = wanted == kWantOwner ? 2 : 0xFFFF;
    }
  }
  if (!answer) {
    if (wanted == kWantOwner || !OpensWith(d->userKey, key.b)) return 0;
    Pad(password, length, reinterpret_cast<unsigned char *>(d->userPassword));
    answer = 1;
  }
  // An owner request stops here without decoding the permissions.
  if (wanted != 1) return answer;
  QSUns32 value = 0;
  if (d->form == QVStdFormPermsBlock) {
    value = LymStdDecodePermBlock(d->perms, d->documentKey);
  } else {
    Secret<4> v;
    const QSUns32 n = d->integerPerms;
    // The encrypted integer is laid out low byte first whatever the machine's byte order:
    // 0x01020304 becomes 04 03 02 01. The decrypted bytes are put together the same way.
    const unsigned char le[4] = {(unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16),
                                 (unsigned char)(n >> 24)};
    LymDecryptData(le, 4, v.b, d->documentKey, 5);
    value = (QSUns32)v.b[0] | ((QSUns32)v.b[1] << 8) | ((QSUns32)v.b[2] << 16) | ((QSUns32)v.b[3] << 24);
    LymStdEncodePermBlock(value, d->documentKey, d->perms);
  }
  d->permissionValue = value;
  // Bit 0x8000 is dropped from the rights. A value of 0xFFFC gives 0x7FFC, and a user match then
  // returns 0x7FFD; an owner match still returns 0xFFFF, as its answer has that bit itself.
  d->permissions = value & ~0x8000u;
  return answer | d->permissions;
}

// Tests the password as the user's, then as the owner's. The owner key string decrypts to the
// padded user password, so an owner match also recovers that password, and the document key
// follows from it.
PDPerms CheckR2(Data *d, PDDoc doc, const char *password, PDPerms wanted) {
  const QSInt32 length = Length(password);
  auto *user = reinterpret_cast<unsigned char *>(d->userPassword);
  auto *owner = reinterpret_cast<unsigned char *>(d->ownerPassword);
  PDPerms answer = 0;
  bool userRight = false;
  if (wanted != kWantOwner) {
    Pad(password, length, user);
    ComputeKeyR2(d, doc);
    if (OpensWith(d->userKey, d->documentKey)) {
      answer = 1;
      userRight = true;
    }
  }
  if (length > 0 || wanted == kWantOwner) {
    Secret<32> savedUser;
    Secret<5> savedKey;
    // The owner attempt overwrites the user password and the document key. A user match found
    // above has to survive a failed attempt, so both are put back below.
    std::memcpy(savedUser.b, user, 32);
    std::memcpy(savedKey.b, d->documentKey, 5);
    bool ownerRight = false;
    const QSErrorCode err = QSTry([&] {
      Pad(password, length, owner);
      LymStdPasswordKey(owner, 32, d->ownerKey);
      LymDecryptData(d->ownerKeyString, 32, user, d->ownerKey, 5);
      ComputeKeyR2(d, doc);
      ownerRight = OpensWith(d->userKey, d->documentKey);
    });
    if (err || !ownerRight) {
      std::memcpy(user, savedUser.b, 32);
      std::memcpy(d->documentKey, savedKey.b, 5);
      QSRaiseIfError(err);
    } else {
      // The same password opened the document both ways, so no separate owner password is
      // recorded.
      if (userRight) d->ownerPasswordSet = 0;
      // A password that is both the user's and the owner's does not lift the restrictions: with
      // permissionValue 0xFFC4 the answer 3 becomes 0x7FC7. One that matches only as the owner's
      // returns 0xFFFF.
      if (wanted == kWantOwner || userRight)
        answer |= 2;
      else
        answer = 0xFFFF;
    }
  }
  if (!answer) return 0;
  d->permissions = d->permissionValue & ~0x8000u;
  return answer | d->permissions;
}

// Checks a password with the record's form. A password that matches
// nothing leaves the record as it was, so that no wrong key is kept for
// a later save.
PDPerms Check(Data *d, PDDoc doc, const char *password, PDPerms wanted) {
  auto *kept = static_cast<Data *>(QSMemAllocChecked(sizeof(Data)));
  std::memcpy(kept, d, sizeof *kept);
  PDPerms answer = 0;
  const QSErrorCode err = QSTry([&] {
    answer = d->form == QVStdFormRevision2 ? CheckR2(d, doc, password, wanted) : CheckOlder(d, password, wanted);
  });
  // An error is treated like a mismatch: the record is put back before the error is raised again.
  // The copy holds passwords and keys, so it is wiped on both paths.
  if (err || !answer) std::memcpy(d, kept, sizeof *kept);
  QSMemSecureClear(kept, sizeof *kept);
  QSMemFree(kept);
  QSRaiseIfError(err);
  return answer;
}

// Accepts a record only by the tag in its size field, so null or data with another tag comes back
// as null and the callers do nothing with it.
Data *Ours(void *data) {
  auto *d = static_cast<Data *>(data);
  return d && d->size == QVStdSecurityDataTag ? d : nullptr;
}

// Starts zeroed: password flags are off, and an owner password of 32 zero bytes means it is not
// known, which Known relies on.
Data *NewRecord() {
  auto *d = static_cast<Data *>(QSMemCallocChecked(1, sizeof(Data)));
  d->size = QVStdSecurityDataTag;
  return d;
}

void FreeRecord(Data *d) {
  if (!d) return;
  QSMemSecureClear(d, sizeof *d);
  QSMemFree(d);
}

// An entry that is not a string leaves out untouched. A 20-byte string fills bytes 0 to 19 and
// leaves the other 12 at the zeros of the new record; bytes past 32 are ignored.
void CopyEntry(LymObj dict, const char *key, unsigned char out[32]) {
  LymObj v = LymDictGetValue(dict, QSAtomFromString(key));
  if (LymObjGetType(v) != LymTypeString) return;
  QSInt32 n = 0;
  const unsigned char *bytes = LymStringGetBytes(v, &n);
  if (n > 32) n = 32;
  if (n > 0) std::memcpy(out, bytes, (size_t)n);
}

void ReadDictionary(Data *d, LymObj dict) {
  LymObj r = LymDictGetValue(dict, QSAtomFromString("R"));
  if (LymObjGetType(r) != LymTypeInteger) QSRaiseNoReturn(LymErrBadSecurity);
  const QSInt32 revision = LymIntegerGetValue(r);
  // Both revision numbers share the older layout. The form is chosen by the type of Perms, an
  // integer or a string of exactly 8 bytes, and not by the revision.
  if (revision == 1 || revision == -4) {
    CopyEntry(dict, "Owner", d->ownerKeyString);
    CopyEntry(dict, "User", d->userKey);
    LymObj perms = LymDictGetValue(dict, QSAtomFromString("Perms"));
    if (LymObjGetType(perms) == LymTypeInteger) {
      d->form = QVStdFormIntegerPerms;
      d->integerPerms = (QSUns32)LymIntegerGetValue(perms);
    } else {
      QSInt32 n = 0;
      const unsigned char *bytes = LymObjGetType(perms) == LymTypeString ? LymStringGetBytes(perms, &n) : nullptr;
      if (!bytes || n != 8) QSRaiseNoReturn(LymErrBadSecurity);
      std::memcpy(d->perms, bytes, 8);
      d->form = QVStdFormPermsBlock;
    }
    // An owner match in the older form does not reveal the user password. The padding stays as the
    // mark for that, and PasswordsKnown looks for it.
    Padding(reinterpret_cast<unsigned char *>(d->userPassword));
  } else if (revision == 2) {
    d->form = QVStdFormRevision2;
    CopyEntry(dict, "O", d->ownerKeyString);
    CopyEntry(dict, "U", d->userKey);
    LymObj p = LymDictGetValue(dict, QSAtomFromString("P"));
    // A negative P keeps its bit pattern, so -4 becomes 0xFFFFFFFC. If P is not an integer, the
    // value stays 0 and grants nothing.
    if (LymObjGetType(p) == LymTypeInteger) d->permissionValue = (QSUns32)LymIntegerGetValue(p);
  } else {
    QSRaiseNoReturn(LymErrBadSecurity);
  }
}

// Leaves an entry that already holds the same integer or the same bytes.
void SetEntryIfChanged(LymObj dict, const char *name, LymObj value) {
  const QSAtom key = QSAtomFromString(name);
  LymObj old = LymDictGetValue(dict, key);
  const LymObjType type = LymObjGetType(value);
  // Types other than integer and string, and entries whose type changed, go straight to the write
  // below.
  if (LymObjGetType(old) == type) {
    if (type == LymTypeInteger && LymIntegerGetValue(old) == LymIntegerGetValue(value)) return;
    if (type == LymTypeString) {
      QSInt32 a = 0, b = 0;
      const unsigned char *x = LymStringGetBytes(old, &a), *y = LymStringGetBytes(value, &b);
      if (a == b && (a == 0 || std::memcmp(x, y, (size_t)a) == 0)) return;
    }
  }
  LymDictPutValue(dict, key, value);
}

bool Known(const char *padded) {
  for (int i = 0; i < 32; i++)
    if (padded[i]) return true;
  return false;
}

// Whether the padded user and owner passwords are those of the document.
bool PasswordsKnown(const Data *d) {
  // The padding is the right value when no user password is set. When one is set, it means that
  // the password has not been learned.
  const bool user = !d->userPasswordSet || !IsPadding(reinterpret_cast<const unsigned char *>(d->userPassword));
  return user && Known(d->ownerPassword);
}

LymObj Bytes(LymDoc doc, const unsigned char *bytes, QSInt32 count) { return LymStringNew(doc, 0, bytes, count); }

// A fresh record standing for "no security" when the document has no
// prepared one.
struct Prepared {
  // d is borrowed from the document or points to the record in fresh, and the destructor frees
  // only the latter. Pointers taken from d must not outlive this object.
  Data *d = nullptr;
  Data *fresh = nullptr;
  explicit Prepared(PDDoc doc) {
    d = Ours(PDDocGetNewSecurityData(doc));
    if (!d) d = fresh = static_cast<Data *>(QVStdSecurityNewData(doc, LymObjGetNull()));
  }
  ~Prepared() { FreeRecord(fresh); }
  Prepared(const Prepared &) = delete;
  Prepared &operator=(const Prepared &) = delete;
};

}  // namespace

void *QSCALL QVStdSecurityNewData(PDDoc doc, LymObj dict) {
  Data *d = NewRecord();
  const QSErrorCode err = QSTry([&] {
    // Without a dictionary the record describes an open document: both passwords empty and every
    // permission bit of 0xFFFC on.
    if (LymObjGetType(dict) != LymTypeDict) {
      d->form = QVStdFormRevision2;
      Padding(reinterpret_cast<unsigned char *>(d->userPassword));
      Padding(reinterpret_cast<unsigned char *>(d->ownerPassword));
      ComputeOwnerEntries(d);
      d->permissionValue = 0xFFFC;
      return;
    }
    ReadDictionary(d, dict);
    // The empty password is tried for each role, and a failure means that a real password is set.
    // A success leaves the key and passwords it found in the record, so a document with no user
    // password is ready without a prompt.
    if (!Check(d, doc, nullptr, kWantOwner)) d->ownerPasswordSet = 1;
    if (!Check(d, doc, nullptr, 1)) d->userPasswordSet = 1;
  });
  if (err) {
    FreeRecord(d);
    QSRaiseNoReturn(err);
  }
  return d;
}

// Works on the document's current security data, while the save functions below use the new data.
// A null password is checked as an empty one.
PDPerms QSCALL QVStdSecurityAuthorize(PDDoc doc, void *password, PDPerms wanted) {
  Data *d = Ours(PDDocGetSecurityData(doc));
  if (!d) return 0;
  // Anything but the owner's right is asked with the user password.
  return Check(d, doc, static_cast<const char *>(password), wanted == kWantOwner ? kWantOwner : 1);
}

// Turns the dialog's record into a revision 2 one: passwords padded, unchanged ones taken from the
// prepared record, owner entries computed. The document key is left to
// QVStdSecurityFillEncryptDict.
void QSCALL QVStdSecuritySetData(PDDoc doc, void *securityData) {
  Data *d = Ours(securityData);
  if (!d) return;
  Prepared prepared(doc);
  const Data *p = prepared.d;
  auto *user = reinterpret_cast<unsigned char *>(d->userPassword);
  auto *owner = reinterpret_cast<unsigned char *>(d->ownerPassword);
  d->form = QVStdFormRevision2;
  // Takes bits 2 to 5 from the dialog and switches on bits 6 to 15: permissions 0x14 give 0xFFD4,
  // and 0xFFFC stays 0xFFFC.
  d->permissionValue = (d->permissions & 0x3C) | 0xFFC0;
  if (d->userPasswordChanged) {
    Pad(d->userPassword, d->userPasswordSet ? Length(d->userPassword) : 0, user);
  } else {
    d->userPasswordSet = p->userPasswordSet;
    std::memcpy(user, p->userPassword, 32);
  }
  if (!d->ownerPasswordChanged) {
    d->ownerPasswordSet = p->ownerPasswordSet;
    std::memcpy(owner, p->ownerPassword, 32);
    // With no owner password the user's takes its place, so the user password must be final before
    // this branch.
    if (!d->ownerPasswordSet) std::memcpy(owner, user, 32);
  } else if (d->ownerPasswordSet) {
    Pad(d->ownerPassword, Length(d->ownerPassword), owner);
  } else {
    std::memcpy(owner, user, 32);
  }
  // Beyond the padded 32 bytes nothing of the typed passwords stays.
  QSMemSecureClear(d->userPassword + 32, sizeof d->userPassword - 32);
  QSMemSecureClear(d->ownerPassword + 32, sizeof d->ownerPassword - 32);
  ComputeOwnerEntries(d);
  // The fields now hold padded bytes instead of typed text, so they must not be measured and
  // padded again as changed passwords.
  d->userPasswordChanged = d->ownerPasswordChanged = 0;
}

QSBool QSCALL QVStdSecurityNewDataFromUser(PDDoc doc, QSAtom *filter, void **securityData) {
  Prepared prepared(doc);
  Data *copy = NewRecord();
  QSBool accepted = 0;
  const QSErrorCode err = QSTry([&] {
    std::memcpy(copy, prepared.d, sizeof *copy);
    // The dialog edits permissions, which is still 0 in a record made for an unprotected document;
    // the stored value supplies the starting choice.
    copy->permissions = prepared.d->permissionValue;
    if (copy->form != QVStdFormRevision2 && IsPadding(reinterpret_cast<unsigned char *>(copy->userPassword)))
      copy->userPasswordSet = 0;
    // The dialog shows whether passwords are set, never what they are:
    // unchanged ones come back from the prepared record.
    QSMemSecureClear(copy->userPassword, sizeof copy->userPassword);
    QSMemSecureClear(copy->ownerPassword, sizeof copy->ownerPassword);
    copy->userPasswordChanged = copy->ownerPasswordChanged = 0;
    accepted = QVSecurityDoSettingsDialog(doc, copy);
    if (!accepted) return;
    // Every right granted and no password set amounts to no security, so the handler is removed
    // and no record is returned. The mask ignores the two low bits: 0xFFFC and 0xFFFF both
    // qualify, 0xFFD4 does not.
    if ((copy->permissions & 0xFFFC) == 0xFFFC && !copy->userPasswordSet && !copy->ownerPasswordSet) {
      FreeRecord(copy);
      copy = nullptr;
      if (filter) *filter = PDNoCryptHandler;
      return;
    }
    QVStdSecuritySetData(doc, copy);
    if (securityData) *securityData = copy;
    // The record now belongs to the caller; clearing the pointer keeps the release below from
    // freeing it. After a cancel or an error the pointer is still set and the record is wiped
    // there.
    copy = nullptr;
  });
  FreeRecord(copy);
  QSRaiseIfError(err);
  return accepted;
}

// The caller receives a newly allocated 5-byte key, or null and length 0 when the new data is not
// this handler's. For settings just changed, QVStdSecurityFillEncryptDict has to run first, as it
// computes the key.
void QSCALL QVStdSecurityGetKey(PDDoc doc, unsigned char **key, QSInt32 *length) {
  *key = nullptr;
  *length = 0;
  Data *d = Ours(PDDocGetNewSecurityData(doc));
  if (!d) return;
  *key = static_cast<unsigned char *>(QSMemAllocChecked(5));
  std::memcpy(*key, d->documentKey, 5);
  *length = 5;
}

void QSCALL QVStdSecurityFillEncryptDict(PDDoc doc, LymObj dict) {
  Data *d = Ours(PDDocGetNewSecurityData(doc));
  if (!d) return;
  LymDoc lym = PDDocGetLymDoc(doc);
  // Converting needs both passwords: the older form's owner check does not
  // give the user password, and a revision 2 entry made without it would
  // open with the empty one.
  if (d->form != QVStdFormRevision2 && (d->permissions & PDPermSecure) && PasswordsKnown(d)) {
    d->form = QVStdFormRevision2;
    ComputeOwnerEntries(d);
    // Revision 2 stores its values under O, U and P, so the older names would be left behind as
    // stale entries.
    for (const char *key : {"Owner", "User", "Perms"}) LymDictRemoveKey(dict, QSAtomFromString(key));
  }
  if (d->form != QVStdFormRevision2) {
    // The integer form is written as a Perms block of the same value, which
    // reads back; an R 0 would not.
    if (d->form == QVStdFormIntegerPerms) {
      EncodePerms(d);
      d->form = QVStdFormPermsBlock;
    }
    SetEntryIfChanged(dict, "R", LymIntegerNew(lym, 0, (QSInt32)d->form));
    SetEntryIfChanged(dict, "Owner", Bytes(lym, d->ownerKeyString, 32));
    SetEntryIfChanged(dict, "User", Bytes(lym, d->userKey, 32));
    SetEntryIfChanged(dict, "Perms", Bytes(lym, d->perms, 8));
    return;
  }
  // The key comes first because the user entry is the padding encrypted under it. On reading,
  // OpensWith reverses this to recognise the right key.
  ComputeKeyR2(d, doc);
  unsigned char pad[32];
  Padding(pad);
  LymEncryptData(pad, 32, d->userKey, d->documentKey, 5);
  SetEntryIfChanged(dict, "R", LymIntegerNew(lym, 0, 2));
  SetEntryIfChanged(dict, "O", Bytes(lym, d->ownerKeyString, 32));
  SetEntryIfChanged(dict, "U", Bytes(lym, d->userKey, 32));
  SetEntryIfChanged(dict, "P", LymIntegerNew(lym, 0, (QSInt32)d->permissionValue));
}

// Packs the password flags into the two low bits of the permission value: 0xFFD4 with only a user
// password set gives 0xFFD5. Without a record of this handler the answer is 0xFFFC, all rights and
// no passwords.
void QSCALL QVStdSecurityGetInfo(PDDoc doc, PDPerms *bits) {
  if (!bits) return;
  Data *d = Ours(PDDocGetNewSecurityData(doc));
  if (!d) {
    *bits = 0xFFFC;
    return;
  }
  *bits = (PDPerms)(d->permissionValue | (d->userPasswordSet ? 1u : 0u) | (d->ownerPasswordSet ? 2u : 0u));
}

QSBool QSCALL QVStdSecurityGetAuthData(PDDoc doc, PDPerms wanted, void **authData) {
  if (!authData) return 0;
  *authData = nullptr;
  // Zero-filled: the prompt starts empty.
  auto *password = static_cast<char *>(QSMemCallocChecked(1, kPasswordRoom));
  const QSBool given = QVSecurityGetPassword(doc, wanted == kWantOwner ? 2 : 1, password, kPasswordRoom);
  // A cancelled prompt may have left typed characters behind, so the buffer is wiped before it is
  // freed; authData stays null.
  if (!given) {
    QSMemSecureClear(password, kPasswordRoom);
    QSMemFree(password);
    return 0;
  }
  *authData = password;
  return 1;
}

void QSCALL QVStdSecurityFreeData(PDDoc, void *data) { FreeRecord(static_cast<Data *>(data)); }

// Expects the buffer from QVStdSecurityGetAuthData: the full 256 bytes are wiped, whatever the
// length of the password.
void QSCALL QVStdSecurityFreeAuthData(PDDoc, void *authData) {
  if (!authData) return;
  QSMemSecureClear(authData, kPasswordRoom);
  QSMemFree(authData);
}
