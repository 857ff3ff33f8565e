// Encrypted documents: the document key, per-object keys, and RC4 over
// buffers and streams through the cipher kit.
#include "lym_security.h"

#include <cstring>

#include "lym_cipher.h"
#include "lym_write.h"
#include "obj_priv.h"
#include "qs_format.h"
#include "qs_md5.h"
#include "qs_mem.h"
#include "qs_text.h"

namespace {

// The kit's two objects for one RC4 run, keyed and initialised; both are
// destroyed (and so wiped) with the holder.
class Rc4Run {
 public:
  // A raise from a constructor skips the destructor, so the algorithm object is destroyed by hand
  // on the failure path. A negative key length is passed to the kit as 0.
  Rc4Run(const unsigned char *key, QSInt32 keyLength) {
    if (CryptAlgCreate(&alg_) != CryptOK) QSRaiseNoReturn(QSErrNoMemory);
    QSInt32 status = CryptKeyCreate(&key_);
    if (status == CryptOK) {
      CryptItem item{const_cast<unsigned char *>(key), (QSUns32)(keyLength < 0 ? 0 : keyLength)};
      status = CryptKeySetInfo(key_, CryptKeyInfoItem, &item);
    }
    // Each step runs only when the one before it succeeded, so one test at the end covers them
    // all.
    if (status == CryptOK) status = CryptAlgSetInfo(alg_, CryptAlgInfoRC4, nullptr);
    if (status == CryptOK) status = CryptEncryptInit(alg_, key_, CryptProgramChooser, nullptr);
    // The key object is needed only to initialise.
    CryptKeyDestroy(&key_);
    if (status != CryptOK) {
      CryptAlgDestroy(&alg_);
      QSRaiseNoReturn(LymErrCipher);
    }
  }
  // Ends the run with no room for output and without looking at the status, since an error here
  // has nowhere to go.
  ~Rc4Run() {
    if (alg_) {
      QSUns32 n = 0;
      CryptEncryptFinal(alg_, nullptr, &n, 0, nullptr, nullptr);
      CryptAlgDestroy(&alg_);
    }
    CryptKeyDestroy(&key_);
  }
  // A copy would destroy the same two kit objects a second time.
  Rc4Run(const Rc4Run &) = delete;
  Rc4Run &operator=(const Rc4Run &) = delete;

  // The keystream goes on from one call to the next, so the pieces of a run must come in order.
  // RC4 keeps the length, hence the same figure for room and input; CryptFill and CryptPut pass
  // one buffer as both.
  void Update(const unsigned char *in, unsigned char *out, QSInt32 length) {
    if (length <= 0) return;
    QSUns32 n = 0;
    if (CryptEncryptUpdate(alg_, out, &n, (QSUns32)length, in, (QSUns32)length, nullptr, nullptr) != CryptOK)
      QSRaiseNoReturn(LymErrCipher);
  }

