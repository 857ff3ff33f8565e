// Fills on memory devices: spans, mask rows and coverage rows painted with
// the colour cell (whole bytes from the cell's row pattern where they can)
// or blended with it, and the per-pixel fills kept as their reference.
#include "memdev_pixel.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Paints one pixel from the cell. y is the device row and xr counts from the frame's left edge,
// matching the way MemDevSetColour laid out the cell.
void paint(MemDevState *s, uint8_t *row, QSInt32 xr, QSInt32 y) {
  const QSUns32 c = s->cell[y & 7][xr & 3];
  if (!s->xorMode) {
    setPixel(s->frame, row, xr, c);
  } else if (s->frame->depth == 32) {  // xor leaves the fourth byte, which holds no colour
    // With format flag 1 the bytes run from the low end and the spare one is last; otherwise it is
    // first. It is saved and put back around the xor.
    uint8_t *spare = row + 4 * xr + ((s->frame->formatFlags & 1) ? 3 : 0);
    const uint8_t keep = *spare;
    setPixel(s->frame, row, xr, getPixel(s->frame, row, xr) ^ c);
    *spare = keep;
  } else {
    setPixel(s->frame, row, xr, getPixel(s->frame, row, xr) ^ c);
  }
}

// The length must hold whole groups of four pixels at every depth, such as 12 bytes at 24 bits and
// 16 at 32. Otherwise indexing with k % kPat would shift the pattern at each wrap.
constexpr int kPat = MemDevState::kPatternBytes;

// Cell row r as frame bytes from the frame's first pixel on.
const uint8_t *rowPattern(MemDevState *s, int r) {
  const DevFrame *f = s->frame;
  // Depth and byte order decide how the cell turns into bytes, so a change in either drops all the
  // rows made so far.
  const QSInt32 format = (f->depth << 1) | (f->formatFlags & 1);
  if (s->patternFormat != format) s->patternFormat = format, s->patternRows = 0;
  uint8_t *p = s->pattern[r];
  // Rows are built on first use, one bit per row in patternRows. A fill that touches two rows of
  // the cell builds just those two.
  if (!(s->patternRows & (1u << r))) {
    std::memset(p, 0, kPat);
    const QSInt32 pixels = kPat * 8 / f->depth;
    for (QSInt32 x = 0; x < pixels; ++x) setPixel(f, p, x, s->cell[r][x & 3]);
    // The second copy lets a reader start at any offset below kPat and take kPat bytes without
    // wrapping.
    std::memcpy(p + kPat, p, kPat);
    // Holds the byte value when the whole row is one repeated byte, and -1 when it is not. Fills
    // use it to choose memset.
    s->patternByte[r] = p[0];
    for (int i = 1; i < kPat; ++i)
      if (p[i] != p[0]) s->patternByte[r] = -1;
    s->patternRows = static_cast<uint8_t>(s->patternRows | (1u << r));
  }
  return p;
}

// Paints frame pixels d <= x < e of a row in device row y with the cell,
// as paint does pixel by pixel: whole bytes from the row's pattern, the
// bytes at packed ends merged under masks.
void paintRange(MemDevState *s, uint8_t *row, QSInt32 d, QSInt32 e, QSInt32 y) {
  if (d >= e) return;
  const DevFrame *f = s->frame;
  const int r = y & 7;
  const bool x = s->xorMode;
  const uint8_t *pat = rowPattern(s, r);
  // The range in bits. At depth 1, d = 3 and e = 12 give bytes 0 to 1: the first is merged under
  // 0xFF >> 3 = 0x1F, the last under 0xF0.
  const int64_t b0 = static_cast<int64_t>(d) * f->depth, b1 = static_cast<int64_t>(e) * f->depth;
  int64_t k0 = b0 >> 3;
  const int64_t k1 = b1 >> 3;
  if (b0 & 7) {
    uint8_t m = static_cast<uint8_t>(0xFF >> (b0 & 7));
    // Both ends can fall in one byte, and then the two masks are combined: pixels 2 to 4 at depth
    // 1 give 0x3F & ~0x07 = 0x38.
    if (k0 == k1) {
      m = static_cast<uint8_t>(m & ~(0xFF >> (b1 & 7)));
      mergeByte(row + k0, pat[k0 % kPat], m, x);
      return;
    }
    mergeByte(row + k0, pat[k0 % kPat], m, x);
    ++k0;
  }
  if (k0 < k1) {
    if (x) {
      int j = static_cast<int>(k0 % kPat);
      for (int64_t k = k0; k < k1; ++k) {
        row[k] ^= pat[j];
        if (++j == kPat) j = 0;
      }
    } else if (s->patternByte[r] >= 0) {
      std::memset(row + k0, s->patternByte[r], static_cast<size_t>(k1 - k0));
    } else {
      // The source pointer stays put, because each step of kPat bytes comes back to the same place
      // in the pattern.
      const uint8_t *from = pat + k0 % kPat;
      for (int64_t k = k0; k < k1; k += kPat)
        std::memcpy(row + k, from, static_cast<size_t>(std::min<int64_t>(kPat, k1 - k)));
    }
  }
  // When the range ends on a byte boundary, byte k1 is already outside it and is left alone. At
  // the end of a row it may not belong to the row.
  if (b1 & 7) mergeByte(row + k1, pat[k1 % kPat], static_cast<uint8_t>(~(0xFF >> (b1 & 7))), x);
}

