// Texts of the file inside comment lines: a comment ends at the first line
// end, so nothing of a text may start a new line, not even a string
// literal's continuation.
#include <cstring>

#include "ps_priv.h"
#include "qs_format.h"

namespace {

// Columns a comment value may take, its parentheses included.
constexpr size_t kCommentColumns = 255;

// Columns the literal string writer takes for one byte without the raw
// flag: a two-character escape, the byte itself or an octal escape.
size_t EscapedColumns(unsigned char c) {
  switch (c) {
    case '\r':
    case '\n':
    case '\b':
    case '\t':
    case '\f':
    case '\\':
    case '(':
    case ')': return 2;
    default: return c >= 32 && c <= 127 ? 1 : 4;
  }
}

}  // namespace

void psw::WriteCommentString(QSStream s, const void *bytes, QSInt32 count) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  // A text too long for the line is cut before the escape that would pass
  // its end; the rest is one literal string that never continues on
  // another line.
  QSInt32 fit = 0;
  for (size_t columns = 2; p && fit < count && columns + EscapedColumns(p[fit]) <= kCommentColumns; ++fit)
    columns += EscapedColumns(p[fit]);
  QSStreamWritePSStringEx(s, p, fit, 0, 0);
}

void psw::WriteCommentText(QSStream s, const void *bytes, QSInt32 count) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  if (!p || count <= 0) return;
  if (p[0] == '(' || std::memchr(p, '\r', count) || std::memchr(p, '\n', count))
    WriteCommentString(s, p, count);
  else
    QSStreamWriteBytes(s, p, count > (QSInt32)kCommentColumns ? (QSInt32)kCommentColumns : count);
}

void psw::WriteCommentLine(QSStream s, const char *prefix, const void *bytes, QSInt32 count) {
  QSStreamWriteCString(s, prefix);
  WriteCommentString(s, bytes, count);
  QSStreamWriteCRLF(s);
}
