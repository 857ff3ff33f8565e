// Alerts and the texts of error codes.
#include "qv_alert.h"

#include <cstdio>

#include "app_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_text.h"
#include "qv_string_ids.h"
#include "qv_sys.h"

namespace {

QVDoc gAlertDoc;

constexpr QSInt32 kTextSize = 256;
constexpr QSInt32 kMessageSize = 256;  // 255 characters and the end

struct UIString {
  char text[kTextSize];
  explicit UIString(QSInt32 number) {
    text[0] = 0;
    QVSysLoadString(number, text, kTextSize);
  }
};

// The text of a code: its registered or listed string, else the installed
// error-text procedure's, else the platform's fallback; maybe empty.
void ErrorText(QSErrorCode code, char *buffer, QSInt32 size) {
  buffer[0] = 0;
  const char *known = QSGetRegisteredErrorString(code);
  if (!known) known = QSErrorCodeText(code);
  if (known) {
    QSStrLCopy(buffer, known, size);
    return;
  }
  QSGetErrorString(code, buffer, size);
  buffer[size - 1] = 0;
  if (!buffer[0]) {
    QVSysGetErrorString(code, buffer, size);
    buffer[size - 1] = 0;
  }
}

// The text of a code that is never empty: else the generic error's, else
// our own words for it.
void ErrorTextOrGeneric(QSErrorCode code, char *buffer, QSInt32 size) {
  ErrorText(code, buffer, size);
  if (!buffer[0]) ErrorText(QSErrGeneric, buffer, size);
  if (!buffer[0]) QSStrLCopy(buffer, "An error occurred.", size);
}

// Internal errors are told by number: system 1 above 7, system 2 above 1.
bool InternalErrorNumber(QSErrorCode code, QSInt32 *number) {
  QSUns32 system = QSErrorSystemOf(code), n = QSErrorNumberOf(code);
  if (system == 1 && n > 7)
    *number = (QSInt32)n;
  else if (system == 2 && n > 1)
    *number = (QSInt32)n + 100;
  else
    return false;
  return true;
}

// Step 3 of an error alert: the text and whether the error is internal.
bool ErrorAlertText(QSErrorCode code, char *buffer, QSInt32 size) {
  QSInt32 number;
  if (InternalErrorNumber(code, &number)) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%ld", (long)number);
    QVFormatWithText(buffer, size, UIString(QVStrInternalError).text, digits);
    return true;
  }
  ErrorTextOrGeneric(code, buffer, size);
  return false;
}

// Step 5: with Ctrl held, a second note with the code's own text.
QSInt16 InternalErrorDetail(QSErrorCode code) {
  if (!QVSysIsCtrlKeyDown()) return 0;
  char text[kMessageSize];
  ErrorTextOrGeneric(code, text, kMessageSize);
  return QVAlertNote(text);
}

}  // namespace

QVDoc QVAlertSetAlertDoc(QVDoc doc) {
  QVDoc old = gAlertDoc;
  gAlertDoc = doc;
  return old;
}

void QVAlertGetErrorText(QSErrorCode code, char *buffer, QSInt32 size) {
  if (buffer && size > 0) ErrorText(code, buffer, size);
}

QSInt16 QSCALL QVAlert(QSInt16 icon, const char *message, const char *button1, const char *button2, const char *button3,
                       QSBool beep) {
  auto box = QV_PLAT_ENTRY(QVAlertGetPlatProcs(), QVAlertProcs, AlertBox);
  return box ? box(gAlertDoc, icon, message, button1, button2, button3, beep) : 0;
}

QSInt16 QVAlertViaTable(QSInt16 icon, const char *message, const char *button1, const char *button2,
                        const char *button3, QSBool beep) {
  return QVViewerSlot<QVAlertSEL>()(icon, message, button1, button2, button3, beep);
}

QSInt16 QSCALL QVAlertNote(const char *message) {
  return QVAlertViaTable(QVAlertNoteIcon, message, UIString(QVStrOK).text, nullptr, nullptr, 0);
}

QSBool QSCALL QVAlertConfirm(const char *message) {
  return QVAlertViaTable(QVAlertCaution, message, UIString(QVStrOK).text, UIString(QVStrCancel).text, nullptr, 0) == 1;
}

QSInt16 QVAlertForStringId(QSInt32 number) { return QVAlertNote(UIString(number).text); }

QSBool QVAlertConfirmById(QSInt32 number) { return QVAlertConfirm(UIString(number).text); }

QSBool QVAlertAskById(QSInt32 message, QSInt32 button1, QSInt32 button2) {
  return QVAlertViaTable(QVAlertCaution, UIString(message).text, UIString(button1).text, UIString(button2).text,
                         nullptr, 1) == 1;
}

QSInt16 QVAlertWithAtom(QSInt32 number, QSAtom atom) {
  char name[41];
  const char *text = QSAtomGetString(atom);
  if (text && QSStrLen(text) > 102) {
    QSStrLCopy(name, text, sizeof name);
    text = name;
  }
  char message[kMessageSize];
  QVFormatWithText(message, kMessageSize, UIString(number).text, text);
  return QVAlertNote(message);
}

QSInt16 QVAlertForErrorCode(QSInt32 prefixKind, QSErrorCode code) {
  if (QSErrorSeverityOf(code) == QSErrSilent) return 0;
  char message[kMessageSize];
  message[0] = 0;
  if (prefixKind != QV_ERR_CONTEXT_NONE && prefixKind != QV_ERR_CONTEXT_ALONE)
    QVSysGetErrorTextByNumber(prefixKind, message, kMessageSize);
  char text[kMessageSize];
  bool internal = ErrorAlertText(code, text, kMessageSize);
  QSStrLCat(message, text, kMessageSize);
  QSInt16 pressed = QVAlertNote(message);
  return internal ? InternalErrorDetail(code) : pressed;
}

QSInt16 QVAlertForErrorCodeWithArg(QSErrorCode code, const char *argument) {
  if (QSErrorSeverityOf(code) == QSErrSilent) return 0;
  char text[kMessageSize];
  bool internal = ErrorAlertText(code, text, kMessageSize);
  char message[kMessageSize];
  QVFormatWithText(message, kMessageSize, text, argument);
  QSInt16 pressed = QVAlertNote(message);
  return internal ? InternalErrorDetail(code) : pressed;
}
