// TIFF and PNG predictors.
#include "qs_filters.h"

#include <cstdlib>
#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {
// Rows longer than this come from no sane image; such parameters are refused
// instead of allocating row buffers for them.
constexpr int64_t kMaxRowBytes = 1 << 22;
constexpr int kMaxTiffColors = 64;
}  // namespace

struct QSPredictorRec {
  bool encode;
  int predictor;
  int columns;
  int colors;
  int bits;
  int bpp;  // bytes per pixel, at least 1
  int bpr;  // bytes per row
  // TIFF: running left values per component and the position in the row.
  int left[kMaxTiffColors];
  int64_t valueInRow;
  int64_t byteInRow;
  // PNG: previous and current rows, the current row's tag and fill.
  unsigned char *prev;
  unsigned char *row;
  int tag;  // -1 while the tag byte of the row has not arrived
  int rowFill;
  unsigned char *out;  // PNG encoding output area
  int64_t outSize;
  // A last row cut short, handed out in pieces by FilterPredictorFinish.
  bool finishing;
  int64_t finishPos, finishLeft;
};

extern "C" void QSFilterParamsDefault(QSFilterParams *p) {
  p->predictor = 1;
  p->columns = 1;
  p->colors = 1;
  p->bitsPerComponent = 8;
  p->earlyChange = 1;
  p->effort = -1;
}

extern "C" void FilterPredictorDestroy(QSPredictor s) {
  if (!s) return;
  QSMemFree(s->prev);
  QSMemFree(s->row);
  QSMemFree(s->out);
  QSMemFree(s);
}

extern "C" QSPredictor FilterPredictorNew(const QSFilterParams *p, QSInt32 bufferSize, QSBool encode) {
  int pred = p->predictor;
  int columns = p->columns, colors = p->colors, bits = p->bitsPerComponent;
  if (pred < 0 || (pred >= 3 && pred <= 9) || pred > 15) return nullptr;
  if (pred == 2) {
    if (columns < 1 || colors < 1 || colors > kMaxTiffColors || !(bits == 1 || bits == 2 || bits == 4 || bits == 8))
      return nullptr;
  } else if (pred >= 10) {
    if (columns < 1 || colors < 1 || bits < 1) return nullptr;
  }
  int64_t bpr = pred >= 2 ? ((int64_t)colors * bits * columns + 7) / 8 : 0;
  int64_t bpp = pred >= 2 ? ((int64_t)colors * bits + 7) / 8 : 1;
  if (bpr > kMaxRowBytes || bpp > kMaxRowBytes) return nullptr;

  auto *s = static_cast<QSPredictor>(QSMemCallocChecked(1, sizeof(QSPredictorRec)));
  s->encode = encode != 0;
  s->predictor = pred < 2 ? 1 : pred;
  s->columns = columns;
  s->colors = colors;
  s->bits = bits;
  s->bpp = (int)(bpp < 1 ? 1 : bpp);
  s->bpr = (int)bpr;
  s->tag = -1;
  if (s->predictor >= 10) {
    s->prev = static_cast<unsigned char *>(QSMemCalloc(1, (QSUns32)s->bpr));
    s->row = static_cast<unsigned char *>(QSMemCalloc(1, (QSUns32)s->bpr));
    if (s->prev && s->row) {
      // Rows continue across calls, so output goes to an area of its own.
      int64_t in = bufferSize > 0 ? bufferSize : 1;
      s->outSize = encode ? (in / s->bpr + 2) * (int64_t)(s->bpr + 1) : in + s->bpr;
      s->out = static_cast<unsigned char *>(QSMemAlloc((QSUns32)s->outSize));
    }
    if (!s->prev || !s->row || !s->out) {
      FilterPredictorDestroy(s);
      QSRaiseNoReturn(QSErrNoMemory);
    }
  }
  return s;
}

