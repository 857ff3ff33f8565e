// Formatted output of PDF and PostScript text to any write stream.
//
// Every writer checks what the stream took: a put that does not return the
// byte, or a write that stores fewer bytes than given, raises
// QSErrShortWrite. The stream's own procedures may raise first. Output
// already written stays written.
#ifndef QS_FORMAT_H
#define QS_FORMAT_H

#include "qs_stream.h"
#include "qs_types.h"

#define QSPSStringLineLimit 72

#ifdef __cplusplus
extern "C" {
#endif

void QSStreamPutChar(QSStream s, QSInt32 c);
void QSStreamPutCR(QSStream s);
void QSStreamPutSpace(QSStream s);
void QSStreamWriteCRLF(QSStream s);
void QSStreamWriteBytes(QSStream s, const void *bytes, QSInt32 count);
// The text without its terminating zero; nothing for null text.
void QSStreamWriteCString(QSStream s, const char *text);
void QSStreamWriteInt(QSStream s, QSInt32 value);
void QSStreamWriteIntSpace(QSStream s, QSInt32 value);
// Decimal text with at most 4 decimals, then a space.
void QSStreamWriteFixedSpace(QSStream s, QSFixed value);
void QSStreamWriteAtom(QSStream s, QSAtom atom);
// Two lower-case hexadecimal digits per byte.
void QSStreamWriteHexBytes(QSStream s, const void *bytes, QSInt32 count);
// "<", the digits, ">".
void QSStreamWriteHexString(QSStream s, const void *bytes, QSInt32 count);
// A PostScript literal string in "(" and ")". CR and LF are always escaped,
// as are backslash and parentheses. Without the raw flag backspace, tab and
// form feed get their two-character escapes and every other byte outside
// 32..127 a three-digit octal escape; with it those bytes go out as they
// are. A backslash and CR continue the string on a new line whenever the
// line reaches lineLimit columns (72 for QSStreamWritePSString; a limit
// below 1 never breaks).
void QSStreamWritePSString(QSStream s, const void *bytes, QSInt32 count, QSBool raw);
void QSStreamWritePSStringEx(QSStream s, const void *bytes, QSInt32 count, QSBool raw, QSInt32 lineLimit);
// "/" and the atom's text when it is not empty and all regular bytes;
// otherwise the text as a literal string followed by " cvn cvlit" (unless
// stringOnly). A space follows in both cases.
void QSStreamWritePSName(QSStream s, QSAtom atom, QSBool raw, QSBool stringOnly);
// The atom's text in PDF name form, without the leading "/": "#", "%",
// ")", ">" and every byte that is not regular become "#" and two
// upper-case hexadecimal digits.
void QSStreamWritePDFName(QSStream s, QSAtom atom);

// Writes the format: a line feed becomes "\r\n"; directives %% (a percent
// sign), %S (const char *: a literal string, control bytes escaped, lines
// of at most 255 columns), %a (QSAtom passed as int: its text), %d (QSInt32),
// %f (QSFixed: up to 4 decimals) and %s (const char *: as it is). Returns
// 0, or -1 at an unknown directive or a format ending in "%" (what came
// before stays written).
QSInt32 QSStreamPrintf(QSStream s, const char *format, ...);

#ifdef __cplusplus
}
#endif

#endif
