// Texts of the file inside comment lines: a comment ends at the first line
// end, so nothing of a text may start a new line, not even a string
// literal's continuation.
#include <cstring>
#include <string>

#include "ps_priv.h"
#include "qs_format.h"

namespace {

// Columns a comment value may take, its parentheses included.
constexpr size_t kCommentColumns = 255;

// The escaped form of one byte, as the literal string writer makes it
// without the raw flag.
void Escape(unsigned char c, char out[5]) {
  char esc = 0;
  switch (c) {
    case '\r': esc = 'r'; break;
    case '\n': esc = 'n'; break;
    case '\b': esc = 'b'; break;
    case '\t': esc = 't'; break;
    case '\f': esc = 'f'; break;
    case '\\':
    case '(':
    case ')': esc = (char)c; break;
    default: break;
  }
  if (esc) {
    out[0] = '\\', out[1] = esc, out[2] = 0;
  } else if (c >= 32 && c <= 127) {
    out[0] = (char)c, out[1] = 0;
  } else {
    out[0] = '\\', out[1] = (char)('0' + (c >> 6)), out[2] = (char)('0' + ((c >> 3) & 7)),
    out[3] = (char)('0' + (c & 7)), out[4] = 0;
  }
}

}  // namespace

void psw::WriteCommentString(QSStream s, const void *bytes, QSInt32 count) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  std::string text = "(";
  for (QSInt32 i = 0; p && i < count; ++i) {
    char piece[5];
    Escape(p[i], piece);
    // A text too long for the line is cut before the escape that would
    // pass its end.
    if (text.size() + std::strlen(piece) + 1 > kCommentColumns) break;
    text += piece;
  }
  text += ')';
  QSStreamWriteBytes(s, text.data(), (QSInt32)text.size());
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
