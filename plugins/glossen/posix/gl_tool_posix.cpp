// The text tool's platform part on the test platform: no bitmaps, and a
// clipboard of the process's own.
#include <cstring>
#include <string>

#include "gl_selection.h"
#include "gl_tool_plat.h"

namespace {
std::string gText;
bool gHasText = false;
}  // namespace

void *ToolLoadBitmap(const char *) { return nullptr; }

bool ClipboardPutText(const char *text, QSInt32 length) {
  if (!text || length < 0) return false;
  gText.assign(text, (size_t)length);
  gHasText = true;
  return true;
}

QSInt32 ClipboardGetText(char *buffer, QSInt32 size) {
  if (!gHasText) return -1;
  const QSInt32 n = (QSInt32)std::strlen(gText.c_str());  // text ends at its first zero, as CF_TEXT does
  if (buffer && size > 0) {
    const QSInt32 copied = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, gText.data(), (size_t)copied);
    buffer[copied] = '\0';
  }
  return n;
}

bool ClipboardHasText() { return gHasText; }
