// The cipher kit: opaque algorithm and key objects through which document
// data is encrypted and decrypted. The only algorithm is RC4 (keys of 1 to
// 256 bytes); being its own inverse, callers may use the encryption entry
// points for both directions.
//
// Use: CryptKeyCreate + CryptKeySetInfo(key, CryptKeyInfoItem, &item);
// CryptAlgCreate + CryptAlgSetInfo(alg, CryptAlgInfoRC4, NULL);
// CryptEncryptInit(alg, key, CryptProgramChooser, NULL); any number of
// CryptEncryptUpdate; CryptEncryptFinal; CryptAlgDestroy, CryptKeyDestroy.
//
// Every entry point checks its object handles and answers a status
// (CryptStatus; 0 on success) instead of raising. Each object owns its
// blocks; every block is zero-filled before it is freed. The kit keeps a
// list of live objects, so a stale handle is refused rather than read; it
// is used from one thread only.
#ifndef LYM_CIPHER_H
#define LYM_CIPHER_H

#include "qs_types.h"

enum CryptStatus {
  CryptOK = 0,
  CryptErrAlgInfoAlreadySet = 512,
  CryptErrMethod15 = 513,
  CryptErrNotInitialised = 514,  // update or final without a successful init
  CryptErrNoAlgInfo = 515,       // no algorithm information, so no handler
  CryptErrBadAlgObject = 516,
  CryptErrWrongKind = 517,  // handler of another kind, or a key getter failed
  CryptErrNoMemory = 518,
  CryptErrMethod1 = 519,
  CryptErrMethodOther = 520,
  CryptErrMethod3 = 521,
  CryptErrMethod4 = 522,
  CryptErrEndWalk = 523,
  CryptErrMethod5 = 524,
  CryptErrMethod6 = 525,
  CryptErrKeyInfoAlreadySet = 526,
  CryptErrMethod13 = 527,
  CryptErrBadKeyLength = 528,  // RC4: 0 or more than 256 bytes; also a missing key
  CryptErrNoKeyInfo = 529,
  CryptErrBadKeyObject = 530,
  CryptErrAlgInfoGetter = 531,
  CryptErrMethod7 = 533,
  CryptErrNotKeyed = 534,  // update or final after final, without a new init
  CryptErrInfoNotFound = 535,
  CryptErrOutputTooSmall = 536,
  CryptErrBadRandomObject = 539,
  CryptErrAlgInfoNoReadBack = 541,
  CryptErrKeyInfoNoReadBack = 542,
  CryptErrNoChooserEntry = 545
};

// A byte string; the form of key information the kit accepts.
typedef struct CryptItem {
  unsigned char *data;
  QSUns32 len;
} CryptItem;

typedef struct CryptInfoType CryptInfoType;
typedef struct CryptAlgorithm CryptAlgorithm;
typedef struct CryptKeyObject CryptKeyObject;

// Information getters hand out the record of one kind of information.
// Algorithm getters answer 0 on success, key getters nonzero (true).
typedef QSInt32 (*CryptAlgInfoGetter)(const CryptInfoType **type);
typedef QSInt32 (*CryptKeyInfoGetter)(const CryptInfoType **type);

// One implementation. Method statuses: 0 success, 10 output room smaller
// than the input, 11 context not keyed, 12 bad key; the kit turns them into
// CryptStatus values.
typedef struct CryptMethod {
  QSInt32 (*contextSize)(QSUns32 *size, const void *keyInfo);
  QSInt32 (*init)(void *context, const void *keyInfo);
  QSInt32 (*update)(void *context, unsigned char *out, QSUns32 *outLength, QSUns32 room, const unsigned char *in,
                    QSUns32 inLength);
  QSInt32 (*final)(void *context, unsigned char *out, QSUns32 *outLength, QSUns32 room);
  QSUns32 (*outputLength)(void *context, QSUns32 inLength);
  QSUns32 (*blockSize)(void *context);
} CryptMethod;

#define CryptDirectionDecrypt 0
#define CryptDirectionEncrypt 1

// A chooser is an array of entry pointers ending with null; the first entry
// that fits the algorithm, the direction and the key is used.
typedef struct CryptChooserEntry {
  const CryptInfoType *algInfoType;
  QSInt32 direction;
  const CryptInfoType *keyInfoType;  // none: the method gets no key information
  const CryptMethod *method;
} CryptChooserEntry;

#ifdef __cplusplus
extern "C" {
#endif

// RC4 as algorithm information (no parameter) and a CryptItem as key information.
QSInt32 CryptAlgInfoRC4(const CryptInfoType **type);
QSInt32 CryptKeyInfoItem(const CryptInfoType **type);

// The program's chooser: RC4 for encryption and for decryption, both keyed
// by a CryptItem.
extern const CryptChooserEntry *const CryptProgramChooser[];

QSInt32 CryptAlgCreate(CryptAlgorithm **algorithm);
// Destroys a valid object; the caller's pointer becomes null in every case.
QSInt32 CryptAlgDestroy(CryptAlgorithm **algorithm);
QSInt32 CryptAlgSetInfo(CryptAlgorithm *algorithm, CryptAlgInfoGetter getter, const void *parameter);
// The value stays owned by the object (RC4 records none).
QSInt32 CryptAlgGetInfo(void **value, CryptAlgorithm *algorithm, CryptAlgInfoGetter getter);

QSInt32 CryptKeyCreate(CryptKeyObject **key);
// Destroys a valid object and nulls the caller's pointer; null is accepted.
QSInt32 CryptKeyDestroy(CryptKeyObject **key);
// The item's bytes are copied into the key object.
QSInt32 CryptKeySetInfo(CryptKeyObject *key, CryptKeyInfoGetter getter, const void *info);
// For items, the value is the key object's own CryptItem (borrowed).
QSInt32 CryptKeyGetInfo(void **value, CryptKeyObject *key, CryptKeyInfoGetter getter);

// randomAlgorithm and surrender exist for algorithms that need random data
// or progress calls; RC4 uses neither and callers pass null.
QSInt32 CryptEncryptInit(CryptAlgorithm *algorithm, CryptKeyObject *key, const CryptChooserEntry *const *chooser,
                         void *surrender);
// out may be in. Leaves out untouched when room < inLength.
QSInt32 CryptEncryptUpdate(CryptAlgorithm *algorithm, unsigned char *out, QSUns32 *outLength, QSUns32 room,
                           const unsigned char *in, QSUns32 inLength, CryptAlgorithm *randomAlgorithm, void *surrender);
// Ends the run; a new init is needed before more updates.
QSInt32 CryptEncryptFinal(CryptAlgorithm *algorithm, unsigned char *out, QSUns32 *outLength, QSUns32 room,
                          CryptAlgorithm *randomAlgorithm, void *surrender);
QSInt32 CryptDecryptInit(CryptAlgorithm *algorithm, CryptKeyObject *key, const CryptChooserEntry *const *chooser,
                         void *surrender);
QSInt32 CryptDecryptUpdate(CryptAlgorithm *algorithm, unsigned char *out, QSUns32 *outLength, QSUns32 room,
                           const unsigned char *in, QSUns32 inLength, CryptAlgorithm *randomAlgorithm, void *surrender);
QSInt32 CryptDecryptFinal(CryptAlgorithm *algorithm, unsigned char *out, QSUns32 *outLength, QSUns32 room,
                          CryptAlgorithm *randomAlgorithm, void *surrender);

// Number of significant bits of a big-endian byte string; 0 when all bytes
// are zero.
QSUns32 CryptSignificantBits(const unsigned char *bytes, QSUns32 length);

#ifdef __cplusplus
}
#endif

#endif
