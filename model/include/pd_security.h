// Encryption handlers and document security: the handler record, the
// registry, the rights a document's handler grants, the handler and
// security data of the next save, and the built-in standard handler.
//
// Security data belong to their handler; the model frees them with the
// handler's free procedure (or its memory free when the record has none).
// Passwords and keys are never logged or shown; buffers that held them are
// zero-filled before they are freed.
#ifndef PD_SECURITY_H
#define PD_SECURITY_H

#include "lym_obj.h"
#include "pd_doc.h"
#include "qs_error.h"

#define PDNoCryptHandler ((QSAtom)0xFFFF)

typedef PDPerms(QSCALL *PDCryptAuthorizeProc)(PDDoc doc, void *authData, PDPerms wanted);
typedef QSBool(QSCALL *PDCryptGetAuthDataProc)(PDDoc doc, PDPerms wanted, void **authData);
typedef void *(QSCALL *PDCryptNewSecurityDataProc)(PDDoc doc, LymObj encryptDict);
typedef void(QSCALL *PDCryptSetSecurityDataProc)(PDDoc doc, void *securityData);
typedef QSBool(QSCALL *PDCryptNewSecurityDataFromUserProc)(PDDoc doc, QSAtom *filter, void **securityData);
// The key buffer is new and owned by the caller.
typedef void(QSCALL *PDCryptGetCryptKeyProc)(PDDoc doc, unsigned char **key, QSInt32 *length);
typedef void(QSCALL *PDCryptFillEncryptDictProc)(PDDoc doc, LymObj encryptDict);
typedef void(QSCALL *PDCryptGetSecurityInfoProc)(PDDoc doc, PDPerms *rights);
typedef void(QSCALL *PDCryptFreeSecurityDataProc)(PDDoc doc, void *securityData);
typedef void(QSCALL *PDCryptFreeAuthDataProc)(PDDoc doc, void *authData);

// Owned by the registrant, never copied. size is the record's byte size
// (40 to 0xffff); procedures the size does not cover are not used.
typedef struct PDCryptHandlerProcs {
  QSUns32 size;
  PDCryptAuthorizeProc authorize;
  void *reserved;
  PDCryptGetAuthDataProc getAuthData;
  PDCryptNewSecurityDataProc newSecurityData;
  PDCryptSetSecurityDataProc setSecurityData;
  PDCryptNewSecurityDataFromUserProc newSecurityDataFromUser;
  PDCryptGetCryptKeyProc getCryptKey;
  PDCryptFillEncryptDictProc fillEncryptDict;
  PDCryptGetSecurityInfoProc getSecurityInfo;
  PDCryptFreeSecurityDataProc freeSecurityData;
  PDCryptFreeAuthDataProc freeAuthData;
} PDCryptHandlerProcs;

typedef struct PDCryptHandlerRec *PDCryptHandler;
typedef QSBool(QSCALL *PDCryptHandlerEnumProc)(QSAtom filter, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// Registrations live until the model shuts down. A record size outside 40
// to 0xffff raises QSErrBadParm; a filter name or user-visible name already
// registered raises PDErrHandlerExists.
PDCryptHandler QSCALL PDRegisterCryptHandler(PDCryptHandlerProcs *procs, const char *filter, const char *uiName);
PDCryptHandler QSCALL PDRegisterCryptHandlerEx(PDCryptHandlerProcs *procs, const char *filter, const char *uiName,
                                               void *clientValue);
// In registration order, until proc answers false.
void PDEnumCryptHandlers(PDCryptHandlerEnumProc proc, void *clientData);
// "" when nothing is registered under the filter.
const char *PDCryptHandlerGetUIName(QSAtom filter);

// Asks the opening handler for rights; adds them to the document's and
// answers the document's rights. PDErrNoHandler without an opening handler.
PDPerms QSCALL PDDocAuthorize(PDDoc doc, PDPerms wanted, void *authData);
QSBool PDDocGetAuthData(PDDoc doc, PDPerms wanted, void **authData);
void PDDocFreeAuthData(PDDoc doc, void *authData);
void *QSCALL PDDocGetCryptHandlerClientData(PDDoc doc);
void *QSCALL PDDocGetSecurityData(PDDoc doc);
void *QSCALL PDDocGetNewSecurityData(PDDoc doc);
// Fresh data of the new handler, not stored; null when it makes none.
void *QSCALL PDDocNewSecurityData(PDDoc doc);
// These need the right 0x0002 (else PDErrNoPermission).
void QSCALL PDDocSetNewSecurityData(PDDoc doc, void *securityData);
// PDNoCryptHandler: the next save writes without encryption.
void QSCALL PDDocSetNewCryptHandler(PDDoc doc, QSAtom filter);
QSAtom QSCALL PDDocGetNewCryptHandler(PDDoc doc);
void QSCALL PDDocGetNewSecurityInfo(PDDoc doc, PDPerms *rights);
QSBool PDDocNewSecurityDataFromUser(PDDoc doc);
void PDDocResetNewSecurity(PDDoc doc);

// Save side. Prepare sets up the encryption dictionary of the next save
// (none when the new handler is none) and answers the key the writer
// encrypts with in *key (new, owned by the caller; null and 0 without
// encryption). After a successful save, Adopt frees that key (zero-filled)
// and, unless the save was a copy, makes the new handler and data the
// document's own.
void PDDocPrepareSaveSecurity(PDDoc doc, unsigned char **key, QSInt32 *length);
void PDDocAdoptSaveSecurity(PDDoc doc, QSBool copy, unsigned char *key, QSInt32 length);

// The built-in standard handler: authorize, new security data and get
// crypt key. The record is made zero-filled with the size 48.
PDCryptHandlerProcs *LymStdSecurityCreateHandler(void);
void *QSCALL LymStdSecurityNewData(PDDoc doc, LymObj encryptDict);
PDPerms QSCALL LymStdSecurityAuthorize(PDDoc doc, void *authData, PDPerms wanted);
void QSCALL LymStdSecurityGetKey(PDDoc doc, unsigned char **key, QSInt32 *length);

#ifdef __cplusplus
}
#endif

#endif