// The first bit of a mask row from bx on, below end, that is set (or
// clear); end when there is none.
QSInt32 findBit(const uint8_t *bits, QSInt32 bx, QSInt32 end, bool set) {
  // A search for clear bits becomes one for set bits by flipping each byte, so a single loop
  // serves both.
  const uint8_t flip = set ? 0 : 0xFF;
  const uint64_t none = set ? 0 : ~uint64_t{0};
  while (bx < end) {
    // Eight bytes at a time past a long stretch with nothing to find.
    if ((bx & 7) == 0) {
      // Copied into the word because the row need not be aligned. The test against end keeps the
      // eight bytes within the bits asked for.
      uint64_t word;
      while (bx + 64 <= end && (std::memcpy(&word, bits + (bx >> 3), 8), word == none)) bx += 64;
      if (bx >= end) break;
    }
    // The shift drops the bits before bx, so counting leading zeros gives the distance to the next
    // hit: 0x16 from bit 0 gives 3. The result is capped because bits past end in the last byte
    // may be set.
    const uint8_t v = static_cast<uint8_t>((bits[bx >> 3] ^ flip) << (bx & 7));
    if (v != 0) return std::min(end, bx + std::countl_zero(v));
    // Moves to the start of the next byte, for instance from 5 to 8.
    bx = (bx | 7) + 1;
  }
  return end;
}

template <bool PerPixel>
DevBool spans(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount) {
  MemDevState *s = st(dev);
  // The first number is the count of runs, followed by start and end pairs in device x with the
  // end left out. The same runs are painted on each of the rowCount rows, and a negative count
  // paints nothing.
  const QSInt32 n = runRow[0] < 0 ? 0 : runRow[0];
  for (QSInt32 i = 0; i < rowCount; ++i, ++s->rowY) {
    uint8_t *row = rowOf(s, s->rowY);
    if (row == nullptr || s->nothing) continue;
    for (QSInt32 k = 0; k < n; ++k) {
      QSInt32 d = runRow[1 + 2 * k] - s->originX, e = runRow[2 + 2 * k] - s->originX;
      // Runs are cut to the frame. One that lies wholly outside ends up with d >= e, which both
      // ways of painting treat as empty.
      if (d < 0) d = 0;
      if (e > s->width) e = s->width;
      if (PerPixel)
        for (QSInt32 x = d; x < e; ++x) paint(s, row, x, s->rowY);
      else
        paintRange(s, row, d, e, s->rowY);
    }
  }
  // Leaves the position at the row after the last one, ready for the next call.
  s->rowAddress = rowOf(s, s->rowY);
  return 1;
}

