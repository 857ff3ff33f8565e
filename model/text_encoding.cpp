// PDF text strings and host text: byte translation through the document
// encoding tables and Unicode conversion through the host code page.
#include "model_priv.h"

#include "host_codepage_priv.h"
#include "qs_mem.h"

namespace {

// Before start-up there are no tables: printable ASCII stays, the rest
// becomes a space.
QSInt16 Translate(const QSInt16 *table, unsigned char c) {
  // A result of -1 means the byte has no counterpart; Xlate turns that into a space.
  if (!table) return (c >= 0x20 && c < 0x7F) ? c : -1;
  return table[c];
}

// Maps one byte to one byte, so the length stays the same. Each source byte is read before its own
// slot is written, which lets src and dst be the same buffer.
void Xlate(const QSInt16 *table, const unsigned char *src, unsigned char *dst, QSInt32 n) {
  if (!src || !dst) return;
  for (QSInt32 i = 0; i < n; ++i) {
    QSInt16 v = Translate(table, src[i]);
    dst[i] = v < 0 ? 0x20 : (unsigned char)v;
  }
}

const QSInt16 *DocToHost() { return PDGetModelGlobals() ? PDGetModelGlobals()->docToHost : nullptr; }
const QSInt16 *HostToDoc() { return PDGetModelGlobals() ? PDGetModelGlobals()->hostToDoc : nullptr; }

bool IsUnicode(const unsigned char *s, QSInt32 n) { return s && n >= 2 && s[0] == 0xFE && s[1] == 0xFF; }

}  // namespace

extern "C" void QSCALL PDXlateToDocEncoding(const unsigned char *src, unsigned char *dst, QSInt32 n) {
  Xlate(HostToDoc(), src, dst, n);
}

extern "C" void QSCALL PDXlateFromDocEncoding(const unsigned char *src, unsigned char *dst, QSInt32 n) {
  Xlate(DocToHost(), src, dst, n);
}

// Returns the length of the whole converted byte text even when dst is too small, so a call with
// size 0 measures. A result above size means the text was cut. The byte path adds no terminating
// zero.
extern "C" QSInt32 PDTextToHost(const unsigned char *src, QSInt32 n, QSUns32 *codePage, char *dst, QSInt32 size) {
  if (n < 0 || !src) n = 0;
  if (size < 0 || !dst) size = 0;
  if (IsUnicode(src, n)) {
    const unsigned char *p = src + 2;
    QSInt32 m = n - 2;
    if (m >= 4 && p[0] == 0x00 && p[1] == 0x1B) {  // language escape
      p += 4;
      m -= 4;
    }
    QSUns32 cp = PDGetHostCodePage();
    if (codePage) *codePage = cp;
    return PDContent().unicodeToHostText(cp, p, m, dst, size);
  }
  // Code page 0 tells the caller that the text went through the byte table and not through
  // Unicode. PDTextFromHost reads 0 the same way.
  if (codePage) *codePage = 0;
  if (size == 0) return n;
  Xlate(DocToHost(), src, reinterpret_cast<unsigned char *>(dst), n < size ? n : size);
  return n;
}

// A nonzero code page produces Unicode behind an FE FF marker, and 0 produces table-translated
// bytes. The returned length includes the marker but not the terminating zero.
extern "C" QSInt32 PDTextFromHost(QSUns32 codePage, const char *src, QSInt32 n, unsigned char *dst, QSInt32 size) {
  if (n < 0 || !src) n = 0;
  if (size < 0 || !dst) size = 0;
  if (codePage != 0) {
    if (size == 0) return PDContent().hostTextToUnicode(codePage, src, n, nullptr, 0) + 2;
    // The marker alone needs two bytes.
    if (size < 2) return 0;
    dst[0] = 0xFE;
    dst[1] = 0xFF;
    // With a size of exactly 2 the marker fills the buffer. Passing the remaining 0 on would turn
    // the call into a measurement, so the length is set to 0 here.
    QSInt32 len = size > 2 ? PDContent().hostTextToUnicode(codePage, src, n, dst + 2, size - 2) : 0;
    // The two zero bytes are added only if both fit: two characters give len 4 and a result of 6,
    // and bytes 6 and 7 are written only when size is at least 8.
    if (size >= len + 4) dst[len + 2] = dst[len + 3] = 0;
    return len + 2;
  }
  if (size == 0) return n;
  Xlate(HostToDoc(), reinterpret_cast<const unsigned char *>(src), dst, n < size ? n : size);
  if (n < size) dst[n] = 0;
  return n;
}

extern "C" const char *PDTextGetEncodingName(const unsigned char *text, QSInt32 n) {
  return IsUnicode(text, n) ? "ucs" : "pdf";
}

QSInt32 PDModelUnicodeToHostText(QSUns32 codePage, const unsigned char *units, QSInt32 lengthBytes, char *dst,
                                 QSInt32 size) {
  if (!units || lengthBytes < 2) return 0;
  if (size < 0 || !dst) size = 0;
  // An odd last byte is no unit and is left out.
  QSInt32 count = lengthBytes / 2;
  auto *wide = static_cast<QSUns16 *>(QSMemAllocChecked((QSUns32)count * 2u));
  // The units arrive high byte first whatever the host's byte order: 0x20 0xAC becomes 0x20AC.
  for (QSInt32 i = 0; i < count; ++i) wide[i] = (QSUns16)((units[2 * i] << 8) | units[2 * i + 1]);
  QSInt32 result = 0;
  // An error is held back until the temporary buffer is freed, then raised again.
  QSErrorCode err = QSTry([&] { result = PDPlatWideToHost(codePage, wide, count, dst, size); });
  QSMemFree(wide);
  QSRaiseIfError(err);
  return result;
}

QSInt32 PDModelHostTextToUnicode(QSUns32 codePage, const char *src, QSInt32 n, unsigned char *dst, QSInt32 size) {
  if (!src || n <= 0) return 0;
  if (size < 0 || !dst) size = 0;
  // Measuring needs no buffer. The platform call counts 16-bit units, each of which takes two
  // bytes.
  if (size == 0) return 2 * PDPlatHostToWide(codePage, src, n, nullptr, 0);
  // Only whole units are stored: a size of 7 gives room for 3, and the last byte stays untouched.
  QSInt32 cap = size / 2;
  if (cap == 0) return 0;
  auto *wide = static_cast<QSUns16 *>(QSMemAllocChecked((QSUns32)cap * 2u));
  QSInt32 got = 0;
  QSErrorCode err = QSTry([&] { got = PDPlatHostToWide(codePage, src, n, wide, cap); });
  if (!err) {
    // Neither wide nor dst has room for more than cap units, so a larger count must not reach the
    // loop.
    if (got > cap) got = cap;
    for (QSInt32 i = 0; i < got; ++i) {
      dst[2 * i] = (unsigned char)(wide[i] >> 8);
      dst[2 * i + 1] = (unsigned char)(wide[i] & 0xFF);
    }
  }
  QSMemFree(wide);
  QSRaiseIfError(err);
  return 2 * got;
}
