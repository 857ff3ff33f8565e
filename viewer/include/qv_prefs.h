// The viewer's preferences: one record with a field per preference number
// (0 to 66), read and set by number, filled with defaults at start-up and
// then by the shell from storage.
#ifndef QV_PREFS_H
#define QV_PREFS_H

#include <stdint.h>

#include "qv_types.h"

typedef QSInt16 QVPrefsType;

// Field types by kind: Flag 16-bit unsigned, Short 16-bit signed, Long and
// Fixed 32-bit, Color QVColor, Text a text owned by the record (QSMemAlloc,
// none allowed). Kind None has no field; Unused a 32-bit field nothing
// reads or writes.
enum QVPrefKind { QVPrefNone, QVPrefUnused, QVPrefFlag, QVPrefShort, QVPrefLong, QVPrefFixed, QVPrefColor, QVPrefText };

#define QV_PREF_INVERTED QV_PREF
#define QV_PREF(number, name, key, kind, def) name = number,
enum QVPrefsTypeValues {
#include "qv_prefs.def"
  qvpCount
};
#undef QV_PREF

#define QV_PREF_FIELD_None(name)
#define QV_PREF_FIELD_Unused(name) QSInt32 name;
#define QV_PREF_FIELD_Flag(name) QSUns16 name;
#define QV_PREF_FIELD_Short(name) QSInt16 name;
#define QV_PREF_FIELD_Long(name) QSInt32 name;
#define QV_PREF_FIELD_Fixed(name) QSFixed name;
#define QV_PREF_FIELD_Color(name) QVColor name;
#define QV_PREF_FIELD_Text(name) char *name;
#define QV_PREF(number, name, key, kind, def) QV_PREF_FIELD_##kind(name)
typedef struct QVPrefsRec QVPrefsRec;
// What the shell's read and write entries receive. A text the shell puts in
// replaces the one there, which it frees (QSMemFree).
struct QVPrefsRec {
#include "qv_prefs.def"
};
#undef QV_PREF
#undef QV_PREF_INVERTED

// A preference as its value: 16-bit fields zero-extended (6 and 52
// sign-extended), 32-bit ones as they are, texts and colours as the address
// of the record's own text or colour. Pointer-sized.
typedef intptr_t QVPrefValue;

// One preference of the list: its settings key (none when not stored; a
// colour's three keys add "Red", "Green", "Blue"), whether the key holds the
// opposite flag, and the field's place in the record.
typedef struct QVPrefInfo {
  QVPrefsType number;
  const char *name;
  const char *key;
  QSInt16 kind;  // QVPrefKind
  QSBool keyInverted;
  QSUns32 offset;
} QVPrefInfo;

#ifdef __cplusplus
extern "C" {
#endif

// 0 for numbers outside 0 to 66 and for 5 and 55.
QVPrefValue QSCALL QVAppGetPreference(QVPrefsType number);
// Stores and applies the value: 16-bit preferences take its low 16 bits,
// texts are copied (none stores none), colours are copied from the address
// given (none changes nothing). Numbers outside 0 to 66 and 5, 50, 51 and
// 55 are ignored. Applied now: 9, 10, 11, 48 and 49 to page drawing's
// settings, 13 to colour calibration, 38 to the object layer's budget.
// Raises out of memory when a text cannot be copied.
void QSCALL QVAppSetPreference(QVPrefsType number, QVPrefValue value);
// Sets every default, then lets the shell read the stored values.
void QVAppLoadPreferences(void);
// Lets the shell write the values.
void QVAppSavePreferences(void);
// Hands the preferences to the lower layers, as after a set.
void QVAppApplyPreferences(void);
// Told the thumbnail scale (31) when it is set or the preferences are
// applied; none forgets it.
void QVAppSetThumbScaleProc(void (*proc)(QSFixed scale));
// The list entry of a number; none outside 0 to 66.
const QVPrefInfo *QVAppGetPrefInfo(QVPrefsType number);
// The preference commands: the platform's general, note and full-screen
// preference dialogs over a copy of the values; an accepted dialog sets
// them, anything else changes nothing.
void QVAppDoGeneralPrefs(void);
void QVAppDoNotePrefs(void);
void QVAppDoFullScreenPrefs(void);

#ifdef __cplusplus
}
#endif

#endif