// Blends the colour over n frame pixels from xr of a row, each with its
// coverage byte (all strictly between none and full).
void blendRun(MemDevState *s, uint8_t *row, QSInt32 xr, QSInt32 n, const uint8_t *cov, int trow, const int idx[3]) {
  const DevFrame *f = s->frame;
  const uint8_t *T = DevBlendTable();
  // The table is read in rows of 64, one per 6-bit level, with a 6-bit weight as column. The
  // colour's three rows are fixed for the whole run, so each pixel looks up its coverage there and
  // the old value with the remaining weight.
  const uint8_t *c0 = T + idx[0] * 64, *c1 = T + idx[1] * 64, *c2 = T + idx[2] * 64;
  const bool le = f->formatFlags & 1;
  if (f->colourKind == 0 && f->depth == 8) {
    uint8_t *p = row + xr;
    for (QSInt32 i = 0; i < n; ++i) {
      // Coverage is cut to 6 bits and the old pixel gets the rest of 63: coverage 128 gives
      // weights 32 and 31.
      const int c6 = cov[i] >> 2;
      p[i] = static_cast<uint8_t>(T[(p[i] >> 2) * 64 + 63 - c6] + c0[c6]);
    }
  } else if (f->colourKind == 1 && f->depth == 16) {
    uint8_t *p = row + 2 * static_cast<int64_t>(xr);
    const int hi = le ? 1 : 0, lo = le ? 0 : 1;
    for (QSInt32 i = 0; i < n; ++i, p += 2) {
      const int c6 = cov[i] >> 2, back = 63 - c6;
      const QSUns32 old = static_cast<QSUns32>(p[hi] << 8 | p[lo]);
      // A 5-bit channel is doubled to make a 6-bit level, hence 128 instead of 64 per step. The
      // sum has 8 bits and is cut back to 5.
      const QSUns32 r = (c0[c6] + T[((old >> 10) & 31) * 128 + back]) >> 3;
      const QSUns32 g = (c1[c6] + T[((old >> 5) & 31) * 128 + back]) >> 3;
      const QSUns32 b = (c2[c6] + T[(old & 31) * 128 + back]) >> 3;
      const QSUns32 nv = (r & 31) << 10 | (g & 31) << 5 | (b & 31);
      p[hi] = static_cast<uint8_t>(nv >> 8), p[lo] = static_cast<uint8_t>(nv);
    }
  } else if (f->colourKind == 1 && f->depth >= 24) {
    const int size = f->depth / 8;
    // Finds the three colour bytes for either order. The fourth byte of a 32-bit pixel is not
    // written.
    const int first = f->depth == 32 && !le ? 1 : 0;
    const int ri = first + (le ? 2 : 0), gi = first + 1, bi = first + (le ? 0 : 2);
    uint8_t *p = row + size * static_cast<int64_t>(xr);
    for (QSInt32 i = 0; i < n; ++i, p += size) {
      const int c6 = cov[i] >> 2, back = 63 - c6;
      p[ri] = static_cast<uint8_t>(c0[c6] + T[(p[ri] >> 2) * 64 + back]);
      p[gi] = static_cast<uint8_t>(c1[c6] + T[(p[gi] >> 2) * 64 + back]);
      p[bi] = static_cast<uint8_t>(c2[c6] + T[(p[bi] >> 2) * 64 + back]);
    }
  } else {
    // Packed dithered pixels: the threshold row once, the column phase
    // stepped, each pixel read from and merged into its byte.
    const QSInt32 d = f->depth;
    const QSUns32 top = maxLevel(d);
    const uint8_t *q = s->quantTables, *t = s->thresholds + 4 * trow;
    const bool gray = f->colourKind == 0, inv = inverted(f);
    // The dither column of the first pixel, by the same two formulas as in MemDevSetColour, so
    // that blended edges line up with solid areas. After that it steps by one and wraps at 4.
    int col = gray ? mod(xr + mod(s->x0 - f->left, 4), 4) : mod(xr + (f->left - s->x0), 4);
    const uint8_t *maps = gray ? nullptr : d == 4 ? DevChannelTable2() : DevChannelTable6();
    const QSUns32 entries = static_cast<QSUns32>(f->paletteCount);
    const int64_t bit = static_cast<int64_t>(xr) * d;
    uint8_t *p = row + (bit >> 3);
    // The leftmost pixel is in the high bits of a byte. At depth 4, pixel 3 starts at bit 12,
    // which is byte 1 with shift 0.
    int shift = 8 - d - static_cast<int>(bit & 7);
    for (QSInt32 i = 0; i < n; ++i) {
      const int c6 = cov[i] >> 2, back = 63 - c6, tc = t[col];
      col = (col + 1) & 3;
      const QSUns32 old = (*p >> shift) & top;
      QSUns32 nv;
      if (gray) {
        // The level is stretched to 12 bits so that the top level reaches full white: level 1 of 3
        // becomes 1365, or 21 in 6 bits. An inverted frame is turned to ordinary gray here, and
        // the table turns the result back.
        QSUns32 wide = old * 4095 / top;
        if (inv) wide = 4095 - wide;
        nv = q[((T[(wide >> 6) * 64 + back] + c0[c6]) >> 1) + tc];
      } else {
        // A pixel value beyond the palette is read as entry 0, so nothing is fetched past its end.
        const uint8_t *e = f->palette + 4 * (old < entries ? old : 0);
        // Each blended channel is held to 7 bits before the threshold is added, which keeps the
        // index inside that channel's 256 entries.
        nv = q[maps[(((T[(e[1] >> 2) * 64 + back] + c0[c6]) >> 1) & 0x7F) + tc] +
               maps[256 + (((T[(e[2] >> 2) * 64 + back] + c1[c6]) >> 1) & 0x7F) + tc] +
               maps[512 + (((T[(e[3] >> 2) * 64 + back] + c2[c6]) >> 1) & 0x7F) + tc]];
      }
      const uint8_t m = static_cast<uint8_t>(top << shift);
      *p = static_cast<uint8_t>((*p & ~m) | ((nv << shift) & m));
      // Moves one pixel to the right, into the next byte when this one is used up.
      if ((shift -= d) < 0) shift = 8 - d, ++p;
    }
  }
}

}  // namespace