 private:
  CryptAlgorithm *alg_ = nullptr;
  CryptKeyObject *key_ = nullptr;
};

// Starts a fresh keystream on each call, so data cut into pieces needs one Rc4Run instead. With
// nothing to do, out stays untouched.
void Rc4(const unsigned char *in, QSInt32 length, unsigned char *out, const unsigned char *key, QSInt32 keyLength) {
  if (length <= 0) return;
  Rc4Run run(key, keyLength);
  run.Update(in, out, length);
}

QSInt32 IndirectNumber(LymObj obj) {
  if (!(obj.head & LymObjIndirectFlag)) return -1;
  return (QSInt32)(obj.id & LymObjNumberMask);
}

// Object number and generation of the indirect object holding obj; -1 when
// none does.
QSInt32 Holder(LymDoc doc, LymObj obj, QSUns16 *gen) {
  *gen = 0;
  QSUns32 id = obj.id;
  if (obj.head & LymObjIndirectFlag) {
    *gen = LymObjHeadGen(obj.head);
    return (QSInt32)(id & LymObjNumberMask);
  }
  // A direct scalar has no table entry, so there is no container to climb from.
  if (LymObjIsDirectScalar(obj)) return -1;
  // Climbs from container to container until an indirect object is met. The step limit ends the
  // walk even if the containers form a loop.
  for (QSInt32 steps = 0; steps <= LymMaxNesting && id; ++steps) {
    // The top byte of an id is the document's slot: 0x03000007 belongs to slot 3, and in any other
    // document the answer is -1.
    if ((id >> 24) != (QSUns32)doc->slot) return -1;
    QSInt32 n = (QSInt32)(id & LymObjNumberMask);
    if (id & LymObjIdIndirect) {
      if (n >= doc->indirect.count) return -1;
      *gen = LymDocGetEntry(doc, n, 1)->gen;
      return n;
    }
    if (n >= doc->direct.count) return -1;
    id = LymDocGetEntry(doc, n, 0)->container;
  }
  return -1;
}

// MD5 of the document key and 3 + 2 bytes of number and generation.
QSInt32 DeriveKey(const unsigned char *docKey, QSInt32 docKeyLength, QSInt32 method, QSInt32 number, QSUns16 gen,
                  unsigned char *key, QSInt32 room) {
  // Length 0 tells the caller that no cipher applies.
  if (docKeyLength <= 0) return 0;
  // With a method above 0, a 5 byte document key gives 10 bytes of object key, unless LymObjKeyMax
  // is lower.
  QSInt32 length = method > 0 ? docKeyLength + 5 : docKeyLength;
  if (length > LymObjKeyMax) length = LymObjKeyMax;
  if (length > room) QSRaiseNoReturn(LymErrCipher);
  // Here the document key serves all objects alike; number and generation play no part.
  if (method <= 0) {
    std::memcpy(key, docKey, (size_t)length);
    return length;
  }
  // StoreKey caps document keys at LymDocKeyMax, which is why this block has room for the key and
  // the five bytes after it.
  unsigned char material[LymDocKeyMax + 5];
  std::memcpy(material, docKey, (size_t)docKeyLength);
  unsigned char *p = material + docKeyLength;
  // Low byte first: number 0x012345 gives 45 23 01, and generation 2 gives 02 00.
  p[0] = (unsigned char)number;
  p[1] = (unsigned char)(number >> 8);
  p[2] = (unsigned char)(number >> 16);
  p[3] = (unsigned char)gen;
  p[4] = (unsigned char)(gen >> 8);
  unsigned char digest[QS_MD5_DIGEST_SIZE];
  QSMD5Context md5;
  QSMD5Init(&md5);
  QSMD5Update(&md5, material, (QSUns32)(docKeyLength + 5));
  QSMD5Final(digest, &md5);
  std::memcpy(key, digest, (size_t)length);
  // Both blocks hold key material, so they are wiped before the stack space is used again.
  QSMemSecureClear(material, sizeof material);
  QSMemSecureClear(digest, sizeof digest);
  return length;
}

// The number test keeps the -1 that IndirectNumber gives for a direct object from matching. The
// document test keeps out an object of the same number that lives in another document.
bool IsEncryptDict(LymDoc doc, QSInt32 number) {
  return number >= 0 && IndirectNumber(doc->encrypt) == number && LymDocFromId(doc->encrypt.id) == doc;
}

// Wipes the whole room first, so that a shorter key leaves no tail of the old one; key must
// therefore not point into dst. A null or empty key just clears the stored one.
void StoreKey(unsigned char *dst, QSInt32 *dstLength, const unsigned char *key, QSInt32 length) {
  QSMemSecureClear(dst, LymDocKeyMax);
  if (!key || length <= 0) {
    *dstLength = 0;
    return;
  }
  if (length > LymDocKeyMax) length = LymDocKeyMax;
  std::memcpy(dst, key, (size_t)length);
  *dstLength = length;
}

// Decrypting read stream and encrypting write stream.
constexpr QSInt32 kCryptBuffer = 4096;
// Second try for the buffer when the full size can't be had.
constexpr QSInt32 kCryptBufferSmall = 512;

// The head is handed to QSStreamInitPriv, and the procs cast the stream's priv back to this
// record, so h has to stay first. The record owns run and buf until CryptClose.
struct CryptPriv {
  QSStreamPrivHead h;
  QSInt32 remaining;  // read stream: bytes of below still to read
  Rc4Run *run;
  unsigned char *buf;
  QSInt32 bufSize;
};

// Returns the first byte itself and leaves the rest in the buffer: 512 bytes read give buf[0] as
// the result and 511 in avail.
QSInt32 QSCALL CryptFill(QSStream s) {
  auto *p = static_cast<CryptPriv *>(s->priv);
  s->avail = 0;
  if (p->remaining <= 0 || s->error) {
    s->eof = 1;
    return -1;
  }
  // Asks for no more than the range still holds, so bytes of below that follow the encrypted data
  // are not consumed.
  QSInt32 want = p->remaining < p->bufSize ? p->remaining : p->bufSize;
  QSInt32 got = QSStreamRead(p->buf, 1, want, p->h.below);
  if (got <= 0) {
    p->remaining = 0;
    s->eof = 1;
    return -1;
  }
  p->run->Update(p->buf, p->buf, got);
  p->remaining -= got;
  s->base = p->buf;
  s->cur = p->buf + 1;
  s->avail = (QSInt16)(got - 1);
  return p->buf[0];
}

// Encrypts and writes out what the buffer holds, then starts it again with c as its first byte.
// That byte is why avail becomes bufSize - 1, while OpenCryptStream starts with the full size.
QSInt32 QSCALL CryptPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<CryptPriv *>(s->priv);
  QSInt32 n = (QSInt32)(s->cur - s->base);
  if (n > 0) {
    p->run->Update(p->buf, p->buf, n);
    if (QSStreamWrite(p->buf, 1, n, p->h.below) != n) QSRaiseNoReturn(QSErrShortWrite);
  }
  s->cur = s->base = p->buf;
  s->avail = (QSInt16)(p->bufSize - 1);
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}

