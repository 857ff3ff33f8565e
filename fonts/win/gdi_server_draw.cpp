// Drawing with the GDI system-font server: strings through ExtTextOutA onto
// the caller's device context or into a one-bit bitmap, and the outline of
// a character from GetGlyphOutlineA as move, line and cubic curve calls.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gdi_priv.h"
#include "qs_fixed.h"

namespace {

// One in 16.16 fixed point, the format of the matrix and colour values here.
constexpr QSFixed kOne = 0x10000;

// Rounds 16.16 to a whole number with halves going up: 0x18000 gives 2, but -0x8000 gives 0. The
// callers pass magnitudes, so the direction of a move or an axis does not change its rounding.
QSInt32 RoundFixed(int64_t v) { return (QSInt32)((v + 0x8000) >> 16); }
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// 0 with no code page.
UINT CodePageOf(BYTE charset) {
  // The four charsets are the double-byte ones of Windows (Shift-JIS, Hangul, GB2312, Big5). A
  // zero answer makes GDIServerCharPath take the code as a single byte.
  switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    default: return 0;
  }
}

// GDI marks the vertical variant of a face with a leading '@' in its name.
bool Vertical(const GDIFontRecord *r) { return r->lf.lfFaceName[0] == '@'; }

// A quarter turn and a shift by 0.15 and 0.88 of the size, applied before
// the matrix: the glyphs of a vertical face stand upright.
QSFixedMatrix VerticalMatrix(const QSFixedMatrix &m) {
  QSFixedMatrix v, out;
  QSFixedMatrixSet(&v, 0, (QSFixed)0xFFFF0000, kOne, 0, 0x2666, 0xE147);
  QSFixedMatrixConcat(&out, &m, &v);
  return out;
}

QSFixedMatrix FromRec(const FSShowRec *rec) {
  // Takes the six values in the order a, b, c, d, h, v and does not test the pointer: both entry
  // points refuse a record without a matrix first.
  const QSFixed *m = rec->matrix;
  QSFixedMatrix out;
  QSFixedMatrixSet(&out, m[0], m[1], m[2], m[3], m[4], m[5]);
  return out;
}

// The colour the text is drawn in; false for a colour space not known.
bool TextColor(const FSShowRec *rec, COLORREF *out) {
  // Clamping comes first, so that a sum taken off one in colour space 3 cannot wrap in the byte.
  // The added 65025 lifts nearly every fraction to the next step: one half gives 128, and one
  // gives exactly 255.
  auto conv = [](QSFixed c) -> BYTE {
    if (c < 0) c = 0;
    if (c > kOne) c = kOne;
    return (BYTE)(((int64_t)c * 255 + 65025) >> 16);
  };
  // Tested before the colour pointer is looked at, so this fill needs no colour values.
  if (rec->fill == 1) {
    *out = RGB(0, 0, 0);
    return true;
  }
  const QSFixed *c = rec->color;
  switch (rec->colorSpace) {
    case 1: {
      if (!c) return false;
      QSFixed g = c[0] < 0 ? 0 : c[0] > kOne ? kOne : c[0];
      // Grey is cut off, not lifted as in conv: one half gives 127.5 and so 127.
      const BYTE v = (BYTE)(((int64_t)g * 255) >> 16);
      *out = RGB(v, v, v);
      return true;
    }
    case 2:
      if (!c) return false;
      *out = RGB(conv(c[0]), conv(c[1]), conv(c[2]));
      return true;
    case 3:
      // Four components, the fourth taken off all three channels. With 0.25 and 0.5 the channel is
      // 1 - 0.75 = 0.25, which conv turns into 64; sums above one are clamped to 0.
      if (!c) return false;
      *out = RGB(conv(kOne - c[0] - c[3]), conv(kOne - c[1] - c[3]), conv(kOne - c[2] - c[3]));
      return true;
    default: return false;
  }
}

