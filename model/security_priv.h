// Document security inside the model: the registry's life and the steps
// that opening and tearing down a document take.
#ifndef SECURITY_PRIV_H
#define SECURITY_PRIV_H

#include "pd_doc.h"

// Made at start-up with the built-in standard registration; destroyed at
// shutdown after the documents are closed.
void PDCryptRegistryInit(void);
void PDCryptRegistryDestroy(void);
// The open's security step: nothing for a document without an encryption
// dictionary; else the handler, its data, the rights and the object key.
// Raises PDErrNotAuthorized when the open right is not obtained.
void PDDocOpenSecurity(PDDoc doc, PDAuthProc plain, PDAuthProcEx ex, void *clientData);
// Frees both security data; never raises.
void PDDocReleaseSecurity(PDDoc doc);

#endif
