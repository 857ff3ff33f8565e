// The drivers' settings file read within bounds: the text is walked once,
// line by line, and nothing is copied past the caller's buffer.
#include <cstring>

#include "isis_toolkit.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names in the text are not terminated, so the length of `a` is passed in. Letters compare without
// case, ASCII only.
bool SameName(const char *a, size_t n, const char *b) {
  size_t m = std::strlen(b);
  if (n != m) return false;
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

void Trim(const char *&from, const char *&to) {
  while (from < to && (*from == ' ' || *from == '\t')) ++from;
  while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\r')) --to;
}

}  // namespace

bool IsisIniRead(const char *text, size_t length, const char *section, const char *key, char *buffer, size_t size) {
  // The buffer is emptied before anything can fail, so a false return leaves an empty string in
  // it.
  if (buffer && size > 0) buffer[0] = 0;
  if (!text || !section || !key) return false;
  if (length > IsisIniMaxFile) length = IsisIniMaxFile;
  const char *end = text + length;
  bool inSection = false;
  for (const char *line = text; line < end;) {
    const char *stop = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!stop) stop = end;
    const char *next = stop < end ? stop + 1 : end;
    // An overlong line is skipped whole, even a section heading, so the current section then stays
    // as it was.
    if (stop - line > IsisIniMaxLine) {
      line = next;
      continue;
    }
    const char *from = line, *to = stop;
    Trim(from, to);
    line = next;
    if (from == to || *from == ';') continue;
    if (*from == '[') {
      const char *close = static_cast<const char *>(std::memchr(from, ']', static_cast<size_t>(to - from)));
      // A heading without its `]` ends the current section, since `inSection` becomes false.
      inSection = close && SameName(from + 1, static_cast<size_t>(close - from - 1), section);
      continue;
    }
    if (!inSection) continue;
    const char *equals = static_cast<const char *>(std::memchr(from, '=', static_cast<size_t>(to - from)));
    if (!equals) continue;
    // The split is at the first `=`: `a = b=c` gives the name `a` and the value `b=c`.
    const char *nameEnd = equals, *value = equals + 1;
    Trim(from, nameEnd);
    if (!SameName(from, static_cast<size_t>(nameEnd - from), key)) continue;
    Trim(value, to);
    if (buffer && size > 0) {
      size_t n = static_cast<size_t>(to - value);
      // A long value is cut to leave room for the terminator: with size 4, `hello` becomes `hel`
      // and the result is still true.
      if (n > size - 1) n = size - 1;
      std::memcpy(buffer, value, n);
      buffer[n] = 0;
    }
    // The first match wins, so later duplicates of the key are not reached.
    return true;
  }
  return false;
}
