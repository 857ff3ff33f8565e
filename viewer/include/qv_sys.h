// System services of the platform as the core reaches them: keys, mouse,
// cursors, icons, texts of the user interface, fonts, units and the viewer
// colour table. Each answers the default in brackets when the platform's
// system table or its entry is missing; none raises by itself (a platform
// procedure may).
#ifndef QV_SYS_H
#define QV_SYS_H

#include "qs_time.h"
#include "qv_types.h"

// Units of QVSysConvertUnits; QVUnitNone leaves out that side.
enum { QVUnitNone = -1, QVUnitPoints = 0, QVUnitInches = 1, QVUnitMillimetres = 2 };

#ifdef __cplusplus
extern "C" {
#endif

QSUns16 QVSysGetModifiers(void);  // [0]
QSBool QVSysIsShiftKeyDown(void);
QSBool QVSysIsAltKeyDown(void);
QSBool QVSysIsCtrlKeyDown(void);
QSBool QVSysMouseIsStillDown(void);  // [false]
void QVSysBeep(QSInt32 value);
QVCursor QVSysGetStandardCursor(QSInt32 cursor);  // [none]
// Sets the cursor (none: the arrow), then restores the status bar's idle text.
void QVSysSetCursor(QVCursor cursor);
QVCursor QVSysGetCursor(void);  // [none]
// The standard cursor of that number; with resetStatus also the idle text.
void QVSysSetCursorByKind(QSInt32 cursor, QSBool resetStatus);
// Fetched once per number and kept; [none].
QVBitmap QVSysCallGetStandardIcon(QSInt32 icon);
void QVSysCallOpenModelessAlert(QSInt16 type);
void QVSysCallCloseModelessAlert(void);
// The platform's text for a code without a registered string; [none]. The
// core installs it as the support layer's error-text procedure.
char *QVSysGetErrorString(QSErrorCode code, char *buffer, QSInt32 size);
// [buffer untouched]
void QVSysGetErrorTextByNumber(QSInt32 number, char *buffer, QSInt32 size);
// Number -1 gives the empty text without asking; [buffer untouched].
void QVSysLoadString(QSInt32 number, char *buffer, QSInt32 size);
// A new copy (QSMemFree) of the string, the empty text when the platform
// has none; none when memory runs out.
char *QVSysLoadStringCopy(QSInt32 number);
QSBool QVSysStringEquals(const char *text, QSInt32 number);
void QVSysGetAppTitle(char *buffer, QSInt32 size);              // [buffer untouched]
void QVSysGetDefaultPageSize(QSFixed *width, QSFixed *height);  // [untouched]
char *QVSysFormatDate(const QSTimeRec *time);                   // new text (QSMemFree); [none]
QSInt32 QVSysGetSystemMetric(QSInt32 kind);                     // [0]
// Presets face "Helvetica" (cut to faceSize), size 10, style 0, then lets
// the platform overwrite them. Any output may be none.
void QVSysGetUIFont(QSAtom kind, QSInt32 charSet, char *face, QSInt32 faceSize, QSInt32 *size, QSInt16 *style);
QSInt32 QVSysGetFontCharSet(const char *face);  // [0]
// The decimal text of a 16.16 value (0 to 9 decimals), with the platform's
// decimal separator in place of ".".
void QVSysFormatFixed(QSFixed value, char *buffer, QSInt32 size, QSInt32 decimals);
// Converts between units (QVUnit*, others have factor 0): with only a from
// unit to points, with only a to unit from points, with both through points.
QSFixed QVSysConvertUnits(QSFixed value, QSInt32 fromUnit, QSInt32 toUnit);
QSUns32 QVSysGetDoubleClickTicks(void);  // [30]
// [true when the horizontal scroll bar is above 14 pixels]
QSBool QVSysUseLargeImages(void);
// The viewer colour table, entries 0 to 6; none for other indexes.
QVColor *QVSysGetColor(QSInt32 index);
// Copies the colour into an entry below 7 (others are ignored).
void QVSysSetColor(QSInt32 index, const QVColor *color);

#ifdef __cplusplus
}
#endif

#endif
