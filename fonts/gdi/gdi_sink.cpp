// The GDI glyph sink: batches of glyph masks from the font server's show
// engine, combined into a band and blitted once, or blitted one by one
// when the batch's box does not fit the band.
#include "gdi_sink.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A show runs in three steps. Begin sets up the batch and, when its box fits, fills the needed
// part of the band with ones. Draw then combines each mask into the band or blits it at once, and
// end blits the band if it was used and puts the old brush back. The band, batch state, saved
// brush and memory context are single globals without a lock, so batches must not nest or overlap.
// Both kinds of blit go through gBlit, which a test can replace.
alignas(4) unsigned char gBand[GDISinkBandBytes];
GDISinkBatch gBatch = {};
void *gOldBrush = nullptr;
GDISinkBlitProc gBlit = GDISinkBlit;

// ---- Combiners, one per shift ----

inline QSUns16 ReadWord(const unsigned char *p) { return (QSUns16)((p[0] << 8) | p[1]); }
inline void AndWord(unsigned char *p, QSUns16 w) {
  p[0] &= (unsigned char)(w >> 8);
  p[1] &= (unsigned char)w;
}

// The mask's words of each row (the last one cut by lastMask) go into the
// band words from firstWord on, of which room fit in a band row; the
// carry of the last word goes into one more word when it fits.
template <int S>
void CombineShift(unsigned char *band, QSInt32 bandRowBytes, QSInt32 firstWord, QSInt32 room, const unsigned char *mask,
                  QSInt32 maskRowBytes, QSInt32 words, QSUns16 lastMask, QSInt32 rows) {
  for (QSInt32 r = 0; r < rows; ++r) {
    unsigned char *b = band + (size_t)r * (size_t)bandRowBytes + (size_t)firstWord * 2;
    const unsigned char *m = mask + (size_t)r * (size_t)maskRowBytes;
    // Starts as all ones, so the bits shifted into the first word leave the band pixels to the
    // left of the mask as they are.
    QSUns16 carry = 0xFFFF;
    for (QSInt32 k = 0; k < words && k < room; ++k) {
      QSUns16 w = ReadWord(m + 2 * k);
      if (k == words - 1) w &= lastMask;
      const QSUns16 inv = (QSUns16)~w;
      if constexpr (S == 0) {
        AndWord(b + 2 * k, inv);
      } else {
        // The last S pixels of the word before enter from the left, followed by the first 16 - S
        // of this one. For S = 5 and a one-word mask, the first band word is ANDed with 0xF800 |
        // inv >> 5 and the next with inv << 11 | 0x07FF, cut to 16 bits.
        AndWord(b + 2 * k, (QSUns16)((carry << (16 - S)) | (inv >> S)));
        carry = inv;
      }
    }
    if constexpr (S != 0) {
      // The low bits are filled with ones to spare the pixels after the mask. Without room the
      // carry is dropped, as it would otherwise land in the next band row.
      if (words < room) AndWord(b + 2 * words, (QSUns16)((carry << (16 - S)) | (0xFFFF >> S)));
    }
  }
}

using Combiner = void (*)(unsigned char *, QSInt32, QSInt32, QSInt32, const unsigned char *, QSInt32, QSInt32, QSUns16,
                          QSInt32);
template <int... S>
constexpr std::array<Combiner, sizeof...(S)> MakeCombiners(std::integer_sequence<int, S...>) {
  return {CombineShift<S>...};
}
// Indexed by the low four bits of x, so each shift is a constant inside its loops.
constexpr std::array<Combiner, 16> kCombiners = MakeCombiners(std::make_integer_sequence<int, 16>{});

// ---- Brush and memory context ----

void SelectBlackBrush(void *dc) {
#ifdef _WIN32
  gOldBrush = SelectObject(static_cast<HDC>(dc), GetStockObject(BLACK_BRUSH));
#else
  (void)dc;
  gOldBrush = nullptr;
#endif
}

void RestoreBrush(void *dc) {
#ifdef _WIN32
  if (gOldBrush) SelectObject(static_cast<HDC>(dc), static_cast<HGDIOBJ>(gOldBrush));
#else
  (void)dc;
#endif
  // Cleared so that a second restore does not select an outdated brush.
  gOldBrush = nullptr;
}

#ifdef _WIN32
HDC gMemoryDC = nullptr;
int gMemoryTechnology = -1;

// Kept between blits; made again for a target of another technology.
HDC MemoryContext(HDC target) {
  const int technology = GetDeviceCaps(target, TECHNOLOGY);
  if (gMemoryDC && technology == gMemoryTechnology) return gMemoryDC;
  if (gMemoryDC) DeleteDC(gMemoryDC);
  gMemoryDC = CreateCompatibleDC(target);
  gMemoryTechnology = gMemoryDC ? technology : -1;
  return gMemoryDC;
}
#endif

