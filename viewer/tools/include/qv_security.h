// The viewer's "Standard" security handler, the permission requests with
// their password prompts, and the Security command of the save dialog.
//
// Passwords and keys never leave these records in clear for display: the
// settings dialog gets the set flags, never the passwords; every record and
// buffer that held a password or a key is zero-filled before it is freed.
#ifndef QV_SECURITY_H
#define QV_SECURITY_H

#include "lym_obj.h"
#include "pd_doc.h"
#include "pd_security.h"
#include "qv_types.h"

struct QVAppBuiltInProcs;

// The handler's security data; its layout is fixed, the shell's settings
// dialog works on it. The dialog stores a changed password (zero-terminated,
// at most 255 bytes) with its set flag and sets the changed flag, and sets
// or clears the permission bits 4, 8, 16 and 32.
typedef struct QVStdSecurityData {
  QSUns32 size;  // QVStdSecurityDataTag
  QSInt16 userPasswordChanged;
  QSInt16 userPasswordSet;
  char userPassword[256];  // first 32 bytes: the padded user password once known
  QSInt16 ownerPasswordChanged;
  QSInt16 ownerPasswordSet;
  char ownerPassword[256];  // first 32 bytes: the padded owner password once known
  QSUns32 permissions;      // granted and shown; bit 0x8000 clear
  QSUns32 form;             // QVStdForm*
  unsigned char documentKey[5];
  unsigned char ownerKey[5];
  unsigned char userKey[32];         // U, or User
  unsigned char ownerKeyString[32];  // O, or Owner
  unsigned char alignment[2];
  QSUns32 integerPerms;     // older form 0: Perms as read
  unsigned char perms[8];   // older form: the Perms block
  QSUns32 permissionValue;  // P as stored
} QVStdSecurityData;

#define QVStdSecurityDataTag 528u
#define QVStdFormIntegerPerms 0u
#define QVStdFormPermsBlock 1u
#define QVStdFormRevision2 2u

#ifdef __cplusplus
extern "C" {
#endif

// Registers the handler under "Standard" (once per model start).
void QVSecurityRegisterStdHandler(void);
// Fills the record's security entries: the handler's registration, the
// open documents' password prompt and slot 249 of the "QuilView" table
// (after what the record held).
void QVSecurityFillBuiltIns(struct QVAppBuiltInProcs *procs);

// The handler's procedures.
void *QSCALL QVStdSecurityNewData(PDDoc doc, LymObj encryptDict);
PDPerms QSCALL QVStdSecurityAuthorize(PDDoc doc, void *password, PDPerms wanted);
void QSCALL QVStdSecuritySetData(PDDoc doc, void *securityData);
QSBool QSCALL QVStdSecurityNewDataFromUser(PDDoc doc, QSAtom *filter, void **securityData);
void QSCALL QVStdSecurityGetKey(PDDoc doc, unsigned char **key, QSInt32 *length);
void QSCALL QVStdSecurityFillEncryptDict(PDDoc doc, LymObj encryptDict);
void QSCALL QVStdSecurityGetInfo(PDDoc doc, PDPerms *bits);
// The password prompt as authorization data: a new zero-filled buffer the
// shell writes the password into; false when cancelled or without dialog.
QSBool QSCALL QVStdSecurityGetAuthData(PDDoc doc, PDPerms wanted, void **authData);
// Zero-fill and free security data and authorization data of the handler.
void QSCALL QVStdSecurityFreeData(PDDoc doc, void *securityData);
void QSCALL QVStdSecurityFreeAuthData(PDDoc doc, void *authData);

// The permission bits the document has after asking for any of wanted:
// the empty password first, then up to three password prompts.
PDPerms QVSecurityRequestPermission(PDDoc doc, PDPerms wanted);
// "QuilView" slot 249: whether the open right is granted.
QSBool QSCALL QVSecurityRequestOpenPermission(PDDoc doc);
// The Security button of the save dialog; errors become alerts.
void QVDocChangeSecurity(QVDoc doc);
// The method for documents without one ("Standard" at first).
QSAtom QVSecurityGetDefaultMethod(void);
void QVSecuritySetDefaultMethod(QSAtom filter);

#ifdef __cplusplus
}
#endif

#endif