DevBool MemDevFillSpans(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount) {
  return spans<false>(dev, runRow, rowCount);
}

DevBool MemDevFillMaskRows(DevRecord *dev, QSInt32, QSInt32 rowCount, const uint8_t *mask, QSInt32 maskRowBytes) {
  MemDevState *s = st(dev);
  const QSDevRect &m = s->fillRect;
  QSInt32 a = m.left, b = m.right;
  if (a < s->frame->left) a = s->frame->left;  // a mask left of the frame is cut there
  if (b > s->frame->right) b = s->frame->right;
  // Mask bits count from the rectangle's left edge, and shift turns them into frame pixels. With
  // m.left = -5 and a frame starting at 0, the search begins at bit 5, which paints pixel 0.
  const QSInt32 end = b - m.left, shift = m.left - s->originX, depth = s->frame->depth;
  for (QSInt32 i = 0; i < rowCount; ++i, ++s->rowY) {
    uint8_t *row = rowOf(s, s->rowY);
    if (row == nullptr || s->nothing) continue;
    const uint8_t *mr = mask + static_cast<int64_t>(i) * maskRowBytes;
    // Whole-byte pixels of one byte value are set straight (as paintRange
    // would), the rest painted through it.
    const int r = s->rowY & 7;
    // rowPattern is called here for its effect as well: patternByte for this row has no meaning
    // until the row has been built.
    const bool plain = !s->xorMode && (depth & 7) == 0 && rowPattern(s, r) && s->patternByte[r] >= 0;
    // Runs of set bits, found a byte (or eight) at a time.
    for (QSInt32 bx = findBit(mr, a - m.left, end, true); bx < end;) {
      const QSInt32 stop = findBit(mr, bx, end, false);
      if (plain)
        std::memset(row + static_cast<int64_t>(bx + shift) * (depth >> 3), s->patternByte[r],
                    static_cast<size_t>(stop - bx) * (depth >> 3));
      else
        paintRange(s, row, bx + shift, stop + shift, s->rowY);
      bx = findBit(mr, stop, end, true);
    }
  }
  s->rowAddress = rowOf(s, s->rowY);
  return 1;
}