void QSCALL CryptClose(QSStream s) {
  auto *p = static_cast<CryptPriv *>(s->priv);
  delete p->run;
  p->run = nullptr;
  // The buffer can still hold plain data, so it is wiped before it goes back to the heap.
  QSMemSecureClear(p->buf, (QSUns32)p->bufSize);
  QSMemFree(p->buf);
  QSStreamCloseUnderlying(s);
}

// Neither table has seek or tell, as the keystream only runs forward.
const QSStreamProcs kCryptReadProcs = {nullptr, CryptFill, nullptr, CryptClose, nullptr, nullptr};
const QSStreamProcs kCryptWriteProcs = {CryptPut, nullptr, nullptr, CryptClose, nullptr, nullptr};

QSStream OpenCryptStream(QSStream below, QSInt32 size, const unsigned char *key, QSInt32 keyLength, bool write) {
  auto *p = static_cast<CryptPriv *>(QSMemCallocChecked(1, sizeof(CryptPriv)));
  // An empty read range arrives as size 0 and still gets a block of one byte.
  if (size < 1) size = 1;
  p->buf = static_cast<unsigned char *>(QSMemAlloc((QSUns32)size));
  if (!p->buf && size > kCryptBufferSmall) {
    size = kCryptBufferSmall;
    p->buf = static_cast<unsigned char *>(QSMemAlloc((QSUns32)size));
  }
  if (!p->buf) {
    QSMemFree(p);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  p->bufSize = size;
  // Keying the cipher can raise, and no stream owns the buffer and the record yet, so both are
  // freed here.
  QSErrorCode err = QSTry([&] { p->run = new Rc4Run(key, keyLength); });
  if (err) {
    QSMemFree(p->buf);
    QSMemFree(p);
    QSRaiseNoReturn(err);
  }
  QSStream s = QSStreamInitPriv(&p->h, write ? &kCryptWriteProcs : &kCryptReadProcs, below);
  // A writer starts with the whole buffer free. A reader needs nothing here, because CryptFill
  // sets its pointers.
  if (write) {
    s->base = s->cur = p->buf;
    s->avail = (QSInt16)size;
  }
  return s;
}

}  // namespace

// Changes the key alone and leaves loaded data as it is; LymDocSetCryptKey is the call that drops
// the data too.
extern "C" void LymDocReplaceCryptKey(LymDoc doc, QSInt32 method, const unsigned char *key, QSInt32 length) {
  doc->cryptMethod = method;
  StoreKey(doc->cryptKey, &doc->cryptKeyLength, key, length);
}

// The data goes before the key changes, so that objects loaded under the old key aren't mixed with
// ones read under the new.
extern "C" void LymDocSetCryptKey(LymDoc doc, QSInt32 method, const unsigned char *key, QSInt32 length) {
  LymDocDropAllData(doc);
  LymDocReplaceCryptKey(doc, method, key, length);
}

// Kept beside the current key, because during a write the old file is still read with the old one.
// LymCryptKeyFor picks between them.
extern "C" void LymDocSetNewCryptKey(LymDoc doc, const unsigned char *key, QSInt32 length) {
  StoreKey(doc->newCryptKey, &doc->newCryptKeyLength, key, length);
}

extern "C" QSBool LymDocIsEncrypted(LymDoc doc) { return doc->cryptKeyLength > 0; }

