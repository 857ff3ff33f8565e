// Wrapped text of ports: lines grown a character at a time and measured
// whole, broken after spaces and whole double-byte characters and at
// carriage returns.
#include <algorithm>
#include <climits>

#include "pd_model.h"
#include "qv_port.h"
#include "view_priv.h"

namespace {

struct Line {
  QSInt32 start, length, next;
};

// Lays the text out from rect top; draws each line when asked. Answers
// the bottom of the last line laid out.
QSInt32 Wrap(QVPort port, const char *text, QSInt32 length, const QVLongRect *rect, bool draw, bool unlimited) {
  if (!port || !port->fontFace || !text || !rect) return 0;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  const long long bottom = unlimited ? LLONG_MAX : rect->bottom;
  const long long maxWidth = (long long)rect->right - rect->left;
  long long y = rect->top;
  QSInt32 pos = 0;
  while (pos < length && y < bottom) {
    Line line{pos, 0, length};
    QSInt32 breakAt = -1;  // the line's end when broken at the last possible break
    for (QSInt32 i = pos;;) {
      if (i >= length) {
        line.length = length - pos;
        break;
      }
      if (bytes[i] == '\r') {
        line = Line{pos, i - pos, i + 1};
        break;
      }
      QSInt32 size = PDHostCharIsLeadByte(&bytes[i]) && i + 1 < length ? 2 : 1;
      QSInt32 w, h;
      QVPortMeasureText(port, text + pos, i + size - pos, &w, &h);
      if (y + h > bottom) return (QSInt32)y;
      if (w > maxWidth) {
        if (breakAt > pos)
          line = Line{pos, breakAt - pos, breakAt};
        else if (i > pos)
          line = Line{pos, i - pos, i};
        else  // a character wider than the rectangle stands alone
          line = Line{pos, size, i + size};
        break;
      }
      if (bytes[i] == ' ' || size == 2) breakAt = i + size;
      i += size;
    }
    QSInt32 h;
    if (line.length > 0)
      QVPortMeasureText(port, text + line.start, line.length, nullptr, &h);
    else
      QVPortMeasureText(port, " ", 1, nullptr, &h);
    if (draw && line.length > 0) QVPortDrawText(port, text + line.start, line.length, rect->left, (QSInt32)y);
    y += h;
    pos = line.next;
  }
  return (QSInt32)std::min<long long>(y, INT32_MAX);
}

}  // namespace

QSInt32 QVPortDrawTextInRect(QVPort port, const char *text, QSInt32 length, const QVLongRect *rect) {
  return Wrap(port, text, length, rect, true, false);
}

QSInt32 QVPortMeasureWrappedText(QVPort port, const char *text, QSInt32 length, const QVLongRect *rect) {
  return Wrap(port, text, length, rect, false, true);
}