// ---- Sink procedures ----

void GDISinkBeginBatch(void *dc, const QSInt32 *bounds, void *, void *, void *, void *) {
  gBatch = GDISinkBatch{};
  if (!bounds) {
    gBatch.direct = true;
  } else {
    gBatch.x0 = bounds[0], gBatch.y0 = bounds[1], gBatch.x1 = bounds[2], gBatch.y1 = bounds[3];
    // Taken in 64 bits, since the difference of two 32-bit bounds can overflow.
    const int64_t width = (int64_t)gBatch.x1 - gBatch.x0, height = (int64_t)gBatch.y1 - gBatch.y0;
    if (width < 0 || height < 0 || width > 0x7FFF || height > 0x7FFF) {
      gBatch.direct = true;
    } else {
      // Rounded up to whole 16-bit words: a width of 100 becomes 112 bits, or 14 bytes.
      gBatch.rowBytes = (QSInt32)(((width + 15) & ~(int64_t)15) / 8);
      // One row more than the box. A mask may reach into it, but the end of the batch blits only
      // the box's own rows.
      gBatch.rows = (QSInt32)height + 1;
      // For a height of 200 there are 201 rows and 16384 / 201 is 81, so rows of up to 80 bytes
      // (640 pixels) fit. The divisor is at least 1 because of the added row.
      if (GDISinkBandBytes / gBatch.rows < gBatch.rowBytes)
        gBatch.direct = true;
      else
        std::memset(gBand, 0xFF, (size_t)gBatch.rows * (size_t)gBatch.rowBytes);
    }
  }
  SelectBlackBrush(dc);
}

void GDISinkDrawMask(void *dc, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height, const unsigned char *bits,
                     QSInt32 srcX, QSInt32 srcY, QSInt32 rowBytes, void *) {
  if (!bits || width < 0 || height < 0) return;
  // The bytes a mask row needs in whole words: 2 for width 10, 4 for width 17. Masks with shorter
  // rows stay out of the band because the combiner reads whole words.
  const QSInt32 l = ((width + 15) >> 3) & ~1;
  // Only a mask that lies wholly in the band goes into it; any other is
  // blitted where it stands.
  const bool inBand = !gBatch.direct && srcX == 0 && srcY == 0 && x >= gBatch.x0 && y >= gBatch.y0 &&
                      (int64_t)x + width <= (int64_t)gBatch.x0 + (int64_t)gBatch.rowBytes * 8 &&
                      (int64_t)y + height <= (int64_t)gBatch.y0 + gBatch.rows && rowBytes >= l;
  if (!inBand) {
    if (width > 0 && height > 0) gBlit(dc, x, y, width, height, bits, srcX, srcY, rowBytes, true);
    return;
  }
  // An empty mask inside the band counts as drawn too, so the end of the batch blits even when no
  // bit was cleared.
  gBatch.drawn = true;
  if (width == 0 || height == 0 || rowBytes == 0) return;
  GDISinkCombine(gBand, gBatch.rowBytes, gBatch.rows, x - gBatch.x0, y - gBatch.y0, bits, rowBytes, width, height);
}

void GDISinkEndBatch(void *dc) {
  if (gBatch.drawn && !gBatch.direct) {
    gBlit(dc, gBatch.x0, gBatch.y0, gBatch.x1 - gBatch.x0, gBatch.y1 - gBatch.y0, gBand, 0, 0, gBatch.rowBytes, false);
    std::memset(gBand, 0xFF, (size_t)gBatch.rows * (size_t)gBatch.rowBytes);
  }
  RestoreBrush(dc);
  // The zeroed box holds no pixels, so a non-empty mask drawn before the next begin fails the band
  // test and is blitted directly.
  gBatch = GDISinkBatch{};
}

void Nothing(void *) {}
void BeginPath(void *, const QSInt16 *, void *, void *) {}
void NoPoint(const QSFixed *, void *) {}
void NoCurve(const QSFixed *, const QSFixed *, const QSFixed *, void *) {}

// Outlines reach this sink only to be dropped.
const FSGlyphSinkProcs kSink = {
    GDISinkBeginBatch, GDISinkDrawMask, GDISinkEndBatch, {nullptr, reinterpret_cast<void *>(&Nothing), nullptr},
    BeginPath,         Nothing,         Nothing,         NoPoint,
    NoPoint,           NoCurve,         Nothing};

}  // namespace