// Whether the matrix can be drawn, and whether it needs the italic face.
bool Accepted(const QSFixedMatrix &m, bool band, bool *italic) {
  // Widened to 64 bits so that doubling a value for the slant tests cannot overflow.
  const int64_t a = m.a, b = m.b, c = m.c, d = m.d;
  *italic = false;
  bool ok = false;
  // Upright text or a half turn without slant. Device y grows downwards, so a and d must differ in
  // sign; equal signs would mirror the glyphs, which a GDI font cannot do.
  if (b == 0 && c == 0 && ((a > 0 && d < 0) || (a < 0 && d > 0))) {
    ok = true;
  } else if (b == 0 && a != 0 && d != 0 && ((c > 0 && 2 * c < -d) || (c < 0 && -2 * c < d))) {
    ok = *italic = true;
  } else if (a == 0 && d == 0 && b != 0 && c != 0) {
    ok = true;
  } else if (a == 0 && b != 0 && c != 0 && d != 0 && (b < 2 * d || 2 * d < b)) {
    ok = *italic = true;
  }
  // With a clip band the text must run towards larger x, so half turns and quarter turns are
  // refused.
  if (ok && band && a <= 0) ok = false;
  return ok;
}

// Copies what identifies the face and leaves the rest zero. Height, width and rotation are for the
// caller to set; a width of zero lets GDI use the natural proportions.
LOGFONTA RecordFont(const GDIFontRecord *r) {
  LOGFONTA lf;
  std::memset(&lf, 0, sizeof lf);
  std::memcpy(lf.lfFaceName, r->lf.lfFaceName, sizeof lf.lfFaceName);
  lf.lfWeight = r->lf.lfWeight;
  lf.lfItalic = r->lf.lfItalic;
  lf.lfCharSet = r->lf.lfCharSet;
  lf.lfClipPrecision = r->lf.lfClipPrecision;
  return lf;
}

// The font of a GDI record drawn with the matrix, or false when it cannot be.
struct Drawing {
  HDC dc;
  // Zero for the caller's own context. For the bitmap it is the corner of the sink's rectangle,
  // subtracted from both the text position and the clip band.
  QSInt32 originX, originY;  // of the target's pixel (0, 0) in device space
  COLORREF color;
};

