// Formatted output of bytes, numbers, atoms, strings and names, and the
// small formatted writer.
#include "qs_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format_atoms_priv.h"
#include "qs_error.h"
#include "qs_fixed.h"

namespace {

const char kLowerHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

bool IsWhite(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// Tells which bytes may stand unescaped in a name. Controls, space and everything from 0x7F up
// fall outside the range, and delimiters are taken out of it.
bool IsRegular(unsigned char c) { return c >= '!' && c <= '~' && !IsWhite(c) && !IsDelimiter(c); }

// Decimal text of a 32-bit integer, including the most negative one.
QSInt32 FormatInt(QSInt32 value, char *out) { return (QSInt32)std::snprintf(out, 12, "%ld", (long)value); }

// Decimal text of a fixed number with at most 4 decimals; answers its length.
QSInt32 FormatFixed(QSFixed value, char *out, QSInt32 size) {
  QSFixedToDecimal(value, out, size, 4);
  return (QSInt32)std::strlen(out);
}

}  // namespace

// A successful put answers the byte as 0..255, so c is masked before comparing: a sign-extended
// char of -23 still matches 0xE9, while an answer of -1 matches nothing and raises.
extern "C" void QSStreamPutChar(QSStream s, QSInt32 c) {
  if (QSStreamPutc(c, s) != (c & 0xFF)) QSRaiseNoReturn(QSErrShortWrite);
}

extern "C" void QSStreamPutCR(QSStream s) { QSStreamPutChar(s, '\r'); }
extern "C" void QSStreamPutSpace(QSStream s) { QSStreamPutChar(s, ' '); }
extern "C" void QSStreamWriteCRLF(QSStream s) { QSStreamWriteBytes(s, "\r\n", 2); }

// A count of zero or less writes nothing, so callers can pass empty text or a just-emptied buffer
// without testing first.
extern "C" void QSStreamWriteBytes(QSStream s, const void *bytes, QSInt32 count) {
  if (count <= 0) return;
  if (QSStreamWrite(bytes, 1, count, s) != count) QSRaiseNoReturn(QSErrShortWrite);
}

extern "C" void QSStreamWriteCString(QSStream s, const char *text) {
  if (text) QSStreamWriteBytes(s, text, (QSInt32)std::strlen(text));
}

extern "C" void QSStreamWriteInt(QSStream s, QSInt32 value) {
  // Room for the 11 characters of -2147483648 and the terminator.
  char buf[12];
  QSStreamWriteBytes(s, buf, FormatInt(value, buf));
}

extern "C" void QSStreamWriteIntSpace(QSStream s, QSInt32 value) {
  char buf[13];
  QSInt32 n = FormatInt(value, buf);
  // The space lands on the terminator, so the text is no longer null-ended and n must carry its
  // length.
  buf[n++] = ' ';
  QSStreamWriteBytes(s, buf, n);
}

extern "C" void QSStreamWriteFixedSpace(QSStream s, QSFixed value) {
  char buf[24];
  // The size passed is one less than the buffer's, which keeps a place for the space.
  QSInt32 n = FormatFixed(value, buf, (QSInt32)sizeof buf - 1);
  buf[n++] = ' ';
  QSStreamWriteBytes(s, buf, n);
}

extern "C" void QSStreamWriteAtom(QSStream s, QSAtom atom) { QSStreamWriteCString(s, FormatAtomText(atom)); }

extern "C" void QSStreamWriteHexBytes(QSStream s, const void *bytes, QSInt32 count) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  char buf[128];
  QSInt32 n = 0;
  for (QSInt32 i = 0; i < count; ++i) {
    buf[n++] = kLowerHex[p[i] >> 4];
    buf[n++] = kLowerHex[p[i] & 15];
    // Each byte adds two digits, so n meets the even buffer size exactly, after 64 bytes. An odd
    // size would be stepped over and overrun.
    if (n == (QSInt32)sizeof buf) {
      QSStreamWriteBytes(s, buf, n);
      n = 0;
    }
  }
  QSStreamWriteBytes(s, buf, n);
}

extern "C" void QSStreamWriteHexString(QSStream s, const void *bytes, QSInt32 count) {
  QSStreamPutChar(s, '<');
  QSStreamWriteHexBytes(s, bytes, count);
  QSStreamPutChar(s, '>');
}

extern "C" void QSStreamWritePSString(QSStream s, const void *bytes, QSInt32 count, QSBool raw) {
  QSStreamWritePSStringEx(s, bytes, count, raw, QSPSStringLineLimit);
}