// Runs of coverage: none skipped, full painted as spans, the rest blended.
DevBool MemDevFillCoverageRows(DevRecord *dev, QSInt32 rowCount, const uint8_t *coverage, QSInt32 coverageRowBytes) {
  MemDevState *s = st(dev);
  // Refuses when the device does not announce blending. The position and the frame are then
  // unchanged.
  if (!(dev->flags & DevFlagCoverageBlend)) return 0;
  const DevFrame *f = s->frame;
  const QSDevRect &m = s->fillRect;
  const QSInt32 a = std::max<QSInt32>(m.left, f->left), b = std::min<QSInt32>(m.right, f->right);
  int idx[3];
  // The top five bits of each channel, placed as a 6-bit level: 255 becomes 62. This is the row
  // number in the blend table.
  for (int k = 0; k < 3; ++k) idx[k] = (s->coverageColour[k] & 0xF8) >> 2;
  const bool direct = f->colourKind == 1 && f->depth >= 16;
  // Where the colour is in the pixel, coverage up to 3 or from 252 falls in the end steps of the
  // 6-bit weight and counts as none or full. Other formats count just 0 and 255 that way: a
  // coverage of 2 is skipped at 16 bits but blended in 8-bit gray.
  const int none = direct ? 3 : 0, full = direct ? 252 : 255;
  for (QSInt32 i = 0; i < rowCount; ++i, ++s->rowY) {
    uint8_t *row = rowOf(s, s->rowY);
    if (row == nullptr || s->nothing || a >= b) continue;
    // Coverage bytes start at the rectangle's left edge, so a rectangle cut by the frame starts
    // further into the row.
    const uint8_t *cr = coverage + static_cast<int64_t>(i) * coverageRowBytes + (a - m.left);
    const int trow = mod(s->rowY - s->y0, 8);
    const QSInt32 n = b - a, at = a - f->left;
    QSInt32 x = 0;
    while (x < n) {
      // Each run takes in neighbours of the same class, so x always moves on by at least one. Full
      // runs go through the cell like any solid fill and get its dither.
      QSInt32 e = x + 1;
      if (cr[x] <= none) {
        while (e < n && cr[e] <= none) ++e;
      } else if (cr[x] >= full) {
        while (e < n && cr[e] >= full) ++e;
        paintRange(s, row, at + x, at + e, s->rowY);
      } else {
        while (e < n && cr[e] > none && cr[e] < full) ++e;
        blendRun(s, row, at + x, e - x, cr + x, trow, idx);
      }
      x = e;
    }
  }
  s->rowAddress = rowOf(s, s->rowY);
  if (dev->endCoverageRows) dev->endCoverageRows(dev);
  return 1;
}

DevBool MemDevFillSpansPerPixel(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount) {
  return spans<true>(dev, runRow, rowCount);
}

