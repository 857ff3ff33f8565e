// Fills of the device-context devices: spans and mask rows into bands put on the DC.
#include "dc_win_priv.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/dev_memory.h"

namespace {

constexpr QSInt32 kRowBufferLimit = 98260;
constexpr QSInt32 kBandLimit = 32767;
// Under XOR the band holds black spans on white: D xor (not S) inverts
// where the spans are.
constexpr DWORD kSrcInvertNot = 0x00990066;
constexpr DWORD kBrushWhereSet = 0x00E20746;

bool display(const DCState *s) { return s->technology == DT_RASDISPLAY; }
bool black(const DCState *s) { return s->colour == 0; }
bool white(const DCState *s) { return s->colour >= 0xFFFFFF; }

DevBool maskRowsBuffered(DevRecord *dev, QSInt32 firstRow, QSInt32 rowCount, const uint8_t *mask, QSInt32 rowBytes);
DevBool spansBand(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount);

void bracket(DCState *s) {
  if (s->bracket || s->dc == nullptr) return;
  const QSInt32 left = s->rect.left & ~15;
  DevDCPatBlt(s->dc, left, s->rect.top, s->rect.right - left, s->rect.bottom - s->rect.top, PATINVERT);
  s->bracket = true;
}

bool makeBand(DCState *s) {
  if (s->bandDC == nullptr) s->bandDC = CreateCompatibleDC(s->dc);
  if (s->bandDC == nullptr) return false;
  const QSInt32 width = s->rect.right - s->rect.left, height = s->rect.bottom - s->rect.top;
  s->bandW = ((width + 31) / 32) * 32;
  if (s->bandW <= 0) s->bandW = 32;
  s->bandH = std::max<QSInt32>(1, std::min<QSInt32>(height, kBandLimit / (s->bandW / 8)));
  s->bandX = s->rect.left, s->bandY = s->rect.top, s->bandEnd = s->rect.top + s->bandH;
  s->bandBitmap = CreateBitmap(s->bandW, s->bandH, 1, 1, nullptr);
  if (s->bandBitmap == nullptr) return false;
  s->bandOld = SelectObject(s->bandDC, s->bandBitmap);
  return true;
}

bool paintRect(void *data, QSInt32 x, QSInt32 y, QSInt32 w, QSInt32 h) {
  DCState *s = static_cast<DCState *>(data);
  DWORD rop = PATCOPY;
  if (s->xorMode)
    rop = DSTINVERT;
  else if (black(s))
    rop = BLACKNESS;
  else if (white(s))
    rop = WHITENESS;
  return DevDCPatBlt(s->dc, x, y, w, h, rop) != 0;
}

bool paintBand(void *data, QSInt32 x, QSInt32 y, QSInt32 w, QSInt32 h) {
  DCState *s = static_cast<DCState *>(data);
  return DevDCPatBlt(s->bandDC, x - s->bandX, y - s->bandY, w, h, BLACKNESS) != 0;
}

// Sends the band's rows to the DC and clears it for the next rows.
bool flushBand(DCState *s) {
  if (!s->bandDirty) return true;
  s->bandDirty = false;
  if (!s->xorMode && !black(s)) bracket(s);
  const QSInt32 rows = std::min(s->bandH, s->rect.bottom - s->bandY);
  const bool ok = BitBlt(s->dc, s->bandX, s->bandY, s->rect.right - s->rect.left, rows, s->bandDC, 0, 0,
                         s->xorMode ? kSrcInvertNot : SRCAND) != 0;
  DevDCPatBlt(s->bandDC, 0, 0, s->bandW, s->bandH, WHITENESS);
  return ok;
}

void flushMaskBuffer(DevRecord *dev, DCState *s) {
  if (!s->maskPending) return;
  s->maskPending = false;
  const QSInt32 rows = s->maskEnd - s->maskFirst;
  if (rows > 0) DCMaskRows(dev, s->maskFirst, rows, s->maskBuf, s->maskRowBytes);
}

DevBool maskRowsBuffered(DevRecord *dev, QSInt32 firstRow, QSInt32 rowCount, const uint8_t *mask, QSInt32 rowBytes) {
  DCState *s = DCOf(dev);
  if (s == nullptr || s->dc == nullptr) return 1;
  const QSInt32 copy = std::min(rowBytes, s->maskRowBytes);
  for (QSInt32 i = 0; i < rowCount; ++i) {
    const QSInt32 y = firstRow + i;
    if (!s->maskPending || y < s->maskFirst || y >= s->maskFirst + s->maskCapacity) {
      flushMaskBuffer(dev, s);
      s->maskFirst = y;
      s->maskEnd = y;
      std::memset(s->maskBuf, 0, static_cast<size_t>(s->maskCapacity) * s->maskRowBytes);
      s->maskPending = true;
    }
    if (y >= s->rect.bottom) continue;
    std::memcpy(s->maskBuf + static_cast<size_t>(y - s->maskFirst) * s->maskRowBytes,
                mask + static_cast<int64_t>(i) * rowBytes, static_cast<size_t>(copy));
    s->maskEnd = std::max(s->maskEnd, y + 1);
  }
  return 1;
}

DevBool spansBand(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount) {
  DCState *s = DCOf(dev);
  if (s == nullptr || s->dc == nullptr || s->bandBitmap == nullptr) {
    if (s != nullptr) s->row += rowCount;
    return 1;
  }
  bool ok = true;
  const QSInt32 n = runRow[0] < 0 ? 0 : runRow[0];
  while (rowCount > 0) {
    if (s->row >= s->bandEnd) {
      ok = flushBand(s) && ok;
      s->bandY = s->row, s->bandEnd = s->row + s->bandH;
    }
    const QSInt32 rows = std::min(rowCount, s->bandEnd - s->row);
    for (QSInt32 k = 0; k < n; ++k) {
      const QSInt32 a = std::max<QSInt32>(runRow[1 + 2 * k], std::max<QSInt32>(s->bandX, dev->frame->left));
      const QSInt32 b = std::min<QSInt32>(runRow[2 + 2 * k], std::min<QSInt32>(s->bandX + s->bandW, dev->frame->right));
      if (a < b) ok = paintBand(s, a, s->row, b - a, rows) && ok;
    }
    if (n > 0) s->bandDirty = true;
    s->row += rows, rowCount -= rows;
  }
  return ok ? 1 : 0;
}

}  // namespace

