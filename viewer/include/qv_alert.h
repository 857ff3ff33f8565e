// Alerts: every message of the viewer to the user. The texts come from the
// language strings and the error strings; the platform's alert table shows
// them. Without an alert table nothing is shown and every alert answers 0.
#ifndef QV_ALERT_H
#define QV_ALERT_H

#include "qv_platform.h"

// Language strings of the standard button titles.
enum { QVStrOK = 30, QVStrCancel = 31, QVStrYes = 32, QVStrNo = 33, QVStrInternalError = 34 };

#ifdef __cplusplus
extern "C" {
#endif

// The platform's alert box with the alert document as owner; the button
// pressed (1 to 3), 0 when nothing was shown. None titles mean no button.
QSInt16 QSCALL QVAlert(QSInt16 icon, const char *message, const char *button1, const char *button2, const char *button3,
                       QSBool beep);
// QVAlert through the viewer table's slot 4 (a plug-in may have replaced
// it) when the table is served, else directly. Every alert ends here.
QSInt16 QVAlertViaTable(QSInt16 icon, const char *message, const char *button1, const char *button2,
                        const char *button3, QSBool beep);
// A note with an OK button; the button pressed.
QSInt16 QSCALL QVAlertNote(const char *message);
// A caution with OK and Cancel; true for OK.
QSBool QSCALL QVAlertConfirm(const char *message);
// A note whose message is that language string.
QSInt16 QVAlertForStringId(QSInt32 number);
// A caution with OK and Cancel whose message is that string; true for OK.
QSBool QVAlertConfirmById(QSInt32 number);
// A caution with those three strings and a beep; true for button 1.
QSBool QVAlertAskById(QSInt32 message, QSInt32 button1, QSInt32 button2);
// A note: the string with the atom's text in its one conversion; a text
// longer than 102 characters is cut to its first 40.
QSInt16 QVAlertWithAtom(QSInt32 number, QSAtom atom);
// Explains an error code in a note; the button pressed, 0 when nothing was
// shown. Codes of severity 3 are silent. Prefix kinds 3 and 18 have no
// prefix; others take the platform's numbered error text. Internal errors
// (system 1 above number 7, system 2 above 1) show language string 34 with
// the number, and with Ctrl held a second note with the code's text.
QSInt16 QVAlertForErrorCode(QSInt32 prefixKind, QSErrorCode code);
// As QVAlertForErrorCode without a prefix, the text taking the argument in
// its one conversion.
QSInt16 QVAlertForErrorCodeWithArg(QSErrorCode code, const char *argument);

#ifdef __cplusplus
}
#endif

#endif