// Does the work of MemDevFillCoverageRows one pixel at a time, with the same limits, table and
// phases. A change to the blending rule in blendRun has to be made here too, or the two no longer
// agree.
DevBool MemDevFillCoverageRowsPerPixel(DevRecord *dev, QSInt32 rowCount, const uint8_t *coverage,
                                       QSInt32 coverageRowBytes) {
  MemDevState *s = st(dev);
  if (!(dev->flags & DevFlagCoverageBlend)) return 0;
  const DevFrame *f = s->frame;
  const uint8_t *T = DevBlendTable();
  const QSDevRect &m = s->fillRect;
  int idx[3];
  for (int k = 0; k < 3; ++k) idx[k] = (s->coverageColour[k] & 0xF8) >> 2;
  const bool direct = f->colourKind == 1 && f->depth >= 16;
  for (QSInt32 i = 0; i < rowCount; ++i, ++s->rowY) {
    uint8_t *row = rowOf(s, s->rowY);
    if (row == nullptr || s->nothing) continue;
    const int trow = mod(s->rowY - s->y0, 8);
    for (QSInt32 x = std::max<QSInt32>(m.left, f->left); x < std::min<QSInt32>(m.right, f->right); ++x) {
      const int v = coverage[static_cast<int64_t>(i) * coverageRowBytes + (x - m.left)], c6 = v >> 2;
      const QSInt32 xr = x - f->left;
      if (direct ? v <= 3 : v == 0) continue;
      if (direct ? v >= 252 : v == 255) {
        paint(s, row, xr, s->rowY);
        continue;
      }
      const QSUns32 old = getPixel(f, row, xr);
      if (f->colourKind == 0 && f->depth < 8) {
        // The level widened to 12 bits by repeating it, so that white stays white.
        QSUns32 wide = old * 4095 / maxLevel(f->depth);
        if (inverted(f)) wide = 4095 - wide;
        const int d6 = static_cast<int>(wide >> 6);
        const int t = s->thresholds[4 * trow + mod(xr + mod(s->x0 - f->left, 4), 4)];
        // The two table values are added first and then halved to 7 bits, the scale the thresholds
        // are made for.
        setPixel(f, row, xr, s->quantTables[((T[d6 * 64 + 63 - c6] + T[idx[0] * 64 + c6]) >> 1) + t]);
      } else if (f->colourKind == 1 && f->depth <= 8) {
        const uint8_t *e = f->palette + 4 * (old < static_cast<QSUns32>(f->paletteCount) ? old : 0);
        const int t = s->thresholds[4 * trow + mod(xr + (f->left - s->x0), 4)];
        const uint8_t *maps = f->depth == 4 ? DevChannelTable2() : DevChannelTable6();
        int sum = 0;
        for (int k = 0; k < 3; ++k) {
          const int vk = ((T[(e[1 + k] >> 2) * 64 + 63 - c6] + T[idx[k] * 64 + c6]) >> 1) & 0x7F;
          sum += maps[256 * k + vk + t];
        }
        setPixel(f, row, xr, s->quantTables[sum]);
      } else if (!direct) {
        setPixel(f, row, xr, T[(old >> 2) * 64 + 63 - c6] + T[idx[0] * 64 + c6]);
      } else if (f->depth == 16) {
        QSUns32 nv = 0;
        for (int k = 0; k < 3; ++k) {
          const QSUns32 d5 = (old >> (10 - 5 * k)) & 31;
          // Channels are taken from red at bit 10 down to blue at bit 0. 2 * d5 * 64 is the same
          // table row that blendRun reaches with a step of 128.
          nv |= ((T[idx[k] * 64 + c6] + T[2 * d5 * 64 + 63 - c6]) >> 3) << (10 - 5 * k);
        }
        setPixel(f, row, xr, nv);
      } else {
        QSUns32 nv = 0;
        for (int k = 0; k < 3; ++k) {
          const QSUns32 ob = (old >> (16 - 8 * k)) & 255;
          nv |= (T[idx[k] * 64 + c6] + T[(ob >> 2) * 64 + 63 - c6]) << (16 - 8 * k);
        }
        if (f->depth == 24) {
          setPixel(f, row, xr, nv);
        } else {  // only the colour's three bytes
          uint8_t *p = row + 4 * xr;
          const uint8_t r = static_cast<uint8_t>(nv >> 16), g = static_cast<uint8_t>(nv >> 8),
                        b = static_cast<uint8_t>(nv);
          if (f->formatFlags & 1)
            p[0] = b, p[1] = g, p[2] = r;
          else
            p[1] = r, p[2] = g, p[3] = b;
        }
      }
    }
  }
  s->rowAddress = rowOf(s, s->rowY);
  if (dev->endCoverageRows) dev->endCoverageRows(dev);
  return 1;
}

// Paints one pixel at device coordinates, leaving the current row of the fills alone. Positions
// outside the frame are ignored.
void MemDevPaintCell(DevRecord *dev, QSInt32 x, QSInt32 y) {
  MemDevState *s = st(dev);
  uint8_t *row = rowOf(s, y);
  if (row == nullptr || s->nothing || x < s->frame->left || x >= s->frame->right) return;
  paint(s, row, x - s->frame->left, y);
}

// Paints x up to but not including e on one row, cut to the frame. An empty span needs no test
// here, since paintRange returns at once when its start is not below its end.
void MemDevPaintSpan(DevRecord *dev, QSInt32 x, QSInt32 e, QSInt32 y) {
  MemDevState *s = st(dev);
  uint8_t *row = rowOf(s, y);
  if (row == nullptr || s->nothing) return;
  paintRange(s, row, std::max<QSInt32>(x, s->frame->left) - s->originX,
             std::min<QSInt32>(e, s->frame->right) - s->originX, y);
}