void GDISinkCombine(unsigned char *band, QSInt32 bandRowBytes, QSInt32 bandRows, QSInt32 x, QSInt32 y,
                    const unsigned char *mask, QSInt32 maskRowBytes, QSInt32 width, QSInt32 height) {
  if (!band || !mask || x < 0 || y < 0 || width <= 0 || height <= 0 || bandRowBytes < 2 || bandRows <= 0) return;
  const QSInt32 words = ((width + 15) >> 4);
  // Each mask row must hold all the words read from it, or the last read would run into the next
  // row or past the data.
  if (maskRowBytes < words * 2 || y >= bandRows) return;
  // For x = 21 the mask starts in word 1 with a shift of 5; a band row of 14 bytes then leaves
  // room for 6 words.
  const QSInt32 firstWord = x >> 4, room = bandRowBytes / 2 - firstWord;
  if (room <= 0) return;
  const QSInt32 rest = width & 15;
  // Width 10 keeps the top ten bits, 0xFFC0. A multiple of 16 needs its own case, since shifting
  // by 16 would leave a zero mask and lose the last word's ink.
  const QSUns16 lastMask = rest ? (QSUns16)(0xFFFF << (16 - rest)) : (QSUns16)0xFFFF;
  // Rows below the band are cut off here; the combiners do no row check of their own.
  const QSInt32 rows = height < bandRows - y ? height : bandRows - y;
  kCombiners[(size_t)(x & 15)](band + (size_t)y * (size_t)bandRowBytes, bandRowBytes, firstWord, room, mask,
                               maskRowBytes, words, lastMask, rows);
}

QSInt32 GDISinkDrawTest(void *, QSInt32 kind, const QSInt16 *clip, QSInt32 fill, QSInt32, const QSFixed *) {
  if (kind == 0) return 1;
  if (clip) return 3;
  if (fill != 1) return 2;
  return 1;
}

QSBool GDISinkInstall(void) {
  const FSMemSettings settings{&kSink, GDISinkDrawTest, GDISinkGlyphBytes, GDISinkCharstringBytes, GDISinkScratchBytes};
  FSSetGlyphSink(&settings);
  std::memset(gBand, 0xFF, sizeof gBand);
  gBatch = GDISinkBatch{};
  return 1;
}

const FSGlyphSinkProcs *GDISinkProcs(void) { return &kSink; }
// This is the live state, not a copy: the end of a batch zeroes it, so bounds and flags have to be
// read before then.
const GDISinkBatch *GDISinkBatchState(void) { return &gBatch; }
const unsigned char *GDISinkBand(void) { return gBand; }

void GDISinkBlit(void *dc, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height, const unsigned char *bits, QSInt32 srcX,
                 QSInt32 srcY, QSInt32 rowBytes, bool direct) {
  // The bitmap covers the source offsets and the blit, in whole words a row.
  if (!dc || !bits || width <= 0 || height <= 0 || srcX < 0 || srcY < 0 || rowBytes <= 0 || (rowBytes & 1) ||
      (int64_t)width + srcX > (int64_t)rowBytes * 8 || (int64_t)height + srcY > 0x7FFF)
    return;
#ifdef _WIN32
  HDC target = static_cast<HDC>(dc);
  HDC memory = MemoryContext(target);
  if (!memory) return;
  // The cast only satisfies the field's type: GDI copies the bits into the new bitmap and does not
  // write to them.
  BITMAP bm{0, width + srcX, height + srcY, rowBytes, 1, 1, const_cast<unsigned char *>(bits)};
  HBITMAP bitmap = CreateBitmapIndirect(&bm);
  if (!bitmap) return;
  HGDIOBJ before = SelectObject(memory, bitmap);
  // BitBlt takes the source position in the memory context's logical units, so the pixel offsets
  // are converted first.
  POINT src{srcX, srcY};
  DPtoLP(memory, &src, 1);
  BitBlt(target, x, y, width, height, memory, src.x, src.y, direct ? GDISinkRopDirect : GDISinkRopBand);
  // The bitmap has to leave the context first, because GDI does not delete one that is still
  // selected.
  SelectObject(memory, before);
  DeleteObject(bitmap);
#else
  (void)x, (void)y, (void)direct;
#endif
}

GDISinkBlitProc GDISinkSetBlitProc(GDISinkBlitProc proc) {
  const GDISinkBlitProc before = gBlit;
  // Never left null, so the sink procedures call it without a test.
  gBlit = proc ? proc : GDISinkBlit;
  return before;
}

void GDISinkReleaseMemoryContext(void) {
#ifdef _WIN32
  if (gMemoryDC) DeleteDC(gMemoryDC);
  gMemoryDC = nullptr;
  gMemoryTechnology = -1;
#endif
}
