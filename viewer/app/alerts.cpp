// Alerts and the texts of error codes.
#include "qv_alert.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "qv_app.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_text.h"
#include "qv_string_ids.h"
#include "qv_sys.h"

namespace {

QVDoc gAlertDoc;

// Alerts are modal, but the platform's loop still paints, and a page drawn
// there can report an error: a note asked for while an alert is up waits
// until that one is answered, so that the alerts come one at a time and
// Enter answers the one the user reads.
struct DeferredNote {
  QVDoc doc;
  QSInt16 icon;
  std::string message, button;
  QSBool beep;
};
int gAlertDepth;
std::vector<DeferredNote> gDeferredNotes;
std::vector<QVDoc> gDeferredReports;

QSBool QSCALL MatchDoc(QVDoc doc, void *data) {
  auto *wanted = static_cast<QVDoc *>(data);
  if (doc != *wanted) return 1;
  *wanted = nullptr;
  return 0;
}

// A deferred note's document, when it is still open (else none).
QVDoc StillOpen(QVDoc doc) {
  if (!doc) return nullptr;
  QVDoc looking = doc;
  QVAppEnumDocs(MatchDoc, &looking);
  return looking ? nullptr : doc;
}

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
  if (!box) return 0;
  if (gAlertDepth > 0 && button1 && !button2 && !button3) {
    // Its one button is the answer it will get.
    gDeferredNotes.push_back({gAlertDoc, icon, message ? message : "", button1, beep});
    return 1;
  }
  QSInt16 answer;
  {
    gAlertDepth++;
    auto leave = QSScopeExit([] { gAlertDepth--; });
    answer = box(gAlertDoc, icon, message, button1, button2, button3, beep);
  }
  while (gAlertDepth == 0 && !gDeferredNotes.empty()) {
    const DeferredNote note = gDeferredNotes.front();
    gDeferredNotes.erase(gDeferredNotes.begin());
    gAlertDepth++;
    auto leave = QSScopeExit([] { gAlertDepth--; });
    (void)box(StillOpen(note.doc), note.icon, note.message.c_str(), note.button.c_str(), nullptr, nullptr, note.beep);
  }
  while (gAlertDepth == 0 && !gDeferredReports.empty()) {
    QVDoc doc = StillOpen(gDeferredReports.front());
    gDeferredReports.erase(gDeferredReports.begin());
    if (doc) QSBoundaryIgnore([&] { QVDocReportOpenErrors(doc); });
  }
  return answer;
}

bool QVAlertIsUp() { return gAlertDepth > 0; }

void QVAlertReportOpenErrorsAfter(QVDoc doc) {
  if (!doc) return;
  if (gAlertDepth == 0) {
    QVDocReportOpenErrors(doc);
    return;
  }
  for (QVDoc waiting : gDeferredReports)
    if (waiting == doc) return;
  gDeferredReports.push_back(doc);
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
  // A text with no place for the argument still names what it is about
  // ("Font not found." of the font F9 reads "Font not found: F9.").
  if (argument && *argument && !internal && !std::strchr(text, '%')) {
    std::string named(text);
    const bool stop = !named.empty() && named.back() == '.';
    if (stop) named.pop_back();
    named += ": ";
    named += argument;
    if (stop) named += '.';
    QSStrLCopy(message, named.c_str(), kMessageSize);
  }
  QSInt16 pressed = QVAlertNote(message);
  return internal ? InternalErrorDetail(code) : pressed;
}