namespace {

void TiffApply(QSPredictor s, unsigned char *buf, int64_t n) {
  const int64_t valuesPerRow = (int64_t)s->columns * s->colors;
  if (s->bits == 8) {
    for (int64_t i = 0; i < n; ++i) {
      int comp = (int)(s->valueInRow % s->colors);
      if (s->valueInRow < s->colors) s->left[comp] = 0;
      int v = buf[i];
      if (s->encode) {
        buf[i] = (unsigned char)(v - s->left[comp]);
        s->left[comp] = v;
      } else {
        v = (v + s->left[comp]) & 0xFF;
        buf[i] = (unsigned char)v;
        s->left[comp] = v;
      }
      if (++s->valueInRow == valuesPerRow) s->valueInRow = 0;
    }
    return;
  }
  // Packed samples: every byte belongs to one row; spare bits at a row's end
  // stay as they are.
  const int bits = s->bits, mask = (1 << bits) - 1;
  for (int64_t i = 0; i < n; ++i) {
    int byte = buf[i];
    for (int shift = 8 - bits; shift >= 0 && s->valueInRow < valuesPerRow; shift -= bits) {
      int comp = (int)(s->valueInRow % s->colors);
      if (s->valueInRow < s->colors) s->left[comp] = 0;
      int v = (byte >> shift) & mask;
      int r;
      if (s->encode) {
        r = (v - s->left[comp]) & mask;
        s->left[comp] = v;
      } else {
        r = (v + s->left[comp]) & mask;
        s->left[comp] = r;
      }
      byte = (byte & ~(mask << shift)) | (r << shift);
      ++s->valueInRow;
    }
    buf[i] = (unsigned char)byte;
    if (++s->byteInRow == s->bpr) {
      s->byteInRow = 0;
      s->valueInRow = 0;
    }
  }
}

inline int Paeth(int a, int b, int c) {
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Decodes the first n bytes of the row in s->row with tag s->tag (n is the
// row length except for a last row cut short); false for a bad tag.
bool PngDecodeRow(QSPredictor s, int n) {
  unsigned char *r = s->row, *u = s->prev;
  const int bpp = s->bpp;
  switch (s->tag) {
    case 0: break;
    case 1:
      for (int i = bpp; i < n; ++i) r[i] = (unsigned char)(r[i] + r[i - bpp]);
      break;
    case 2:
      for (int i = 0; i < n; ++i) r[i] = (unsigned char)(r[i] + u[i]);
      break;
    case 3:
      for (int i = 0; i < n; ++i) r[i] = (unsigned char)(r[i] + (((i >= bpp ? r[i - bpp] : 0) + u[i]) >> 1));
      break;
    case 4:
      for (int i = 0; i < n; ++i)
        r[i] = (unsigned char)(r[i] + Paeth(i >= bpp ? r[i - bpp] : 0, u[i], i >= bpp ? u[i - bpp] : 0));
      break;
    default: return false;
  }
  return true;
}

int PngDecode(QSPredictor s, unsigned char **bufp, int64_t n, QSInt32 *outCount) {
  const unsigned char *buf = *bufp;
  int64_t out = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (s->tag < 0) {
      s->tag = buf[i];
      if (s->tag > 4) return -1;
      continue;
    }
    s->row[s->rowFill++] = buf[i];
    if (s->rowFill == s->bpr) {
      if (!PngDecodeRow(s, s->bpr)) return -1;
      if (out + s->bpr > s->outSize) return -1;
      std::memcpy(s->out + out, s->row, (size_t)s->bpr);
      out += s->bpr;
      std::swap(s->prev, s->row);
      s->rowFill = 0;
      s->tag = -1;
    }
  }
  *bufp = s->out;
  *outCount = (QSInt32)out;
  return 0;
}

void PngEncodeRow(QSPredictor s, unsigned char *dst, int n) {
  const int tag = s->predictor == 15 ? 1 : s->predictor - 10;
  const unsigned char *r = s->row, *u = s->prev;
  const int bpp = s->bpp;
  dst[0] = (unsigned char)tag;
  for (int i = 0; i < n; ++i) {
    int a = i >= bpp ? r[i - bpp] : 0, b = u[i], c = i >= bpp ? u[i - bpp] : 0;
    int pr = 0;
    switch (tag) {
      case 1: pr = a; break;
      case 2: pr = b; break;
      case 3: pr = (a + b) >> 1; break;
      case 4: pr = Paeth(a, b, c); break;
      default: pr = 0; break;
    }
    dst[1 + i] = (unsigned char)(r[i] - pr);
  }
}

int PngEncode(QSPredictor s, unsigned char **buf, int64_t n, QSInt32 *outCount) {
  int64_t out = 0;
  for (int64_t i = 0; i < n; ++i) {
    s->row[s->rowFill++] = (*buf)[i];
    if (s->rowFill == s->bpr) {
      if (out + s->bpr + 1 > s->outSize) return -1;
      PngEncodeRow(s, s->out + out, s->bpr);
      out += s->bpr + 1;
      std::swap(s->prev, s->row);
      s->rowFill = 0;
    }
  }
  *buf = s->out;
  *outCount = (QSInt32)out;
  return 0;
}

}  // namespace

extern "C" QSInt32 FilterPredictorApply(unsigned char **buf, QSInt32 *count, QSPredictor s) {
  if (!s || s->predictor < 2 || *count <= 0) return 0;
  if (s->predictor == 2) {
    TiffApply(s, *buf, *count);
    return 0;
  }
  if (s->encode) return PngEncode(s, buf, *count, count);
  return PngDecode(s, buf, *count, count);
}

extern "C" QSInt32 FilterPredictorFinish(unsigned char **buf, QSInt32 *count, QSPredictor s) {
  const QSInt32 most = *count > 0 ? *count : 1;
  *count = 0;
  if (!s || s->predictor < 10) return 0;
  if (!s->finishing) {
    s->finishing = true;
    // The data ended inside a row: its bytes are still data. They depend only
    // on bytes before them, so the short row decodes (or encodes) as a row would.
    const int n = s->rowFill;
    s->rowFill = 0;
    s->finishPos = 0;
    s->finishLeft = 0;
    if (n == 0) return 0;
    if (s->encode) {
      PngEncodeRow(s, s->out, n);
      s->finishLeft = n + 1;
    } else {
      if (s->tag < 0 || !PngDecodeRow(s, n)) return -1;
      std::memcpy(s->out, s->row, (size_t)n);
      s->finishLeft = n;
    }
  }
  const int64_t k = s->finishLeft < most ? s->finishLeft : most;
  *buf = s->out + s->finishPos;
  *count = (QSInt32)k;
  s->finishPos += k;
  s->finishLeft -= k;
  return 0;
}
