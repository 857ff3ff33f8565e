// Texts of the file inside comment lines. A comment ends at the first line
// end, and an interpreter takes a form feed (and, in some, other control
// bytes) as one, so the rules every DSC and OPI comment text keeps are:
// - only printable ASCII bytes (32 to 126) are written as they stand;
// - any other byte is written escaped inside a string literal (the two-
//   character escapes for the usual controls, octal for the rest);
// - a string literal never continues on another line: it is cut, before
//   the escape that would pass the comment's columns, and closed;
// - a text written bare is cut at the comment's columns.
// Every comment text goes through the writers below.
#include <cstring>
#include <string>

#include "ps_priv.h"
#include "qs_format.h"

namespace {

// Columns a comment value may take, its parentheses included.
constexpr size_t kCommentColumns = 255;

bool Printable(unsigned char c) { return c >= 32 && c <= 126; }

// The byte as it stands in a string literal of a comment.
void Escaped(unsigned char c, std::string *out) {
  char esc = 0;
  switch (c) {
    case '\r': esc = 'r'; break;
    case '\n': esc = 'n'; break;
    case '\b': esc = 'b'; break;
    case '\t': esc = 't'; break;
    case '\f': esc = 'f'; break;
    case '\\':
    case '(':
    case ')': esc = static_cast<char>(c); break;
    default: break;
  }
  if (esc) {
    *out += '\\';
    *out += esc;
  } else if (Printable(c)) {
    *out += static_cast<char>(c);
  } else {
    *out += '\\';
    *out += static_cast<char>('0' + (c >> 6));
    *out += static_cast<char>('0' + ((c >> 3) & 7));
    *out += static_cast<char>('0' + (c & 7));
  }
}

}  // namespace

void psw::WriteCommentString(QSStream s, const void *bytes, QSInt32 count) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  std::string out = "(";
  std::string one;
  for (QSInt32 i = 0; p && i < count; ++i) {
    one.clear();
    Escaped(p[i], &one);
    if (out.size() + one.size() + 1 > kCommentColumns) break;
    out += one;
  }
  out += ')';
  QSStreamWriteBytes(s, out.data(), static_cast<QSInt32>(out.size()));
}

void psw::WriteCommentText(QSStream s, const void *bytes, QSInt32 count) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  if (!p || count <= 0) return;
  bool bare = p[0] != '(';
  for (QSInt32 i = 0; bare && i < count; ++i) bare = Printable(p[i]);
  if (!bare) return WriteCommentString(s, p, count);
  QSStreamWriteBytes(s, p,
                     count > static_cast<QSInt32>(kCommentColumns) ? static_cast<QSInt32>(kCommentColumns) : count);
}

void psw::WriteCommentLine(QSStream s, const char *prefix, const void *bytes, QSInt32 count) {
  QSStreamWriteCString(s, prefix);
  WriteCommentString(s, bytes, count);
  QSStreamWriteCRLF(s);
}