void DCBandFree(DCState *s) {
  if (s->bandBitmap == nullptr) return;
  if (s->bandDC != nullptr) SelectObject(s->bandDC, s->bandOld);
  DeleteObject(s->bandBitmap);
  s->bandBitmap = nullptr, s->bandOld = nullptr;
}

void DCBeginFill(DevRecord *dev, DCState *s, QSInt32 kind, DevBool second, QSInt32 flags, const QSDevRect *rect) {
  s->xorMode = kind != DevFillCoverage && (flags & DevColourXor) != 0;
  s->rect = *rect;
  s->row = rect->top;
  s->kind = kind;
  s->bracket = s->bandDirty = false;
  s->merger = DevDCSpanMerger{};
  s->merger.paint = paintRect;
  s->merger.data = s;
  dev->fillSpans = DCSpans;
  dev->fillMaskRows = DCMaskRows;
  if (s->dc == nullptr) return;
  const QSInt32 width = rect->right - rect->left, height = rect->bottom - rect->top;
  if (width <= 0 || height <= 0) return;
  if (kind == DevFillMask && second) {
    const QSInt32 rowBytes = ((width + 31) >> 3) & ~3;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(height) * rowBytes, kRowBufferLimit);
    const QSInt32 rows = std::max<QSInt32>(1, static_cast<QSInt32>(want / rowBytes));
    s->maskBuf = static_cast<uint8_t *>(GPortAlloc(&dev->alloc, static_cast<size_t>(rows) * rowBytes));
    if (s->maskBuf != nullptr) {
      s->maskCapacity = rows, s->maskRowBytes = rowBytes, s->maskPending = false;
      dev->fillMaskRows = maskRowsBuffered;
    }
  }
  if (kind == DevFillMask || (kind == DevFillRuns && !display(s))) {
    if (!makeBand(s)) {
      DCBandFree(s);
      return;
    }
    if (kind == DevFillRuns) {
      dev->fillSpans = spansBand;
      DevDCPatBlt(s->bandDC, 0, 0, s->bandW, s->bandH, WHITENESS);
    }
  }
}