// Carriage return, line feed, backslash and parentheses are escaped in both modes, since they
// would change or end the string. With raw set all other bytes pass unchanged; without it, the
// rest outside 32..127 become letter or octal escapes.
extern "C" void QSStreamWritePSStringEx(QSStream s, const void *bytes, QSInt32 count, QSBool raw, QSInt32 lineLimit) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  // Output goes out in pieces; an escape never straddles a piece.
  char buf[256];
  QSInt32 n = 0;
  QSInt32 column = 0;
  buf[n++] = '(';
  for (QSInt32 i = 0; i < count; ++i) {
    unsigned char c = p[i];
    char esc = 0;
    switch (c) {
      case '\r': esc = 'r'; break;
      case '\n': esc = 'n'; break;
      case '\\':
      case '(':
      case ')': esc = (char)c; break;
      case '\b':
        if (!raw) esc = 'b';
        break;
      case '\t':
        if (!raw) esc = 't';
        break;
      case '\f':
        if (!raw) esc = 'f';
        break;
      default: break;
    }
    if (esc) {
      buf[n++] = '\\';
      buf[n++] = esc;
      column += 2;
    } else if (raw || (c >= 32 && c <= 127)) {
      buf[n++] = (char)c;
      column += 1;
    } else {
      buf[n++] = '\\';
      // Three octal digits are written even for small values, so a digit that follows in the text
      // is not read as part of the escape. 0xE9 gives 3, 5, 1, that is \351.
      buf[n++] = (char)('0' + (c >> 6));
      buf[n++] = (char)('0' + ((c >> 3) & 7));
      buf[n++] = (char)('0' + (c & 7));
      column += 4;
    }
    // Backslash and carriage return continue a PostScript string without adding to it. The test
    // comes after a whole character, so a line can pass the limit by up to 3 columns; a limit of
    // zero or less turns breaking off.
    if (lineLimit > 0 && column >= lineLimit) {
      buf[n++] = '\\';
      buf[n++] = '\r';
      column = 0;
    }
    // One round adds at most 6 bytes, an octal escape and a line break. Starting from 248 or less,
    // it ends by 254, and the closing parenthesis after the loop also fits.
    if (n > (QSInt32)sizeof buf - 8) {
      QSStreamWriteBytes(s, buf, n);
      n = 0;
    }
  }
  buf[n++] = ')';
  QSStreamWriteBytes(s, buf, n);
}

// A name made only of regular characters goes out as /name. Any other, the empty one included,
// goes out as a string that cvn turns into a name: "A B" gives (A B) cvn cvlit. With stringOnly
// the conversion is left off. A space follows in each case.
extern "C" void QSStreamWritePSName(QSStream s, QSAtom atom, QSBool raw, QSBool stringOnly) {
  const char *text = FormatAtomText(atom);
  size_t len = std::strlen(text);
  bool regular = len > 0;
  for (size_t i = 0; regular && i < len; ++i) regular = IsRegular((unsigned char)text[i]);
  if (regular) {
    QSStreamPutChar(s, '/');
    QSStreamWriteBytes(s, text, (QSInt32)len);
  } else {
    QSStreamWritePSStringEx(s, text, (QSInt32)len, raw, QSPSStringLineLimit);
    if (!stringOnly) QSStreamWriteCString(s, " cvn cvlit");
  }
  QSStreamPutSpace(s);
}

// Writes no leading slash. The # is escaped as well because it introduces the escapes: "A B#"
// becomes A#20B#23.
extern "C" void QSStreamWritePDFName(QSStream s, QSAtom atom) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(FormatAtomText(atom));
  char buf[128];
  QSInt32 n = 0;
  for (; *p; ++p) {
    unsigned char c = *p;
    if (IsRegular(c) && c != '#') {
      buf[n++] = (char)c;
    } else {
      buf[n++] = '#';
      buf[n++] = kUpperHex[c >> 4];
      buf[n++] = kUpperHex[c & 15];
    }
    // A round adds up to 3 bytes, so starting at 125 or less it can just fill the 128.
    if (n > (QSInt32)sizeof buf - 3) {
      QSStreamWriteBytes(s, buf, n);
      n = 0;
    }
  }
  QSStreamWriteBytes(s, buf, n);
}

// Answers 0, or -1 at an unknown directive or a lone % at the end; the output before that point
// has already been written. Argument types must match the directives exactly, as nothing here can
// check them.
extern "C" QSInt32 QSStreamPrintf(QSStream s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  QSInt32 result = 0;
  const char *p = format ? format : "";
  // A raise passes through; the va_list needs its end on every path.
  struct End {
    va_list *a;
    ~End() { va_end(*a); }
  } end{&args};
  while (*p) {
    if (*p == '\n') {
      QSStreamWriteCRLF(s);
      ++p;
      continue;
    }
    if (*p != '%') {
      const char *run = p;
      while (*p && *p != '\n' && *p != '%') ++p;
      QSStreamWriteBytes(s, run, (QSInt32)(p - run));
      continue;
    }
    ++p;
    char d = *p;
    if (d == 0) {
      result = -1;
      break;
    }
    ++p;
    if (d == '%') {
      QSStreamPutChar(s, '%');
    } else if (d == 'S') {
      const char *t = va_arg(args, const char *);
      // A null string is written as (), whereas %s writes nothing for null.
      QSInt32 n = 0;
      if (t)
        while (t[n]) ++n;
      QSStreamWritePSStringEx(s, t, n, 0, 255);
    } else if (d == 'a') {
      QSStreamWriteAtom(s, (QSAtom)va_arg(args, int));
    } else if (d == 'd') {
      QSStreamWriteInt(s, (QSInt32)va_arg(args, int));
    } else if (d == 'f') {
      char buf[24];
      // The argument is a fixed number passed as an int, not a double as in the C library's
      // printf.
      QSInt32 n = FormatFixed((QSFixed)va_arg(args, int), buf, (QSInt32)sizeof buf);
      QSStreamWriteBytes(s, buf, n);
    } else if (d == 's') {
      QSStreamWriteCString(s, va_arg(args, const char *));
    } else {
      // The argument's type is unknown here, so the ones after it could not be fetched reliably.
      result = -1;
      break;
    }
  }
  return result;
}
