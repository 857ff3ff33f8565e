// The text tool's platform part on Windows: its bitmaps from the plug-in's
// module and the clipboard in CF_TEXT form.
#include <windows.h>

#include <cstring>

#include "gl_host.h"
#include "gl_selection.h"
#include "gl_tool_plat.h"

void *ToolLoadBitmap(const char *name) {
  if (!name || !gGLModule) return nullptr;
  return LoadBitmapA(static_cast<HINSTANCE>(gGLModule), name);
}

bool ClipboardPutText(const char *text, QSInt32 length) {
  if (!text || length < 0) return false;
  if (!OpenClipboard(nullptr)) return false;
  // The two extra zeroed bytes end the text: a length of 5 allocates 7. Allocation comes before
  // EmptyClipboard, so running out of memory leaves the old contents in place.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, (SIZE_T)length + 2);
  void *bytes = memory ? GlobalLock(memory) : nullptr;
  if (!bytes) {
    if (memory) GlobalFree(memory);
    CloseClipboard();
    return false;
  }
  std::memcpy(bytes, text, (size_t)length);
  GlobalUnlock(memory);
  EmptyClipboard();
  const bool put = SetClipboardData(CF_TEXT, memory) != nullptr;
  // Once SetClipboardData succeeds the system owns the block; it is freed here only when that call
  // fails.
  if (!put) GlobalFree(memory);
  CloseClipboard();
  return put;
}

// Returns the full length even when the copy is cut, and -1 when there is no text to read:
// "abcdef" with a size of 4 stores "abc" and returns 6.
QSInt32 ClipboardGetText(char *buffer, QSInt32 size) {
  if (!OpenClipboard(nullptr)) return -1;
  QSInt32 n = -1;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const auto *text = static_cast<const char *>(GlobalLock(data))) {
      // The block's size bounds the search, as another program may have left out the terminator.
      const SIZE_T capacity = GlobalSize(data);
      SIZE_T len = 0;
      while (len < capacity && text[len]) ++len;
      n = len > 0x7FFFFFF0 ? 0x7FFFFFF0 : (QSInt32)len;
      if (buffer && size > 0) {
        const QSInt32 copied = n < size - 1 ? n : size - 1;
        std::memcpy(buffer, text, (size_t)copied);
        buffer[copied] = '\0';
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return n;
}

// False also when the clipboard cannot be opened, for example while another program holds it.
bool ClipboardHasText() {
  if (!OpenClipboard(nullptr)) return false;
  const bool has = IsClipboardFormatAvailable(CF_TEXT) != 0;
  CloseClipboard();
  return has;
}