// Turns the moves into whole pixels, describes a GDI font for the matrix, selects it through the
// pool or for this call alone, and draws from the baseline. A 0 is returned before anything is
// drawn. The count must be at least 1, since the last advance is written without a test.
QSInt32 Draw(const unsigned char *s, const QSFixed *pairs, QSInt32 count, FSShowRec *rec, GDIFontRecord *r,
             const Drawing &dr, bool memory) {
  QSFixedMatrix m = FromRec(rec);
  const bool vertical = Vertical(r);
  if (vertical) m = VerticalMatrix(m);
  bool italic = false;
  if (!Accepted(m, rec->clip != nullptr, &italic)) return 0;

  INT *adv = GDIServerAdvances(count);
  if (!adv) return 0;
  // The run advances along one axis: across (dx; dy for vertical faces)
  // unless its first move is along the other, as text turned a quarter is.
  int64_t total = 0, given = 0;
  int turned = -1;  // unknown until the first move
  for (QSInt32 i = 0; i + 1 < count; ++i) {
    const QSFixed dx = pairs ? pairs[2 * i] : 0, dy = pairs ? pairs[2 * i + 1] : 0;
    // Moves of zero leave the question open, which does no harm because they add nothing to the
    // total on either axis.
    if (turned < 0 && (dx != 0 || dy != 0)) turned = vertical ? dy == 0 : dx == 0;
    if (!vertical)
      total += turned == 1 ? dy : dx;
    else
      total += turned == 1 ? dx : -(int64_t)dy;
    // Rounding the running total, not the single move, keeps errors from adding up: three moves of
    // 10.4 reach 10, 21 and 31, so the advances are 10, 11 and 10. The sign is dropped because the
    // escapement gives the direction.
    const int64_t a = RoundFixed(Abs(total)) - given;
    adv[i] = (INT)a;
    given += a;
  }
  adv[count - 1] = 0;

  LOGFONTA lf = RecordFont(r);
  // A negative height asks GDI for the em size instead of the cell height. In quarter turns a and
  // d do not carry the size, so it comes from c.
  lf.lfHeight = -(m.a != 0 ? RoundFixed(Abs(m.d)) : RoundFixed(Abs(m.c)));
  if (italic) lf.lfItalic = 1;
  // Escapement is in tenths of a degree, counter-clockwise. A matrix that matches none of these
  // keeps zero, ordinary text from left to right.
  if (m.a < 0 && m.b == 0 && m.c <= 0 && m.d > 0)
    lf.lfEscapement = 1800;
  else if (m.a == 0 && m.b < 0 && m.c < 0 && m.d <= 0)
    lf.lfEscapement = 900;
  else if (m.a == 0 && m.b > 0 && m.c > 0 && m.d >= 0)
    lf.lfEscapement = 2700;
  lf.lfOrientation = lf.lfEscapement;
  lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  const bool across = m.a != 0;
  const int64_t along = across ? Abs(m.a) : Abs(m.b), up = across ? Abs(m.d) : Abs(m.c);
  // Unequal scales need an explicit average width, which can be had only from a font made at its
  // natural width. If that is 6 and the text is twice as wide as high, lfWidth becomes 12; up / 2
  // rounds the division.
  if (along != up && up != 0) {
    HFONT probe = CreateFontIndirectA(&lf);
    if (!probe) return 0;
    HGDIOBJ old = SelectObject(dr.dc, probe);
    TEXTMETRICA tm;
    const bool got = GetTextMetricsA(dr.dc, &tm) != 0;
    // The probe must leave the context before it is deleted, since GDI does not delete a font that
    // is selected.
    SelectObject(dr.dc, old);
    DeleteObject(probe);
    if (!got) return 0;
    lf.lfWidth = (LONG)(((int64_t)tm.tmAveCharWidth * along + up / 2) / up);
  }

  // A negative answer means the pool does not know this context. Otherwise the claim is held from
  // here on, and each way out has to give it back.
  const QSInt32 pool = GDIPoolClaim(dr.dc, memory ? 1 : 0);
  HGDIOBJ unpooledOld = nullptr;
  HFONT unpooled = nullptr;
  if (pool >= 0) {
    if (GDIPoolNeedsFont(pool, rec->fontID, 0, &lf, lf.lfHeight, 2)) {
      QSInt32 index = -1;
      HFONT font = GDIFontCacheFind(&lf, &index);
      if (!font) {
        font = CreateFontIndirectA(&lf);
        if (font) {
          QSInt32 evicted = -1;
          index = GDIFontCacheAdd(font, &lf, rec->fontID, &evicted);
          // A font the cache did not take has no other owner and is deleted here. One it did take
          // must not be, as later calls can find it there.
          if (index < 0) {
            DeleteObject(font);
            font = nullptr;
          }
        }
      }
      if (!font) {
        GDIPoolUnclaim(pool);
        return 0;
      }
      GDIPoolSelectFont(pool, rec->fontID, font, 0, &lf, lf.lfHeight, index, 2, nullptr);
    }
  } else {
    // A context the pool does not know: the font is selected for this call
    // only and the context's own comes back afterwards.
    unpooled = CreateFontIndirectA(&lf);
    if (!unpooled) return 0;
    unpooledOld = SelectObject(dr.dc, unpooled);
  }

  TEXTMETRICA tm;
  // Should the metrics call fail, the zeros make both the correction and the baseline shift zero.
  std::memset(&tm, 0, sizeof tm);
  GetTextMetricsA(dr.dc, &tm);
  LONG t = 0;
  const BYTE cs = r->lf.lfCharSet;
  // For the double-byte charsets the ascent is brought to about 88 hundredths of the height. With
  // height 100 and ascent 90, t is -250 / 100 = -2 and the shift below is 88.
  if ((cs == 128 || cs == 129 || cs == 134 || cs == 136) && tm.tmAscent * 100 != tm.tmHeight * 88)
    t = (tm.tmHeight * 88 - tm.tmAscent * 100 - 50) / 100;
  int x = (int)(m.h >> 16) - dr.originX, y = (int)(m.v >> 16) - dr.originY;
  const LONG shift = t + tm.tmAscent;
  // ExtTextOut by default places the top of the cell, while the matrix gives the baseline, so the
  // point moves by the ascent towards the top of the glyphs: left for text running up, down for a
  // half turn, right for text running down.
  switch (lf.lfEscapement) {
    case 900: x -= shift; break;
    case 1800: y += shift; break;
    case 2700: x += shift; break;
    default: y -= shift; break;
  }
  RECT band;
  if (rec->clip) {
    band.left = rec->clip[0] - dr.originX;
    band.top = rec->clip[1] - dr.originY;
    band.right = rec->clip[2] - dr.originX;
    band.bottom = rec->clip[3] - dr.originY;
  }
  const int oldMode = SetBkMode(dr.dc, TRANSPARENT);
  // The high byte makes this a PALETTERGB value, matched to the nearest entry on a palette device.
  const COLORREF oldColor = SetTextColor(dr.dc, dr.color | 0x02000000);
  const UINT clipped = rec->clip ? ETO_CLIPPED : 0;
  if (rec->glyphIndexes) {
    std::vector<WCHAR> glyphs((size_t)count);
    // Glyph indexes are two bytes, high byte first: 0x01, 0x23 is glyph 0x0123. The count is of
    // glyphs here, so the string holds twice as many bytes.
    for (QSInt32 i = 0; i < count; ++i) glyphs[(size_t)i] = (WCHAR)(s[2 * i] << 8 | s[2 * i + 1]);
    ExtTextOutW(dr.dc, x, y, clipped | ETO_GLYPH_INDEX, rec->clip ? &band : nullptr, glyphs.data(), (UINT)count, adv);
  } else {
    ExtTextOutA(dr.dc, x, y, clipped, rec->clip ? &band : nullptr, reinterpret_cast<const char *>(s), (UINT)count, adv);
  }
  SetTextColor(dr.dc, oldColor);
  SetBkMode(dr.dc, oldMode);
  if (pool >= 0) {
    GDIPoolUnclaim(pool);
  } else {
    // The context's own font goes back first; only then can the temporary one be deleted.
    SelectObject(dr.dc, unpooledOld);
    DeleteObject(unpooled);
  }
  return 1;
}

}  // namespace