// Makes the key for scratch data at pos. Position and scratch file count both go into the digest,
// so that two places, or the same place in another scratch file, don't share a keystream. Without
// a document key the result is 0.
QSInt32 LymScratchKeyFor(LymDoc doc, QSInt32 pos, unsigned char *key, QSInt32 room) {
  if (doc->cryptKeyLength <= 0) return 0;
  QSInt32 length = doc->cryptKeyLength + 5;
  if (length > LymObjKeyMax) length = LymObjKeyMax;
  if (length > room) QSRaiseNoReturn(LymErrCipher);
  unsigned char material[LymDocKeyMax + 9];
  std::memcpy(material, doc->cryptKey, (size_t)doc->cryptKeyLength);
  unsigned char *p = material + doc->cryptKeyLength;
  QSUns32 where = (QSUns32)pos, file = doc->scratchFileCount;
  // Four bytes each, low byte first: position 0x1234 gives 34 12 00 00.
  for (int i = 0; i < 4; ++i) {
    p[i] = (unsigned char)(where >> (8 * i));
    p[4 + i] = (unsigned char)(file >> (8 * i));
  }
  p[8] = 0xA5;  // never a file object's key material, which has 5 bytes here
  unsigned char digest[QS_MD5_DIGEST_SIZE];
  QSMD5Context md5;
  QSMD5Init(&md5);
  QSMD5Update(&md5, material, (QSUns32)(doc->cryptKeyLength + 9));
  QSMD5Final(digest, &md5);
  std::memcpy(key, digest, (size_t)length);
  QSMemSecureClear(material, sizeof material);
  QSMemSecureClear(digest, sizeof digest);
  return length;
}

QSInt32 LymCryptKeyFor(LymDoc doc, QSInt32 number, QSUns16 gen, QSStream stream, unsigned char *key, QSInt32 room) {
  // Object text paged out to the scratch file stays as it is in memory.
  if (stream && (stream == doc->scratchRead || stream == doc->scratchWrite)) return 0;
  // Direct data without a holder and the encryption dictionary itself get no key.
  if (number < 0 || IsEncryptDict(doc, number)) return 0;
  // While an encrypted file is being written, what comes from the read stream still needs the old
  // key; other streams, and a null one, take the new key, with method 1.
  bool useNew = doc->cryptWriting && stream != doc->readStream;
  if (useNew) return DeriveKey(doc->newCryptKey, doc->newCryptKeyLength, 1, number, gen, key, room);
  return DeriveKey(doc->cryptKey, doc->cryptKeyLength, doc->cryptMethod, number, gen, key, room);
}

extern "C" QSInt32 LymObjGetCryptKey(LymDoc doc, LymObj obj, QSStream stream, unsigned char *key, QSInt32 room,
                                     QSBool renumber) {
  if (!doc) return 0;
  QSUns16 gen = 0;
  QSInt32 number = Holder(doc, obj, &gen);
  if (number < 0) return 0;
  // The key must fit the number the object gets in the output: with table[12] == 5, object 12 is
  // keyed as number 5, generation 0. An object the table doesn't cover counts as number 0.
  if (renumber) {
    QSInt32 count = 0;
    const QSInt32 *table = LymDocGetRenumberTable(doc, &count);
    if (table) {
      number = number < count && table[number] > 0 ? table[number] : 0;
      gen = 0;
    }
  }
  return LymCryptKeyFor(doc, number, gen, stream, key, room);
}

// RC4 is its own inverse, so this and LymDecryptData do the same work. Both cap the key at
// LymDocKeyMax.
extern "C" void QSCALL LymEncryptData(const unsigned char *in, QSInt32 length, unsigned char *out,
                                      const unsigned char *key, QSInt32 keyLength) {
  Rc4(in, length, out, key, keyLength < LymDocKeyMax ? keyLength : LymDocKeyMax);
}

extern "C" void QSCALL LymDecryptData(const unsigned char *in, QSInt32 length, unsigned char *out,
                                      const unsigned char *key, QSInt32 keyLength) {
  Rc4(in, length, out, key, keyLength < LymDocKeyMax ? keyLength : LymDocKeyMax);
}

// Takes the key length as given, without the cap of the two calls above.
extern "C" void LymCryptBytes(const unsigned char *in, QSInt32 length, unsigned char *out, const unsigned char *key,
                              QSInt32 keyLength) {
  Rc4(in, length, out, key, keyLength);
}

// With length 10000 the fills ask for 4096, 4096 and 1808 bytes; a shorter range gets a buffer of
// just its own size.
extern "C" QSStream LymCryptStreamOpenRead(QSStream below, QSInt32 length, const unsigned char *key,
                                           QSInt32 keyLength) {
  if (length < 0) length = 0;
  QSStream s = OpenCryptStream(below, length < kCryptBuffer ? length : kCryptBuffer, key, keyLength, false);
  static_cast<CryptPriv *>(s->priv)->remaining = length;
  return s;
}

extern "C" QSStream LymCryptStreamOpenWrite(QSStream below, const unsigned char *key, QSInt32 keyLength) {
  return OpenCryptStream(below, kCryptBuffer, key, keyLength, true);
}
