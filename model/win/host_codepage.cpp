// Host code page conversion through the system.
#include "host_codepage_priv.h"

#include <windows.h>

// Converts counted text between UTF-16 and a host code page through Windows; in both directions a
// size of zero or less only measures the needed length, and empty input, failure or a short buffer
// gives 0.
QSInt32 PDPlatWideToHost(QSUns32 codePage, const QSUns16 *units, QSInt32 count, char *dst, QSInt32 size) {
  if (!units || count <= 0) return 0;
  int r = WideCharToMultiByte(codePage, 0, reinterpret_cast<const wchar_t *>(units), count, size > 0 ? dst : nullptr,
                              size > 0 ? size : 0, nullptr, nullptr);
  return r < 0 ? 0 : r;
}

QSInt32 PDPlatHostToWide(QSUns32 codePage, const char *src, QSInt32 n, QSUns16 *dst, QSInt32 size) {
  if (!src || n <= 0) return 0;
  int r = MultiByteToWideChar(codePage, 0, src, n, size > 0 ? reinterpret_cast<wchar_t *>(dst) : nullptr,
                              size > 0 ? size : 0);
  return r < 0 ? 0 : r;
}