// Returns 1 when the string is drawn, 0 when it cannot be, and 3 when its colour is the obstacle.
QSInt32 QSCALL GDIServerXYShow(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec,
                               FSServerFont sf) {
  // An empty string succeeds before the other arguments are looked at.
  if (len == 0) return 1;
  auto *r = static_cast<GDIFontRecord *>(sf);
  if (!s || len < 0 || !rec || !rec->matrix || !r || (r->flags & GDIFontFreed)) return 0;
  COLORREF color;
  if (!TextColor(rec, &color)) return 3;
  if (rec->targetKind != 0) {
    HDC dc = static_cast<HDC>(rec->target);
    if (!dc) return 0;
    // A colour the device would only approximate is refused. Black is accepted without asking.
    if (color != RGB(0, 0, 0) && GetNearestColor(dc, color | 0x02000000) != color) return 3;
    return Draw(s, advances, len, rec, r, Drawing{dc, 0, 0, color}, false);
  }

  // Into the caller's one-bit bitmap: ink becomes set bits, as the show
  // engine writes them.
  const auto *sink = static_cast<const FSBitmapSink *>(rec->target);
  HDC mem = GDIServerMemoryDC();
  if (!sink || !sink->bits || !mem) return 0;
  const int width = sink->rect[2] - sink->rect[0], height = sink->rect[3] - sink->rect[1];
  // CreateBitmap takes rows padded to 16 bits, hence the even row size. The row must hold the
  // width, and the total must fit the signed byte count of GetBitmapBits.
  if (width <= 0 || height <= 0 || sink->rowBytes <= 0 || sink->rowBytes % 2 != 0 ||
      (int64_t)sink->rowBytes * 8 < width || (int64_t)sink->rowBytes * height > 0x7FFFFFFF)
    return 0;
  // The bitmap is as wide as the row, not the rectangle, so that the strides agree: 20 pixels in
  // 4-byte rows make it 32 wide. It starts with the caller's bits, so ink is added to what is
  // there.
  HBITMAP bitmap = CreateBitmap(sink->rowBytes * 8, height, 1, 1, sink->bits);
  if (!bitmap) return 0;
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  QSInt32 result =
      oldBitmap ? Draw(s, advances, len, rec, r, Drawing{mem, sink->rect[0], sink->rect[1], RGB(255, 255, 255)}, true)
                : 0;
  // Copied back only after a successful draw and a check of the stride; otherwise the caller's
  // bits stay as they were.
  if (result == 1) {
    BITMAP bm;
    if (!GetObjectA(bitmap, sizeof bm, &bm) || bm.bmWidthBytes != sink->rowBytes ||
        GetBitmapBits(bitmap, bm.bmWidthBytes * height, sink->bits) == 0)
      result = 0;
  }
  if (oldBitmap) SelectObject(mem, oldBitmap);
  DeleteObject(bitmap);
  return result;
}

