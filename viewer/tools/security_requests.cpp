// Permission requests with their password prompts, the Security command
// of the save dialog, and the registration of the "Standard" handler.
#include <cstring>

#include "doc_priv.h"
#include "pd_security.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_alert.h"
#include "qv_platform.h"
#include "qv_security.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_viewer_slots.h"

namespace {

constexpr QSInt32 kStrWrongPassword = QV_STR_WRONG_PASSWORD;
constexpr QSInt32 kStrHandlerName = QV_STR_SECURITY_HANDLER_NAME;
// How many times a password is asked for in one permission request.
constexpr QSInt32 kTries = 3;
constexpr QSInt32 kErrorContext = QV_ERR_CONTEXT_NONE;

// The method applied when the Security command meets a document without a new handler. It changes
// when the user picks a real method in the chooser, or through QVSecuritySetDefaultMethod.
QSAtom gDefaultMethod = QSAtom_Standard;
// Kept in static storage because its address is handed to PDRegisterCryptHandler.
PDCryptHandlerProcs gProcs;

void (*gOtherRegisterSecurity)(void);
void (*gOtherTableEntries)(void);

// Enumeration callback; found must point to a bool. Other filters leave the flag untouched, so the
// caller has to start it at false.
QSBool QSCALL FindStandard(QSAtom filter, void *found) {
  if (filter != QSAtom_Standard) return 1;
  *static_cast<bool *>(found) = true;
  return 0;
}

// The predecessor goes first. If it has registered a Standard handler, the check in
// QVSecurityRegisterStdHandler leaves that one in place.
void RegisterSecurity() {
  if (gOtherRegisterSecurity) gOtherRegisterSecurity();
  QVSecurityRegisterStdHandler();
}

void ServeTable() {
  if (gOtherTableEntries) gOtherTableEntries();
  QVViewerTableSetEntry(QVSecurityRequestOpenPermissionSEL, (void *)QVSecurityRequestOpenPermission);
}

// One shared bit is enough: perms 0x0C grants wanted 0x06 because both contain 0x04. A wanted
// value of 0 is never granted.
bool Granted(PDPerms perms, PDPerms wanted) { return (perms & wanted) != 0; }

}  // namespace

void QVSecurityRegisterStdHandler(void) {
  bool registered = false;
  PDEnumCryptHandlers(FindStandard, &registered);
  if (registered) return;
  gProcs = PDCryptHandlerProcs{};
  gProcs.size = sizeof gProcs;
  gProcs.authorize = QVStdSecurityAuthorize;
  gProcs.getAuthData = QVStdSecurityGetAuthData;
  gProcs.newSecurityData = QVStdSecurityNewData;
  gProcs.setSecurityData = QVStdSecuritySetData;
  gProcs.newSecurityDataFromUser = QVStdSecurityNewDataFromUser;
  gProcs.getCryptKey = QVStdSecurityGetKey;
  gProcs.fillEncryptDict = QVStdSecurityFillEncryptDict;
  gProcs.getSecurityInfo = QVStdSecurityGetInfo;
  // Security data and passwords are zero-filled before they are freed.
  gProcs.freeSecurityData = QVStdSecurityFreeData;
  gProcs.freeAuthData = QVStdSecurityFreeAuthData;
  char name[100] = "";
  QVSysLoadString(kStrHandlerName, name, sizeof name);
  // If the string did not load, name is still empty and the atom's own text serves as the display
  // name.
  PDRegisterCryptHandler(&gProcs, QSAtomGetString(QSAtom_Standard), name[0] ? name : QSAtomGetString(QSAtom_Standard));
}

void QVSecurityFillBuiltIns(QVAppBuiltInProcs *procs) {
  if (!procs) return;
  if (procs->registerSecurityHandler != RegisterSecurity) gOtherRegisterSecurity = procs->registerSecurityHandler;
  if (procs->serveViewerTable != ServeTable) gOtherTableEntries = procs->serveViewerTable;
  procs->registerSecurityHandler = RegisterSecurity;
  procs->serveViewerTable = ServeTable;
  procs->requestOpenPermission = QVSecurityRequestOpenPermission;
}

// Tries the rights already held, then authorization without a password, then the prompts. The
// result may lack the wanted right, so callers test it with Granted.
PDPerms QVSecurityRequestPermission(PDDoc doc, PDPerms wanted) {
  PDPerms perms = PDDocGetPermissions(doc);
  if (Granted(perms, wanted)) return perms;
  perms = PDDocAuthorize(doc, wanted, nullptr);
  if (Granted(perms, wanted)) return perms;
  for (QSInt32 i = 0; i < kTries; i++) {
    void *data = nullptr;
    if (!PDDocGetAuthData(doc, wanted, &data)) break;
    // The error is held back so that the password data is freed before it is raised again.
    const QSErrorCode err = QSTry([&] { perms = PDDocAuthorize(doc, wanted, data); });
    PDDocFreeAuthData(doc, data);
    QSRaiseIfError(err);
    if (Granted(perms, wanted)) break;
    QVAlertForStringId(kStrWrongPassword);
  }
  // Reached after success, a cancelled prompt or the last failed try. The rights are read from the
  // document again, not taken from the last answer.
  return PDDocGetPermissions(doc);
}

QSBool QSCALL QVSecurityRequestOpenPermission(PDDoc doc) {
  return Granted(QVSecurityRequestPermission(doc, PDPermOpen), PDPermOpen);
}

void QVDocChangeSecurity(QVDoc vdoc) {
  const QSErrorCode err = QSTry([&] {
    PDDoc doc = QVDocGetPDDoc(vdoc);
    if (!doc || !Granted(QVSecurityRequestPermission(doc, PDPermSecure), PDPermSecure)) return;
    if (QVSysIsCtrlKeyDown()) {
      if (!Granted(QVSecurityRequestPermission(doc, PDPermSecure), PDPermSecure)) return;
      auto choose = QV_PLAT_ENTRY(QVSecurityGetDialogProcs(), QVSecurityDialogProcs, ChooseSecurity);
      QSInt16 method = (QSInt16)PDDocGetNewCryptHandler(doc);
      // Without a chooser, or when it is cancelled, the document's new handler stays as it was.
      if (!choose || !choose(&method)) return;
      PDDocSetNewCryptHandler(doc, (QSAtom)method);
      // Choosing no security ends here: there are no settings to ask for, and the remembered
      // default method is kept.
      if ((QSAtom)method == PDNoCryptHandler) return;
      gDefaultMethod = (QSAtom)method;
    } else if (PDDocGetNewCryptHandler(doc) == PDNoCryptHandler) {
      // A handler already set for the next save is kept; the default fills in only when there is
      // none.
      PDDocSetNewCryptHandler(doc, gDefaultMethod);
    }
    // The new handler may already have been set above when the settings are turned down, hence the
    // reset.
    if (!PDDocNewSecurityDataFromUser(doc)) PDDocResetNewSecurity(doc);
  });
  if (err) QVDocReportError(vdoc, err, kErrorContext);
}

QSAtom QVSecurityGetDefaultMethod(void) { return gDefaultMethod; }
void QVSecuritySetDefaultMethod(QSAtom filter) { gDefaultMethod = filter; }
