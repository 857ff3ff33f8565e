// Small services of the model: "D:" date text, the default and flipped
// page matrices, text entries of dictionaries, colour comparison and a few
// saturating 16.16 operations.
#ifndef PD_MISC_H
#define PD_MISC_H

#include "lym_obj.h"
#include "pd_page.h"
#include "qs_fixed.h"
#include "qs_time.h"

// Colour kinds: 0 gray (one component), 1 RGB (three), others four.
typedef struct QVColor {
  QSInt16 space;
  QSFixed value[4];
} QVColor;

#define PDDateTextLength 16
// The parse mark of a date read with all six fields.
#define PDDateCompleteMark (-48)

#ifdef __cplusplus
extern "C" {
#endif

// Writes "D:YYYYMMDDHHmmSS", cut to size - 1 characters and ended with a
// zero; nothing for a null buffer or size <= 0.
void PDDateToText(const QSTimeRec *date, char *buffer, QSInt32 size);
// Reads a (possibly partial) date, with or without "D:"; characters after
// the seconds are ignored. False for a non-digit or a field out of range.
QSBool PDDateFromText(const char *text, QSTimeRec *date);

// User space to display space: the crop box's lower left corner at the
// origin and the page's rotation applied; the flipped matrix has y growing
// downwards from the top of the rotated crop box.
void QSCALL PDPageGetDefaultMatrix(PDPage page, QSFixedMatrix *matrix);
void QSCALL PDPageGetFlippedMatrix(PDPage page, QSFixedMatrix *matrix);

// The string under the key: 0 (buffer untouched) when absent or not a
// string; with no buffer its full length; else at most size - 1 bytes and
// a zero, answering the bytes copied.
QSInt32 PDDictCopyText(LymObj dict, const char *key, char *buffer, QSInt32 size);

// True when every compared component of b lies within the tolerance of a.
// Different kinds raise QSErrBadParm.
QSBool PDColorValuesEqual(const QVColor *a, const QVColor *b, QSFixed tolerance);

QSFixed QSFixedAddSat(QSFixed a, QSFixed b);
QSFixed QSFixedQuotient(QSFixed a, QSFixed b);
// (a x 65536) / c truncated toward zero, saturating; c = 0 saturates by
// the sign of a with remainder 0.
QSFixed QSFixedDivByShort(QSInt32 a, QSInt16 c, QSInt32 *remainder);
QSFixed QSFixedSqrt(QSFixed a);
QSFixed QSFixedHypot(QSFixed a, QSFixed b);

#ifdef __cplusplus
}
#endif

#endif