// Takes the outline at an em of 128 pixels, scales it to an em of one, and lets the matrix place
// it. Returns 1 once outline data has been read, and 0 on failure or for a character without an
// outline, such as a space.
QSInt32 QSCALL GDIServerCharPath(const unsigned char *code, const FSPathProcs *procs, void *client, FSShowRec *rec,
                                 FSServerFont sf) {
  auto *r = static_cast<GDIFontRecord *>(sf);
  HDC dc = GDIServerMemoryDC();
  if (!code || !procs || !rec || !rec->matrix || !r || (r->flags & GDIFontFreed) || !dc) return 0;
  QSFixedMatrix m = FromRec(rec);
  if (Vertical(r)) m = VerticalMatrix(m);
  LOGFONTA lf = RecordFont(r);
  // Goes with the shift by 7 in the point conversion below; the two must change together.
  lf.lfHeight = -128;
  HFONT font = CreateFontIndirectA(&lf);
  if (!font) return 0;
  HGDIOBJ old = SelectObject(dc, font);

  MAT2 mat;
  std::memset(&mat, 0, sizeof mat);
  mat.eM11.value = 1;
  mat.eM22.value = 1;
  GLYPHMETRICS gm;
  UINT ch = code[0];
  UINT format = GGO_NATIVE;
  // Asked of the font actually selected, which the font mapper may have given another charset than
  // the record's.
  const UINT page = CodePageOf((BYTE)GetTextCharset(dc));
  if (rec->glyphIndexes) {
    ch = (UINT)code[0] << 8 | code[1];
    format |= GGO_GLYPH_INDEX;
  } else if (page && IsDBCSLeadByteEx(page, code[0])) {
    ch = (UINT)code[0] << 8 | code[1];
  }
  QSInt32 result = 0;
  const DWORD size = GetGlyphOutlineA(dc, ch, format, &gm, 0, nullptr, &mat);
  std::vector<unsigned char> buf;
  if (size != GDI_ERROR && size > 0) {
    try {
      buf.resize(size);
    } catch (const std::bad_alloc &) {
    }
  }
  if (!buf.empty() && GetGlyphOutlineA(dc, ch, format, &gm, size, buf.data(), &mat) != GDI_ERROR) {
    auto point = [&](const POINTFX &p, QSFixed out[2]) {
      // Joins the whole and fraction parts into 16.16 and divides by the 128-pixel em: 64 pixels
      // become 0x8000, half an em.
      const QSFixedPoint in{(QSFixed)(((QSInt32)(p.x.value * 65536 + p.x.fract)) >> 7),
                            (QSFixed)(((QSInt32)(p.y.value * 65536 + p.y.fract)) >> 7)};
      QSFixedPoint o;
      QSFixedMatrixTransform(&o, &m, &in);
      out[0] = o.h;
      out[1] = o.v;
    };
    const unsigned char *at = buf.data(), *end = buf.data() + buf.size();
    bool sound = true;
    while (sound && end - at >= (ptrdiff_t)sizeof(TTPOLYGONHEADER)) {
      TTPOLYGONHEADER h;
      std::memcpy(&h, at, sizeof h);
      // A length shorter than the header would keep the walk from advancing, and one beyond the
      // buffer would read past its end.
      if (h.dwType != TT_POLYGON_TYPE || h.cb < sizeof h || h.cb > (DWORD)(end - at)) break;
      const unsigned char *pend = at + h.cb;
      QSFixed cur[2];
      point(h.pfxStart, cur);
      if (procs->moveTo) procs->moveTo(client, cur);
      const unsigned char *c = at + sizeof h;
      while (pend - c >= (ptrdiff_t)offsetof(TTPOLYCURVE, apfx)) {
        WORD type, n;
        std::memcpy(&type, c + offsetof(TTPOLYCURVE, wType), sizeof type);
        std::memcpy(&n, c + offsetof(TTPOLYCURVE, cpfx), sizeof n);
        const unsigned char *pts = c + offsetof(TTPOLYCURVE, apfx);
        // The count comes from the data, so its points must fit in the contour before one is read.
        if ((size_t)(pend - pts) < (size_t)n * sizeof(POINTFX)) {
          sound = false;
          break;
        }
        auto pfx = [&](WORD i) {
          POINTFX p;
          std::memcpy(&p, pts + i * sizeof(POINTFX), sizeof p);
          return p;
        };
        if (type == TT_PRIM_LINE) {
          for (WORD i = 0; i < n; ++i) {
            point(pfx(i), cur);
            if (procs->lineTo) procs->lineTo(client, cur);
          }
        } else if (type == TT_PRIM_QSPLINE) {
          // In a TrueType spline the points before the last are controls, and between two controls
          // an on-curve point is implied halfway. Points A, B, C give two curves: through A to the
          // middle of A and B, then through B to C.
          for (WORD i = 0; i + 1 < n; ++i) {
            QSFixed a[2], next[2], end2[2];
            point(pfx(i), a);
            point(pfx((WORD)(i + 1)), next);
            if (i + 2 == n) {
              end2[0] = next[0];
              end2[1] = next[1];
            } else {
              end2[0] = (QSFixed)(((int64_t)a[0] + next[0]) / 2);
              end2[1] = (QSFixed)(((int64_t)a[1] + next[1]) / 2);
            }
            QSFixed c1[2], c2[2];
            for (int k = 0; k < 2; ++k) {
              // The cubic equal to a quadratic has its controls two thirds of the way from each
              // end to the quadratic's control. With ends 0 and 60 and control 30 they are 20 and
              // 40.
              c1[k] = (QSFixed)((2 * (int64_t)a[k] + cur[k]) / 3);
              c2[k] = (QSFixed)((2 * (int64_t)a[k] + end2[k]) / 3);
            }
            if (procs->curveTo) procs->curveTo(client, c1, c2, end2);
            cur[0] = end2[0];
            cur[1] = end2[1];
          }
        } else {
          // A record of another type ends the walk: this contour is closed and later ones are not
          // read.
          sound = false;
          break;
        }
        c = pts + (size_t)n * sizeof(POINTFX);
      }
      if (procs->close) procs->close(client);
      at = pend;
    }
    result = 1;
  }
  SelectObject(dc, old);
  DeleteObject(font);
  return result;
}