DevBool DCMaskRows(DevRecord *dev, QSInt32 firstRow, QSInt32 rowCount, const uint8_t *mask, QSInt32 rowBytes) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return 0;
  s->row = firstRow + rowCount;
  if (s->dc == nullptr || s->bandBitmap == nullptr || rowCount <= 0) return 1;
  DWORD rop;
  bool complement = false;
  if (s->xorMode) {
    rop = SRCINVERT;
  } else if (white(s)) {
    rop = SRCPAINT;
  } else if (black(s)) {
    rop = SRCAND, complement = true;
  } else if (display(s)) {
    rop = kBrushWhereSet;
  } else {
    bracket(s);
    rop = SRCAND, complement = true;
  }
  const QSInt32 bandRowBytes = s->bandW / 8;
  const QSInt32 copy = std::min(rowBytes, bandRowBytes);
  std::vector<uint8_t> slice;
  if (!DevTry([&] {
        slice.resize(static_cast<size_t>(bandRowBytes) * s->bandH);
        return true;
      }))
    return 0;
  bool ok = true;
  for (QSInt32 done = 0; done < rowCount;) {
    const QSInt32 rows = std::min(s->bandH, rowCount - done);
    std::fill(slice.begin(), slice.end(), complement ? 0xFF : 0);
    for (QSInt32 i = 0; i < rows; ++i) {
      uint8_t *to = slice.data() + static_cast<size_t>(i) * bandRowBytes;
      const uint8_t *from = mask + static_cast<int64_t>(done + i) * rowBytes;
      for (QSInt32 k = 0; k < copy; ++k) to[k] = complement ? static_cast<uint8_t>(~from[k]) : from[k];
    }
    SetBitmapBits(s->bandBitmap, static_cast<DWORD>(rows) * bandRowBytes, slice.data());
    ok = BitBlt(s->dc, s->rect.left, firstRow + done, s->rect.right - s->rect.left, rows, s->bandDC, 0, 0, rop) && ok;
    done += rows;
  }
  return ok ? 1 : 0;
}

DevBool DCSpans(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return 0;
  const QSInt32 y = s->row;
  s->row += rowCount;
  if (s->dc == nullptr) return 1;
  return s->merger.Row(runRow, y, rowCount, dev->frame->left, dev->frame->right) ? 1 : 0;
}

void DCEndFill(DevRecord *dev) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return;
  if (s->maskBuf != nullptr) {
    flushMaskBuffer(dev, s);
    GPortFree(&dev->alloc, s->maskBuf);
    s->maskBuf = nullptr, s->maskCapacity = 0;
    dev->fillMaskRows = DCMaskRows;
  }
  if (s->dc != nullptr) s->merger.Flush();
  s->merger.pending = false;
  if (s->bandBitmap != nullptr) {
    if (s->kind == DevFillRuns && s->dc != nullptr) flushBand(s);
    if (s->bracket && s->dc != nullptr) {
      const QSInt32 left = s->rect.left & ~15;
      DevDCPatBlt(s->dc, left, s->rect.top, s->rect.right - left, s->rect.bottom - s->rect.top, PATINVERT);
    }
    DCBandFree(s);
  }
  s->bracket = false;
  dev->fillSpans = DCSpans;
}
