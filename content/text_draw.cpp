// The showing operators and the drawing of glyph runs: filled text through
// glyph masks the port asks for (1-bit, or oversampled into 8-bit coverage
// for anti-aliased text), glyphs the renderer cannot transform drawn
// upright at a bounded size, clipping text gathered until ET, and greeking.
#include "text_priv.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "gport.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "pd_type3.h"
#include "qs_record.h"
#include "resource_cache_priv.h"

namespace {

// Every path that touches the port asks this first: the draw switch must be on, and the machine
// needs both a port and a renderer other than the gPDNoGlyphRenderer placeholder. When it answers
// false, the showing operators still measure, report and collect usage.
bool Drawing(PDContentMachine m) {
  return (m->playSwitches & PDPlayDraw) && m->port && m->renderer && m->renderer != &gPDNoGlyphRenderer;
}
GPort *Port(PDContentMachine m) { return static_cast<GPort *>(m->port); }

// ---- The glyph-box renderer, in force while the font layer registers none ----

// The device-pixel rectangle [x0, x1) x [y0, y1) of a box whose corners
// the matrix maps; false when the matrix turns it off the axes.
struct PixelBox {
  int64_t x0, y0, x1, y1;
};

bool AxisBox(const QSFixedMatrix &mx, double l, double b, double r, double t, PixelBox *out) {
  const double a = mx.a / 65536.0, bb = mx.b / 65536.0, c = mx.c / 65536.0, d = mx.d / 65536.0;
  if (!((bb == 0 && c == 0) || (a == 0 && d == 0))) return false;
  const double h = mx.h / 65536.0, v = mx.v / 65536.0;
  const double xs[2] = {a * l + c * b + h, a * r + c * t + h};
  const double ys[2] = {bb * l + d * b + v, bb * r + d * t + v};
  // Clamping comes before rounding so that huge coordinates cannot overflow the conversion. The
  // limit of 40000 lies outside the 16-bit device range, so an edge that was off the device stays
  // off it.
  auto clamp = [](double x) { return x < -40000 ? -40000 : x > 40000 ? 40000 : x; };
  out->x0 = (int64_t)std::lround(clamp(std::min(xs[0], xs[1])));
  out->x1 = (int64_t)std::lround(clamp(std::max(xs[0], xs[1])));
  out->y0 = (int64_t)std::lround(clamp(std::min(ys[0], ys[1])));
  out->y1 = (int64_t)std::lround(clamp(std::max(ys[0], ys[1])));
  return true;
}

// Pixels run from the high bit down: ten pixels from the left edge is byte 1, mask 0x20. Bits are
// only ORed in, so overlapping glyphs add up and the bitmap must start cleared.
void SetBits(unsigned char *bits, const QSDevRect &box, QSInt32 rowBytes, PixelBox p) {
  const int64_t x0 = std::max<int64_t>(p.x0, box.left), x1 = std::min<int64_t>(p.x1, box.right);
  const int64_t y0 = std::max<int64_t>(p.y0, box.top), y1 = std::min<int64_t>(p.y1, box.bottom);
  // A row holds rowBytes * 8 pixels. Without this bound, a box wider than its rows would spill
  // into the next row.
  const int64_t maxX = box.left + (int64_t)rowBytes * 8;
  for (int64_t y = y0; y < y1; ++y) {
    unsigned char *row = bits + (size_t)(y - box.top) * (size_t)rowBytes;
    for (int64_t x = x0; x < x1 && x < maxX; ++x)
      row[(x - box.left) >> 3] |= (unsigned char)(0x80 >> ((x - box.left) & 7));
  }
}

// Paints each code as a solid block, its advance long. A return of 0 means the matrix is off the
// axes. AxisBox decides that from the matrix alone, so the refusal comes at the first block,
// before any bit is set, and RunToBits can start its upright fallback on an untouched bitmap.
QSInt16 BoxGlyphsToBitmap(PDGlyphRenderer, unsigned char *bits, const QSDevRect *box, QSInt32 rowBytes, PDFont font,
                          const unsigned char *codes, QSInt32 length, const QSFixedMatrix *matrix,
                          const QSFixedRect *textBox, const QSFixed *advances) {
  // Byte 32 is left blank only for fonts where it is the space. Type0 fonts are excluded because
  // there the byte may be half of a longer code.
  const bool spaces = PDGetContentFontProcs()->code32IsSpace(font) && font->subtype != QSAtom_Type0;
  const bool vertical = PDGetContentFontProcs()->isVertical(font) != 0;
  double penX = 0, penY = 0;
  const double top = textBox->top / 65536.0, bottom = textBox->bottom / 65536.0;
  for (QSInt32 i = 0; i < length; ++i) {
    const double ax = advances[2 * i] / 65536.0, ay = advances[2 * i + 1] / 65536.0;
    if ((ax != 0 || ay != 0) && !(spaces && codes[i] == 32)) {
      PixelBox p;
      // Vertical glyphs get a block one em wide, centred on the pen and as long as the advance.
      // AxisBox sorts the edges, so the sign of ay does not matter.
      const bool ok = vertical ? AxisBox(*matrix, penX - 0.5, penY + ay, penX + 0.5, penY, &p)
                               : AxisBox(*matrix, penX, bottom, penX + ax, top, &p);
      if (!ok) return 0;
      SetBits(bits, *box, rowBytes, p);
    }
    // The pen also moves past codes that drew nothing, otherwise everything after a space would
    // shift.
    penX += ax, penY += ay;
  }
  return 1;
}

// The outline of a code's box (none for the word space).
QSInt16 BoxGlyphOutline(PDGlyphRenderer, PDFont font, const unsigned char *code, QSInt32 codeLength,
                        const QSFixedMatrix *matrix, const PDGlyphOutlineProcs *procs, void *data) {
  if (codeLength <= 0) return 1;
  if (codeLength == 1 && code[0] == 32 && PDGetContentFontProcs()->code32IsSpace(font) && font->subtype != QSAtom_Type0)
    return 1;
  // Measured with no spacing at size 1.0 (0x10000), so the advance is in unscaled text space,
  // which the matrix expects.
  std::vector<QSFixed> advances((size_t)codeLength * 2, 0);
  QSFixedPoint origin;
  PDTextGetCharAdvances(advances.data(), font, code, codeLength, 0, 0, 0x10000, &origin);
  const QSFixedRect box = PDTextFontBox(font);
  QSFixedRect r{0, box.top, advances[0], box.bottom};
  // Vertical fonts take the second number of the advance pair as the length, and half an em
  // (0x8000) on each side of the origin as the width.
  if (PDGetContentFontProcs()->isVertical(font)) r = QSFixedRect{-0x8000, 0, 0x8000, advances[1]};
  // A box without area adds nothing to the path but still counts as done.
  if (r.left == r.right || r.top == r.bottom) return 1;
  const QSFixedPoint corners[4] = {{r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
  for (int i = 0; i < 4; ++i) {
    QSFixedPoint p;
    QSFixedMatrixTransform(&p, matrix, &corners[i]);
    (i == 0 ? procs->moveTo : procs->lineTo)(data, &p);
  }
  procs->closePath(data);
  return 1;
}

// The table sets no showGlyphsOnDevice, so it stays null. DirectDraw then declines, and with these
// boxes filled text goes through a glyph mask.
const PDGlyphRendererProcs kBoxes = {sizeof(PDGlyphRendererProcs), BoxGlyphsToBitmap, BoxGlyphOutline};
QSProcRegistration<PDGlyphRendererProcs> gRenderer(kBoxes);

// ---- Glyph runs ----

struct GlyphRun {
  PDFont font = nullptr;
  QSFixedMatrix matrix{};  // unscaled text space to user space, origin at the first glyph
  // The run owns a copy of its bytes, so a run kept for the clip does not depend on the string it
  // came from.
  std::vector<unsigned char> codes;
  std::vector<QSFixed> advances;  // two per byte
  QSFixed advance = 0;            // along the writing direction: the furthest the pen goes
  QSFixed least = 0;              // horizontal runs: the least (TJ numbers may move back)
  bool fromArray = false;         // the strings of a TJ array in one run
};

// The run's reach from its advances, the numbers of a TJ array included:
// horizontal runs the furthest and least the pen goes, vertical ones the
// sum of the advances.
void SetReach(GlyphRun *run) {
  // For horizontal advances of 0.5, -0.7 and 0.6 the pen visits 0.5, -0.2 and 0.4, giving advance
  // 0.5 and least -0.2. Must run after the advances are final and before PaintRun, because
  // RunTextBox and the fallback bitmap take their width from the result.
  const bool vertical = PDGetContentFontProcs()->isVertical(run->font) != 0;
  // Both extremes start at zero, the run's origin, so a horizontal run has advance >= 0 and least
  // <= 0 even when it has no codes. The sums are 64-bit and narrowed only at the end.
  int64_t pen = 0, most = 0, least = 0;
  for (size_t i = 0; i + 1 < run->advances.size(); i += 2) {
    pen += run->advances[i + (vertical ? 1 : 0)];
    most = std::max(most, pen), least = std::min(least, pen);
  }
  run->advance = PDTextSat(vertical ? pen : most);
  run->least = vertical ? 0 : PDTextSat(least);
}

// The client data that GPortDrawCallback hands to DirectDraw, MaskBounds and MaskRender. In mode 1
// run is null and the runs come from the machine's textClipRuns instead.
struct ShowRecord {
  PDContentMachine m;
  QSInt16 mode;  // 0 paint the run, 1 apply the text clip
  const GlyphRun *run;
  // The first error caught inside a callback. It waits here until the port has returned and the
  // caller can raise it.
  QSErrorCode error;
  // Set once the renderer has drawn directly or a mask was filled without error. PaintRun reads it
  // to decide on an aliased second try.
  QSInt16 drawn;
};

// What the clip runs of a text object hold, kept until ET.
struct PDTextClipRun {
  // Owned by the array entry: PaintRun allocates it and PDTextClearClipRuns deletes it.
  GlyphRun *run;
};

// Text-to-device: the text-space matrix followed by the port's matrix.
bool TextToDevice(const GlyphRun &run, const DevMatrix *device, QSFixedMatrix *out) {
  // Only fixed-point device matrices are handled. With a floating one, DirectDraw and MaskBounds
  // both decline, so the run draws nothing.
  if (device->isFloat) return false;
  const QSFixedMatrix d{device->v.fx[0], device->v.fx[1], device->v.fx[2],
                        device->v.fx[3], device->v.fx[4], device->v.fx[5]};
  // The matrix that is applied first goes last in the call: text space to user space, then the
  // port's matrix.
  QSFixedMatrixConcat(out, &d, &run.matrix);
  return true;
}

QSFixedRect RunTextBox(const GlyphRun &run) {
  QSFixedRect b = PDTextFontBox(run.font);
  if (PDGetContentFontProcs()->isVertical(run.font)) {
    b.bottom = PDTextSat((int64_t)b.bottom - std::max<QSFixed>(run.advance, 0));
  } else {
    // The pen's furthest point is added to the font box's right edge, so the last glyph keeps its
    // full overhang. A box of -0.2..1.0 with advance 5 becomes -0.2..6.0, and least widens the
    // left side when TJ numbers moved the pen back past the origin.
    b.right = PDTextSat((int64_t)b.right + std::max<QSFixed>(run.advance, 0));
    b.left = std::min(b.left, run.least);
  }
  return b;
}

QSDevRect DeviceBox(const GlyphRun &run, const QSFixedMatrix &toDevice) {
  QSFixedRect b = RunTextBox(run), d;
  QSFixedMatrixTransformRect(&d, &toDevice, &b);
  QSDevRect out;
  QSFixedRectToDevRect(&d, &out);
  return out;
}

// DirectDraw and MaskBounds must get the same answer here: the first steps aside for anti-aliased
// text so that the second can ask for an 8-bit mask. Clipping text never qualifies, nor do glyphs
// above 1023 pixels. Setting antialias to 0, as PaintRun does for its retry, switches coverage off
// in both places.
bool WantsCoverage(const ShowRecord &s, QSInt32 flags) {
  return s.mode == 0 && (flags & GPortMaskNoPatternDeep) && s.m->antialias != 0 &&
         PDTextGlyphPixelSize(s.m, s.run->matrix, s.run->font) <= 1023 * 0x10000;
}

bool WithinReach(PDContentMachine m, const GlyphRun &run);

// Filled text straight onto a GDI device through the renderer, when the
// renderer can: black glyphs unclipped or under a rectangle clip. False
// leaves the run to a glyph mask.
DevBool QSCALL DirectDraw(const GPortMaskProcs *, void *client, QSInt32 flags, GPort *port, const QSDevRect *clipBox,
                          const DevMatrix *matrix, QSInt32, QSInt32, QSInt32) {
  // A return of 1 means the run is finished, even if nothing showed or an error was recorded. A
  // return of 0 makes the port go on to a mask.
  auto *s = static_cast<ShowRecord *>(client);
  PDContentMachine m = s->m;
  const PDGlyphRendererProcs &r = gRenderer.InForce();
  if (s->mode != 0 || m->blackOnly || !r.showGlyphsOnDevice || GPortGetKind(port) != GPortKindGDI) return 0;
  if (WantsCoverage(*s, flags)) return 0;
  const GlyphRun &run = *s->run;
  QSFixedMatrix toDevice;
  if (!TextToDevice(run, matrix, &toDevice) || !WithinReach(m, run)) return 0;
  const QSDevRect box = DeviceBox(run, toDevice);
  const bool rectClip = (flags & GPortMaskRectClip) != 0;
  // 0 draws unclipped, 1 clips to the rectangle, 2 means a clip of another shape. A run wholly
  // inside a rectangle clip gets 0, one that crosses its edge gets 1, and any run under a
  // non-rectangular clip starts as 2.
  QSInt32 clipKind;
  QSDevRect meet;
  if (box.left >= clipBox->left && box.top >= clipBox->top && box.right <= clipBox->right &&
      box.bottom <= clipBox->bottom)
    clipKind = rectClip ? 0 : 2;
  else if (QSDevRectIntersect(&box, clipBox, &meet))
    clipKind = rectClip ? 1 : 2;
  else
    return 1;  // nothing of it shows
  // Under a complex clip the port classifies the run's box. 255 ends the run as though it lay off
  // the clip, 1 lets it draw unclipped, and any other answer leaves the clip in force.
  if (clipKind == 2) {
    const DevBool where = GPortClassifyRect(port, &box);
    if (where == 255) return 1;
    if (where == 1) clipKind = 0;
  }
  const PDGState *g = m->gstate;
  const bool black = (flags & GPortMaskBlack) != 0;
  static const QSFixed kBlack[4] = {0, 0, 0, 0};
  // The renderer is handed only gray or RGB colours. Other families fall back to a mask, which the
  // port paints itself, unless the port asked for black, which is sent as gray 0.
  QSAtom space = g->fillFamily;
  const QSFixed *colour = g->fillColor.c;
  if (black) {
    space = QSAtom_DeviceGray;
    colour = kBlack;
  } else if (space != QSAtom_DeviceGray && space != QSAtom_DeviceRGB) {
    return 0;
  }
  const QSFixedRect textBox = PDTextFontBox(run.font);
  // Spacing is stored in text units, but the run's space is that of a size-1 font, so it is
  // divided by the size: 0.6 at size 12 becomes 0.05. A zero size gives zero spacing rather than a
  // division by zero, and array runs pass zero too.
  const QSFixed cs = run.fromArray || !g->fontSize ? 0 : QSFixedDivide(g->charSpacing, g->fontSize);
  const QSFixed ws = run.fromArray || !g->fontSize ? 0 : QSFixedDivide(g->wordSpacing, g->fontSize);
  QSInt16 drew = 0;
  const QSErrorCode err = QSTry([&] {
    drew = r.showGlyphsOnDevice(m->renderer, run.font, run.codes.data(), (QSInt32)run.codes.size(), &toDevice, &textBox,
                                cs, ws, run.fromArray ? 1 : 0, run.advances.data(), clipKind,
                                clipKind == 0 ? nullptr : clipBox, black ? 1 : 0, space, colour);
  });
  // A failed renderer call returns 1, not 0, so the same run is not attempted again through a
  // mask. The first error is the one kept.
  if (err) {
    if (!s->error) s->error = err;
    return 1;
  }
  if (!drew) return 0;
  s->drawn = 1;
  return 1;
}

// The pointers are borrowed from the record or the machine's clip array, so the list is good only
// while neither changes. Mode 1 yields all gathered runs, which is how a whole text object becomes
// a single clip mask.
std::vector<const GlyphRun *> RunsOf(const ShowRecord &s) {
  std::vector<const GlyphRun *> runs;
  if (s.mode == 0) {
    runs.push_back(s.run);
  } else if (s.m->textClipRuns) {
    for (QSUns16 i = 0; i < s.m->textClipRuns->count; ++i)
      runs.push_back(static_cast<PDTextClipRun *>(QSArrayElemPtr(s.m->textClipRuns, i))->run);
  }
  return runs;
}

// Longest mask side in pixels. At this limit a 1-bit mask takes 1024 bytes a row, 8 MB in all.
constexpr QSInt32 kMostMaskSide = 8192;

// Returns 0 when no mask is wanted. Otherwise it gives the union of the runs' device boxes, cut to
// the clip, and whether the mask holds 8-bit coverage.
DevBool QSCALL MaskBounds(const GPortMaskProcs *, void *client, QSInt32 flags, const DevMatrix *matrix,
                          const QSDevRect *clipBox, QSDevRect *rect, DevBool *eightBit) {
  auto *s = static_cast<ShowRecord *>(client);
  *eightBit = 0;
  // The first box replaces the empty starting one instead of being united with it, so the origin
  // is not drawn into the bounds.
  bool any = false;
  QSDevRect box{0, 0, 0, 0};
  for (const GlyphRun *run : RunsOf(*s)) {
    QSFixedMatrix toDevice;
    if (!TextToDevice(*run, matrix, &toDevice)) return 0;
    QSDevRect b = DeviceBox(*run, toDevice);
    if (any)
      QSDevRectUnion(&box, &b, &box);
    else
      box = b, any = true;
  }
  // Only what the clip lets through is ever drawn, and glyphs larger than
  // any device (absurd sizes or matrices, under a clip that does not bound
  // them) draw nothing.
  if (!any || !QSDevRectIntersect(&box, clipBox, &box)) return 0;
  if (box.right - box.left > kMostMaskSide || box.bottom - box.top > kMostMaskSide) return 0;
  QSInt32 fx, fy;
  // Eight bits are asked for only when oversampling factors exist for this size. MaskRender works
  // the factors out again from the rectangle chosen here, so both must keep calling
  // PDTextCoverageFactors with the same width and height.
  if (s->mode == 0 && WantsCoverage(*s, flags) &&
      PDTextCoverageFactors(box.right - box.left, box.bottom - box.top, &fx, &fy))
    *eightBit = 1;
  *rect = box;
  return 1;
}

// Glyphs of a run into a 1-bit bitmap over box under toDevice; when the
// renderer declines the matrix they are drawn upright at a bounded size
// and mapped into the bitmap pixel by pixel.
void RunToBits(PDContentMachine m, const GlyphRun &run, const QSFixedMatrix &toDevice, unsigned char *bits,
               const QSDevRect &box, QSInt32 rowBytes) {
  const PDGlyphRendererProcs &r = gRenderer.InForce();
  const QSFixedRect textBox = PDTextFontBox(run.font);
  const QSInt32 n = (QSInt32)run.codes.size();
  if (r.showGlyphsToBitmap(m->renderer, bits, &box, rowBytes, run.font, run.codes.data(), n, &toDevice, &textBox,
                           run.advances.data()))
    return;
  // From here on the renderer has refused the matrix. The run is drawn upright into a scratch
  // bitmap, and each device pixel is then looked up in it through the inverse matrix.
  const QSFixed height = PDTextSat((int64_t)textBox.top - textBox.bottom);
  // Halves the size until the scratch bitmap fits 30000 bytes. With a font box of -0.25..0.75,
  // advance 10 and size 200, it is 2400 by 200 pixels in 300-byte rows, or 60000 bytes. Size 100
  // gives 152-byte rows by 100, or 15200, which fits.
  for (QSInt32 size = PDTextFallbackSize(toDevice, height); size >= 1; size /= 2) {
    const double s = size;
    // Two extra ems leave room for glyphs that reach outside their advances: one before the
    // origin, matched by the shift in the upright matrix, and one after the end.
    const double widthEm = std::max(0.0, run.advance / 65536.0) + 2.0;
    const int64_t w = (int64_t)std::ceil(s * widthEm), top = (int64_t)std::floor(-s * textBox.top / 65536.0);
    const int64_t bottom = (int64_t)std::ceil(-s * textBox.bottom / 65536.0);
    const int64_t h = bottom - top, upRow = ((w + 31) / 32) * 4;
    // These limits must come before the narrowing below, since the rectangle holds 16-bit values.
    // The width is at least twice the size, so the check also keeps size * 0x10000 inside 32 bits.
    if (w <= 0 || h <= 0 || w > 32767 || top < -32768 || bottom > 32767) return;
    if (upRow * h > 30000) continue;
    std::vector<unsigned char> up((size_t)(upRow * h), 0);
    const QSDevRect upBox{0, (QSInt16)top, (QSInt16)w, (QSInt16)bottom};
    // Scales by size, flips y because bitmap rows run downwards, and moves the origin one em to
    // the right.
    const QSFixedMatrix upright{size * 0x10000, 0, 0, -size * 0x10000, size * 0x10000, 0};
    if (!r.showGlyphsToBitmap(m->renderer, up.data(), &upBox, (QSInt32)upRow, run.font, run.codes.data(), n, &upright,
                              &textBox, run.advances.data()))
      return;
    // Device pixel centre -> text space -> upright bitmap.
    const double a = toDevice.a / 65536.0, b = toDevice.b / 65536.0, c = toDevice.c / 65536.0;
    const double d = toDevice.d / 65536.0, e = toDevice.h / 65536.0, f = toDevice.v / 65536.0;
    const double det = a * d - b * c;
    // A matrix that flattens text to a line or a point has no inverse, and its glyphs cover no
    // area.
    if (det == 0 || !std::isfinite(det)) return;
    for (int64_t y = box.top; y < box.bottom; ++y) {
      unsigned char *row = bits + (size_t)(y - box.top) * (size_t)rowBytes;
      for (int64_t x = box.left; x < box.right && x < box.left + (int64_t)rowBytes * 8; ++x) {
        // The pixel's centre is carried back to text space. With a = 100, d = -100, e = 50, f =
        // 200 and b = c = 0, pixel (60, 180) gives px = 10.5 and py = -19.5, so tx = 0.105 and ty
        // = 0.195. At size 100 its column is 110.5, the margin em included.
        const double px = x + 0.5 - e, py = y + 0.5 - f;
        const double tx = (d * px - c * py) / det, ty = (a * py - b * px) / det;
        const double ux = s * tx + s, uy = -s * ty;
        // Pixels that map outside the scratch bitmap stay as they are. The negated test also
        // rejects NaN, which would pass a plain comparison for being outside.
        if (!(ux >= 0 && ux < (double)w && uy >= (double)top && uy < (double)bottom)) continue;
        const int64_t ix = (int64_t)ux, iy = (int64_t)uy - top;
        if (up[(size_t)(iy * upRow + (ix >> 3))] & (0x80 >> (ix & 7)))
          row[(x - box.left) >> 3] |= (unsigned char)(0x80 >> ((x - box.left) & 7));
      }
    }
    return;
  }
}

// Coverage levels by the number of set subsamples.
const uint8_t kLevels33[33] = {0,   0,   5,   11,  23,  32,  47,  52,  55,  65,  72,  79,  85,  94,  106, 116, 124,
                               131, 138, 147, 154, 158, 169, 178, 188, 197, 206, 214, 223, 231, 240, 247, 255};
// For 4 by 4 samples, counts 0 to 16. Each entry equals every second one of kLevels33, so the same
// covered share gives the same level at either sampling: half covered is 124 in both.
const uint8_t kLevels17[17] = {0, 5, 23, 47, 55, 72, 85, 106, 124, 138, 154, 169, 188, 206, 223, 240, 255};
// For 4 by 2 samples, counts 0 to 8, taken from every fourth entry of kLevels33. Change the three
// tables together, or text will change weight when its size crosses a sampling limit.
const uint8_t kLevels9[9] = {0, 23, 55, 85, 124, 154, 188, 223, 255};

// v & (v - 1) clears the lowest set bit, so the loop runs once per set bit: three rounds for 0x0B.
int Bits(unsigned v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

// A 1-bit mask is drawn straight into the port's rows. An 8-bit one is first drawn enlarged into a
// 1-bit scratch bitmap, and the set samples under each pixel are then counted. Errors are caught
// and recorded, so none crosses the port.
void QSCALL MaskRender(const GPortMaskProcs *, void *client, const DevMatrix *matrix, DevBool eightBit, uint8_t *rows,
                       const QSDevRect *rect, QSInt32 rowBytes, QSInt32, QSInt32, QSInt32) {
  auto *s = static_cast<ShowRecord *>(client);
  QSErrorCode err = QSTry([&] {
    const QSInt32 w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0) return;
    QSInt32 fx = 1, fy = 1;
    if (eightBit && !PDTextCoverageFactors(w, h, &fx, &fy)) fx = fy = 1;
    const int64_t ow = (int64_t)w * fx, oh = (int64_t)h * fy;
    // The enlarged box is stored in a rectangle of 16-bit values, so a larger one raises an error
    // instead of wrapping.
    if (ow > 32767 || oh > 32767) QSRaiseNoReturn(PDErrContentOperandRange);
    // Rows are padded to whole 32-bit words: 100 samples take 16 bytes.
    const QSInt32 oRow = (QSInt32)(((ow + 31) / 32) * 4);
    std::vector<unsigned char> over;
    unsigned char *bits = rows;
    QSInt32 bitsRow = rowBytes;
    QSDevRect obox = *rect;
    if (eightBit) {
      // The scratch bitmap must start at zero, because glyph bits are ORed in and any leftover
      // would count as coverage.
      over.assign((size_t)(oRow * oh), 0);
      bits = over.data();
      bitsRow = oRow;
      obox = QSDevRect{0, 0, (QSInt16)ow, (QSInt16)oh};
    }
    for (const GlyphRun *run : RunsOf(*s)) {
      QSFixedMatrix toDevice;
      if (!TextToDevice(*run, matrix, &toDevice)) continue;
      if (eightBit) {
        // Scaled by the factors and moved to the box's origin.
        const QSFixedMatrix scale{
            fx * 0x10000, 0, 0, fy * 0x10000, -rect->left * fx * 0x10000, -rect->top * fy * 0x10000};
        // Appends the enlargement after the device matrix. With rect->left = 100 and fx = 8,
        // device x = 103 lands on sample column 24.
        QSFixedMatrixConcat(&toDevice, &scale, &toDevice);
      }
      RunToBits(s->m, *run, toDevice, bits, obox, bitsRow);
    }
    if (eightBit) {
      // The factors name the table: 8 across is always 8 by 4, otherwise 4 down means 4 by 4, and
      // what remains is 4 by 2.
      const uint8_t *levels = fx == 8 ? kLevels33 : fy == 4 ? kLevels17 : kLevels9;
      for (QSInt32 y = 0; y < h; ++y)
        for (QSInt32 x = 0; x < w; ++x) {
          int count = 0;
          for (QSInt32 k = 0; k < fy; ++k) {
            // At 8 samples across, a pixel owns a whole byte in each of its fy rows. At 4 it owns
            // half a byte, the high half for even x: pixel 3 starts at sample 12 and reads the low
            // half of byte 1.
            const unsigned char byte = over[(size_t)((y * fy + k) * oRow + (x * fx) / 8)];
            count += fx == 8 ? Bits(byte) : Bits(((x * fx) % 8 == 0 ? byte >> 4 : byte) & 0x0F);
          }
          rows[(size_t)y * (size_t)rowBytes + (size_t)x] = levels[count];
        }
    }
    s->drawn = 1;
  });
  if (err && !s->error) s->error = err;
}

// The casts drop the signatures, so the compiler cannot check them. The order (draw directly, give
// the bounds, fill the mask) and the parameter lists must match what the port calls.
const GPortMaskProcs kTextMasks = {reinterpret_cast<void *>(&DirectDraw), reinterpret_cast<void *>(&MaskBounds),
                                   reinterpret_cast<void *>(&MaskRender)};

// An error the mask procedures kept (nothing is raised inside the port).
void RaiseRecorded(PDContentMachine m, QSErrorCode err) {
  if (err) PDContentDrawPast(m, err);
}

// Whether every point of the run's glyphs lies well inside what 16.16 user
// and device coordinates hold; runs at absurd sizes draw nothing.
bool WithinReach(PDContentMachine m, const GlyphRun &run) {
  // The mapping is affine, so if all four corners of the run's box are in range, so is everything
  // between them. Both the user-space and the device-space position are tested.
  const QSFixedRect b = RunTextBox(run);
  const QSFixedMatrix &t = run.matrix, &ctm = m->gstate->ctm;
  for (const double x : {b.left / 65536.0, b.right / 65536.0})
    for (const double y : {b.bottom / 65536.0, b.top / 65536.0}) {
      const double ux = t.a / 65536.0 * x + t.c / 65536.0 * y + t.h / 65536.0;
      const double uy = t.b / 65536.0 * x + t.d / 65536.0 * y + t.v / 65536.0;
      const double dx = ctm.a / 65536.0 * ux + ctm.c / 65536.0 * uy + ctm.h / 65536.0;
      const double dy = ctm.b / 65536.0 * ux + ctm.d / 65536.0 * uy + ctm.v / 65536.0;
      // 16.16 values end just below 32768, so 16000 leaves about half the range for later sums.
      // The negated comparison also refuses NaN.
      for (const double v : {ux, uy, dx, dy})
        if (!(std::fabs(v) < 16000.0)) return false;
    }
  return true;
}

// Each code of the run with its user-space origin: f(first byte, length,
// matrix with the code's origin). Codes are split as the font's metrics
// step through them.
template <class Each>
void EachCode(const GlyphRun &run, Each &&f) {
  PDCodeMetrics metrics(run.font);
  const unsigned char *cursor = run.codes.data();
  QSInt32 left = (QSInt32)run.codes.size();
  int64_t penX = 0, penY = 0;
  while (left > 0) {
    // A code's length is the distance NextWidth moved the cursor. That call also counts left down,
    // which is what ends the loop.
    const QSInt32 at = (QSInt32)(cursor - run.codes.data());
    metrics.NextWidth(&cursor, &left);
    const QSInt32 length = (QSInt32)(cursor - run.codes.data()) - at;
    QSFixedMatrix t = run.matrix;
    QSFixedMatrixTranslate(&t, PDTextSat(penX), PDTextSat(penY));
    f(at, length, t);
    // Advances are kept per byte, so all the bytes of a multi-byte code must be summed before the
    // next origin is right.
    for (QSInt32 i = at; i < at + length; ++i) penX += run.advances[2 * i], penY += run.advances[2 * i + 1];
  }
}

// The sinks pass points on unchanged. The outline was already mapped to user space, and the port
// applies its own matrix.
void SinkMoveTo(void *port, const QSFixedPoint *p) {
  const GPortPoint q{p->h, p->v};
  GPortMoveTo(static_cast<GPort *>(port), &q);
}
void SinkLineTo(void *port, const QSFixedPoint *p) {
  const GPortPoint q{p->h, p->v};
  GPortLineTo(static_cast<GPort *>(port), &q);
}
void SinkCurveTo(void *port, const QSFixedPoint *p1, const QSFixedPoint *p2, const QSFixedPoint *p3) {
  const GPortPoint a{p1->h, p1->v}, b{p2->h, p2->v}, c{p3->h, p3->v};
  GPortCurveTo(static_cast<GPort *>(port), &a, &b, &c);
}
void SinkClosePath(void *port) { GPortClosePath(static_cast<GPort *>(port)); }
// The members are positional: move, line, curve, close. The data pointer sent with this table must
// be a GPort, because each sink casts it back to one.
const PDGlyphOutlineProcs kPortPath = {SinkMoveTo, SinkLineTo, SinkCurveTo, SinkClosePath};

// Stroked text: the outlines of every code of the run in one path, in user
// space, stroked in the stroke colour with the state's line settings.
void StrokeRun(PDContentMachine m, const GlyphRun &run) {
  GPort *port = Port(m);
  const PDGlyphRendererProcs &r = gRenderer.InForce();
  PDContentEraseIfPending(m);
  PDContentSetStrokePaint(m);
  // Drops any earlier path, so the stroke covers this run's outlines and nothing else.
  GPortNewPath(port);
  EachCode(run, [&](QSInt32 at, QSInt32 length, const QSFixedMatrix &t) {
    const unsigned char *code = run.codes.data() + at;
    // A code the renderer has no outline for is stroked as its box, so it still leaves a visible
    // mark.
    if (!r.getGlyphOutline(m->renderer, run.font, code, length, &t, &kPortPath, port))
      BoxGlyphOutline(m->renderer, run.font, code, length, &t, &kPortPath, port);
  });
  GPortStroke(port);
}

// Type 3 glyphs: each code's recorded procedure replayed in the glyph
// machine, nested in the showing machine's states, under the text-space
// matrix (origin at the code's position) followed by the font matrix.
void RunType3Glyphs(PDContentMachine m, const GlyphRun &run) {
  const QSInt32 n = (QSInt32)run.codes.size();
  // The glyph procedures must be recorded before they can be replayed. If that fails, the run
  // shows nothing.
  if (!PDType3RecordGlyphs(m, run.font, run.codes.data(), n)) return;
  PDType3Record *e = PDGetContentFontProcs()->getType3Record(run.font, 0);
  if (!e || !e->machine || !e->codeMap || e->fontMatrix[0] == PDType3MatrixUnusable) return;
  PDContentMachine g = e->machine;
  // The font has a single glyph machine, so a glyph procedure that shows text in its own font
  // would re-enter a replay in progress. That case and too deep a nesting are reported, and the
  // run is skipped.
  if (g->replayGuard || e->useCount > 0 || m->nesting + 1 > PDContentMaxNesting || !m->gstack) {
    PDContentMachineReportError(m, PDErrContentNestedDepth, nullptr);
    return;
  }
  QSFixedMatrix fm;
  QSFixedMatrixSet(&fm, e->fontMatrix[0], e->fontMatrix[1], e->fontMatrix[2], e->fontMatrix[3], e->fontMatrix[4],
                   e->fontMatrix[5]);
  GPort *port = Port(m);
  const bool drawing = Drawing(m);
  // The page is erased before the first glyph, once, by this machine; the
  // glyphs that declare their box (d1) paint in the showing state's fill
  // colour, which they cannot change.
  if (drawing) {
    PDContentEraseIfPending(m);
    PDContentSetFillPaint(m);
  }
  ++e->useCount;
  ++m->gstate->textDepth;
  // Runs however the function is left, keeping both counters balanced. The text matrix is marked
  // stale so that the next show works it out afresh.
  auto done = QSScopeExit([&] {
    --e->useCount;
    if (m->gstate->textDepth > 0) --m->gstate->textDepth;
    m->gstate->textMatrixStale = 1;
  });
  int64_t penX = 0, penY = 0;
  // The pen moves in the loop header, so a code without a glyph still takes up its advance when
  // the body continues early. The sums come before ++i and use the code just handled.
  for (QSInt32 i = 0; i < n; penX += run.advances[2 * i], penY += run.advances[2 * i + 1], ++i) {
    const QSInt16 k = e->codeMap[run.codes[(size_t)i]];
    if (k < 0 || k >= e->glyphCount) continue;
    QSFixedMatrix at = run.matrix, glyph;
    QSFixedMatrixTranslate(&at, PDTextSat(penX), PDTextSat(penY));
    // Glyph coordinates go through the font matrix first, then the text matrix at this code's
    // position.
    QSFixedMatrixConcat(&glyph, &at, &fm);
    // The state is copied anew for every glyph, so what one glyph changes does not reach the next.
    // The flags cleared below likewise keep a stop in one glyph from ending the others.
    PDContentMachineCopyState(g, m, e->noOwnResources);
    g->cancelled = g->stopped = 0;
    PDNestedStates states(g, m);
    {
      PDGState *s = g->gstate;
      // A nonzero formDepth makes WillDraw skip its clip test for text shown inside the glyph.
      ++s->formDepth;
      s->textMatrixStale = 1;
      s->glyphBoxDeclared = 0;
      // The machine's matrix and, when drawing, the port's matrix take the same glyph matrix. They
      // must stay in step, because sizes and reach are judged from the first while painting uses
      // the second.
      QSFixedMatrixConcat(&s->ctm, &s->ctm, &glyph);
      PDNestedSave save(drawing ? port : nullptr, g);
      if (drawing) {
        const GPortMatrix pm{glyph.a, glyph.b, glyph.c, glyph.d, glyph.h, glyph.v};
        GPortConcatMatrix(port, &pm, 0);
      }
      PDDLPositions start;
      std::memcpy(start.p, e->glyphs[k].start, sizeof start.p);
      // Only the drawing and font-usage switches pass through, so the glyph's own content triggers
      // no element, text-run or box steps.
      PDDisplayListReplay(g, &start, (QSInt16)(m->playSwitches & (PDPlayDraw | PDPlayFontUsage)), false);
      // The inner save is closed before the nested states end, the reverse of the order in which
      // they were opened.
      save.Close();
    }
    states.End();
  }
}

void PaintRun(PDContentMachine m, GlyphRun *run) {
  PDGState *g = m->gstate;
  // Bit 1 fills, bit 2 strokes and bit 4 adds to the clip, in that order. A value of 3 fills first
  // and strokes over the fill.
  const QSUns16 bits = PDRenderBits(g->renderMode);
  // Type 3 text ignores these bits, because its procedures do their own painting. The branch comes
  // before the Drawing test so that runs which only collect font usage still replay the glyphs.
  if (run->font->subtype == QSAtom_Type3) {
    RunType3Glyphs(m, *run);
    return;
  }
  if (!Drawing(m)) return;
  if (bits & 1) {
    PDContentEraseIfPending(m);
    PDContentSetFillPaint(m);
    if (GPortCheckError(Port(m))) m->portError = 1;
    ShowRecord s{m, 0, run, 0, 0};
    GPortDrawCallback(Port(m), &kTextMasks, &s, GPortMaskPaint);
    RaiseRecorded(m, s.error);
    if (!s.drawn && m->antialias != 0 && GPortCheckError(Port(m))) {
      // A coverage mask the port could not take: once more, aliased.
      const QSFixed antialias = m->antialias;
      // With antialias at 0 WantsCoverage answers false, so the second try gets a 1-bit mask or
      // draws directly. The setting is put back before a recorded error is raised, so it cannot
      // stay off.
      m->antialias = 0;
      s = ShowRecord{m, 0, run, 0, 0};
      GPortDrawCallback(Port(m), &kTextMasks, &s, GPortMaskPaint);
      m->antialias = antialias;
      RaiseRecorded(m, s.error);
    }
  }
  // Outline points are 16.16 values, so runs that would leave their range are not stroked.
  if ((bits & 2) && WithinReach(m, *run)) StrokeRun(m, *run);
  if (bits & 4) {
    if (!m->textClipRuns) m->textClipRuns = QSArrayNewEx(sizeof(PDTextClipRun), 16, 16);
    // The runs of one text object are bounded: what passes the bound is
    // left out of the clip, and said so.
    const QSInt32 bytes = (QSInt32)run->codes.size();
    // A text object keeps at most 65536 code bytes and 4096 runs: with 65000 bytes held, a run of
    // 600 is refused. Runs already kept still form the clip.
    if (m->textClipBytes + bytes > 0x10000 || m->textClipRuns->count >= 4096) {
      PDContentMachineReportError(m, QSErrArrayTooBig, nullptr);
      return;
    }
    // The run passed in is a local of the showing function, but the clip needs it until ET, so a
    // heap copy is kept. The array owns the copy once the append succeeds; before that, the
    // failure path must delete it.
    auto *kept = new GlyphRun(*run);
    PDTextClipRun clip{kept};
    QSErrorCode err = QSTry([&] { QSArrayAppend(m->textClipRuns, &clip); });
    if (err) {
      delete kept;
      QSRaiseNoReturn(err);
    }
    m->textClipBytes += bytes;
    g->textClipPending = 1;
  }
}

// Lays out codes of one string at matrix and paints them.
void ShowString(PDContentMachine m, const QSFixedMatrix &matrix, PDFont font, const unsigned char *bytes,
                QSInt32 length) {
  if (length <= 0) return;
  const PDGState *g = m->gstate;
  GlyphRun run;
  run.font = font;
  run.matrix = matrix;
  run.codes.assign(bytes, bytes + length);
  run.advances.assign((size_t)length * 2, 0);
  QSFixedPoint origin;
  PDTextGetCharAdvances(run.advances.data(), font, run.codes.data(), length, g->charSpacing, g->wordSpacing,
                        g->fontSize, &origin);
  // Vertical glyphs hang from a different origin. The offset is mapped as a vector, without the
  // matrix's translation, and subtracted from the start so that this origin falls on the text
  // position.
  if (PDGetContentFontProcs()->isVertical(font)) {
    QSFixedPoint d;
    QSFixedMatrixTransformVector(&d, &run.matrix, &origin);
    run.matrix.h = PDTextSat((int64_t)run.matrix.h - d.h);
    run.matrix.v = PDTextSat((int64_t)run.matrix.v - d.v);
  }
  SetReach(&run);
  PaintRun(m, &run);
}

// The pointer leads into the machine's storage. Callers fetch it again after steps that measure or
// call out, rather than hold it across them, and that habit should be kept.
PDTextItem *Item(PDContentMachine m, QSUns16 position) {
  return static_cast<PDTextItem *>(PDContentMachineItemAt(m, position, sizeof(PDTextItem)));
}

// The item box step: measures the item and, the first time, stores its
// device box and adds it to the damage.
void ItemBoxStep(PDContentMachine m, QSUns16 position, bool array) {
  PDTextItem *item = Item(m, position);
  // Must be read before measuring, which replaces the marker.
  const bool first = item->advance == PDTextNotMeasured;
  QSFixedRect box;
  PDTextItemMeasure(m, position, array, &box);
  // On later replays the stored box stands, and the damage is not extended again.
  if (!first || !(m->playSwitches & (PDPlayStoreBoxes | PDPlayDamage))) return;
  if (!QSFixedMatrixIsIdentity(&m->gstate->ctm)) QSFixedMatrixTransformRect(&box, &m->gstate->ctm, &box);
  QSDevRect dev;
  QSFixedRectToDevRect(&box, &dev);
  item = Item(m, position);
  if (m->playSwitches & PDPlayStoreBoxes) std::memcpy(item->box, &dev, sizeof dev);
  QSDevRect hit;
  // Only the part inside the update area counts as damage.
  if ((m->playSwitches & PDPlayDamage) && QSDevRectIntersect(&dev, &m->gstate->update, &hit))
    QSDevRectUnion(&m->damage, &hit, &m->damage);
}

QSDevRect BoxOfItem(const PDTextItem *item) {
  QSDevRect b;
  std::memcpy(&b, item->box, sizeof b);
  return b;
}

// Text that clips is exempt from the box tests and from greeking. Leaving it out would change the
// clip for what is drawn later, even when the text itself lies out of view.
bool ClipMode(const PDGState *g) { return (PDRenderBits(g->renderMode) & 4) != 0; }

// Whether the item is drawn at all: visible mode, something to show, and a
// box that meets the clip (unless the text clips).
bool WillDraw(PDContentMachine m, const PDTextItem *item) {
  const PDGState *g = m->gstate;
  if (!(Drawing(m) || m->fontUsage) || g->renderMode == 3) return false;
  QSDevRect box = BoxOfItem(item), hit;
  // Inside a form or a Type 3 glyph, or when collecting usage or clipping, the item counts as
  // drawn without testing its box.
  return g->formDepth != 0 || ClipMode(g) || m->fontUsage || QSDevRectIntersect(&box, &g->clip, &hit);
}

// Greeking, unless the run collects font usage (whose Type 3 glyphs must run).
bool Greeked(PDContentMachine m, const QSFixedMatrix &t, PDFont font, QSFixed advance, const unsigned char *bytes,
             QSInt32 length) {
  return !m->fontUsage && PDTextGreekIfSmall(m, t, font, advance, bytes, length);
}

// Usage for PostScript output: the codes a Type 3 font shows, and the
// classes of Japanese characters of Type0 strings (collected on runs that
// keep their display list).
void CollectUsage(PDContentMachine m, PDFont font, const unsigned char *bytes, QSInt32 length) {
  // The two branches need different fonts, so a string is recorded at most once. Fonts that are
  // neither Type 3 nor Type0 leave no usage here.
  if (length <= 0 || !m->resourceContext) return;
  if (m->fontUsage && font->subtype == QSAtom_Type3)
    PDResourceContextMarkType3(m->resourceContext, m->gstate->font, bytes, length);
  else if (m->keepList && font->subtype == QSAtom_Type0)
    PDResourceContextClassify(m->resources, m->resourceContext, font, bytes, length);
}

void Element(PDContentMachine m, QSInt32 key, QSUns16 position) {
  // A zero answer from the procedure sets the stopped flag and a nonzero one clears it.
  if (!(m->playSwitches & PDPlayElements) || !m->elementProc) return;
  m->stopped = m->elementProc(m, key, position, 0, m->procData) ? 0 : 1;
}

// Hands one string to the text-run procedure; its answer sets or clears
// the stopped flag.
void ReportRun(PDContentMachine m, PDFont font, QSUns16 position, bool array, const unsigned char *bytes,
               QSInt32 length, QSInt32 charOffset, QSFixed dx, QSFixed dy) {
  if (!(m->playSwitches & PDPlayTextRuns) || !m->textRunProc) return;
  PDTextRun run{font, array ? (QSInt16)1 : (QSInt16)0, position, bytes, (QSInt16)length, (QSInt16)charOffset, dx, dy};
  m->stopped = m->textRunProc(m, &run, m->procData) ? 0 : 1;
}

// The strings of a TJ array one by one from the item's start matrix t:
// numbers before the first string are in the start point already, later
// ones move the position. Each non-empty string (tabs and line ends the
// font cannot show blanked) goes to report, which answers whether to go
// on, with the string's first character offset and its position matrix;
// the position then moves by the string's width.
template <class Each>
void EachArrayString(PDContentMachine m, PDFont font, const PDTJArray &tj, const QSFixedMatrix &t, Each &&each) {
  const PDGState *g = m->gstate;
  QSFixedMatrix p = t;
  bool seen = false;
  QSInt32 offset = 0;
  std::vector<unsigned char> bytes;
  for (QSInt32 i = 0; i < tj.count; ++i) {
    const PDTJElement e = tj.Element(i);
    if (e.kind == PDTJNumber) {
      if (!seen) continue;
      // TJ numbers count thousandths and move against the writing direction: -250 moves the
      // position by +0.25, or by 0.125 at half horizontal scale. The font size is already in the
      // matrix.
      QSFixed a = (QSFixed)(-(int64_t)e.value / 1000);
      if (g->horizScale != 0x10000) a = QSFixedMultiply(a, g->horizScale);
      QSFixedMatrixTranslate(&p, a, 0);
      continue;
    }
    if (e.kind != PDTJString) QSRaiseNoReturn(PDErrContentBadTextElement);
    QSInt32 n;
    const unsigned char *s = PDTextArrayString(m, e, &n);
    // An empty string does not count as seen, so numbers after it are still treated as part of the
    // start point.
    if (!s || n <= 0) continue;
    seen = true;
    // A copy is made because trimming may blank characters in place, and the document's own bytes
    // must not change.
    bytes.assign(s, s + n);
    const QSInt16 shown = PDTextTrimShownLength(font, bytes.data(), n, true);
    // The width covers all n characters, not just those shown, so trimmed ones still move the next
    // string.
    const QSFixed w = PDTextGetStringWidth(font, bytes.data(), n, g->charSpacing, g->wordSpacing, g->fontSize);
    if (!each(p, bytes.data(), n, shown, offset)) return;
    QSFixedMatrixTranslate(&p, w, 0);
    offset += n;
  }
}

void OutsideText(PDContentMachine m, const char *op) {
  // Text outside a text object is reported but shown all the same.
  if (m->gstate->textDepth == 0) PDContentMachineReportError(m, PDErrContentNotInText, op);
}

bool SkippedByUpdateList(PDContentMachine m, const PDTextItem *item) {
  // Applies only to update runs. A skipped item still adds to shownChars, so later character
  // counts stay right.
  return m->runMode == PDRunModeUpdates && !ClipMode(m->gstate) && !PDContentHitsUpdateList(m, BoxOfItem(item));
}

QSFixedMatrix StartMatrix(PDContentMachine m, const PDTextItem *item) {
  QSFixedMatrix t;
  PDTextGetRenderMatrix(m, &t);
  // Scale and rotation come from the current state, but the position comes from the item itself.
  t.h = item->startX, t.v = item->startY;
  return t;
}

void ShowTj(PDContentMachine m, QSUns16 position, const char *name) {
  // A run without the document's fonts (a bare stream) shows no text.
  if (!m->fontTable) return;
  PDFont font = PDTextCurrentFont(m);
  if (!font) QSRaiseNoReturn(PDErrContentNoFontSet);
  OutsideText(m, name);
  PDTextItem *item = Item(m, position);
  if (!item) return;
  QSUns16 full = 0;
  // The full length is read first because shownChars grows by it even when the item is skipped.
  PDContentMachineStringAt(m, item->position, &full);
  if (!SkippedByUpdateList(m, item)) {
    // Measuring has to come before the drawing test, which relies on the item's box and shown
    // count.
    if (m->playSwitches & (PDPlayStoreBoxes | PDPlayDraw2)) ItemBoxStep(m, position, false);
    item = Item(m, position);
    Element(m, 1, position);
    if (const unsigned char *bytes = PDContentMachineStringAt(m, item->position, &full); bytes && full > 0) {
      item = Item(m, position);
      // The stored count is held to 0..full, so it cannot run past the string: a count of 12 for a
      // 10-byte string gives 10. The report below gets the whole string.
      CollectUsage(m, font, bytes, std::min<QSInt32>(std::max<QSInt32>(item->shown, 0), full));
      ReportRun(m, font, position, false, bytes, full, 0, 0, 0);
    }
    item = Item(m, position);
    if (WillDraw(m, item) && item->shown > 0) {
      const QSFixedMatrix t = StartMatrix(m, item);
      QSUns16 n = 0;
      const unsigned char *s = PDContentMachineStringAt(m, item->position, &n);
      const QSInt32 shown = std::min<QSInt32>(item->shown, n);
      if (s && !Greeked(m, t, font, item->advance, s, shown)) ShowString(m, t, font, s, shown);
    }
  }
  m->shownChars += full;
}

void ShowTJ(PDContentMachine m, QSUns16 position) {
  if (!m->fontTable) return;
  PDFont font = PDTextCurrentFont(m);
  if (!font) QSRaiseNoReturn(PDErrContentNoFontSet);
  OutsideText(m, "TJ");
  PDTextItem *item = Item(m, position);
  PDTJArray tj;
  if (!item || !PDTextReadArray(m, item->position, &tj)) return;
  // Counted before any skipping, since shownChars takes the total in every case.
  const QSInt32 chars = PDTextArrayCharCount(m, tj);
  if (!SkippedByUpdateList(m, item)) {
    if (m->playSwitches & (PDPlayStoreBoxes | PDPlayDraw2)) ItemBoxStep(m, position, true);
    item = Item(m, position);
    Element(m, 2, position);
    if ((m->fontUsage && font->subtype == QSAtom_Type3) || (m->keepList && font->subtype == QSAtom_Type0)) {
      std::vector<unsigned char> bytes;
      for (QSInt32 i = 0; i < tj.count; ++i) {
        const PDTJElement e = tj.Element(i);
        if (e.kind != PDTJString) continue;
        QSInt32 n;
        const unsigned char *str = PDTextArrayString(m, e, &n);
        if (!str || n <= 0) break;  // an empty string ends the scan
        bytes.assign(str, str + n);
        // Type 3 usage marks only the characters that will be shown. Type0 strings are classified
        // whole.
        if (font->subtype == QSAtom_Type3) n = PDTextTrimShownLength(font, bytes.data(), n, true);
        CollectUsage(m, font, bytes.data(), n);
      }
    }
    if ((m->playSwitches & PDPlayTextRuns) && m->textRunProc) {
      const QSFixedMatrix t = StartMatrix(m, item);
      EachArrayString(m, font, tj, t,
                      [&](const QSFixedMatrix &p, const unsigned char *s, QSInt32 n, QSInt16, QSInt32 offset) {
                        // A stop from the element step or from an earlier string ends the reports,
                        // not the operator.
                        if (m->stopped) return false;
                        // Positions are reported relative to the item's start, so the first string
                        // gets 0, 0.
                        ReportRun(m, font, position, true, s, n, offset, PDTextSat((int64_t)p.h - t.h),
                                  PDTextSat((int64_t)p.v - t.v));
                        return true;
                      });
      item = Item(m, position);
    }
    if (WillDraw(m, item) && chars > 0) {
      const QSFixedMatrix t = StartMatrix(m, item);
      if (!Greeked(m, t, font, item->advance, nullptr, 0)) {
        const PDGState *g = m->gstate;
        // Clipping text may go into one run at any length. Painted text does so up to 8000
        // characters and is then shown string by string, which keeps its buffers and masks
        // smaller.
        if (item->shown == 0 && (ClipMode(g) || chars <= 8000)) {
          // One run: the strings' codes with the numbers in their advances.
          GlyphRun run;
          run.font = font;
          run.matrix = t;
          run.fromArray = true;
          // One spare code and one spare advance pair are allocated beyond the count. The resize
          // after the layout cuts the run to what was really written.
          run.codes.assign((size_t)chars + 1, 0);
          run.advances.assign((size_t)chars * 2 + 2, 0);
          QSFixedMatrix copy = t;
          PDTextLayout layout;
          const bool tabs = (PDGetContentFontProcs()->getFlags(font) & 0x20) != 0;
          PDTextArrayLayout(m, tj, run.codes.data(), run.advances.data(), font, &copy, tabs, false, &layout);
          run.codes.resize((size_t)layout.chars);
          run.advances.resize((size_t)layout.chars * 2);
          SetReach(&run);
          // The layout works on a copy of the matrix. Vertical fonts take over the copy as the
          // layout left it, while horizontal runs keep the item's start.
          if (PDGetContentFontProcs()->isVertical(font)) run.matrix = copy;
          PaintRun(m, &run);
        } else {
          // String by string from the start point.
          EachArrayString(m, font, tj, t,
                          [&](const QSFixedMatrix &p, const unsigned char *s, QSInt32, QSInt16 shown, QSInt32) {
                            ShowString(m, p, font, s, shown);
                            return true;
                          });
        }
      }
    }
  }
  m->shownChars += chars;
}

// The operand in the display list is the 16-bit position of the text item, and reading it moves
// the machine on.
void ActTj(PDContentMachine m) { ShowTj(m, (QSUns16)PDContentMachineRead16(m), "Tj"); }
void ActTJ(PDContentMachine m) { ShowTJ(m, (QSUns16)PDContentMachineRead16(m)); }

// Moves the line start by the stored leading, then sets the current point to it. The stale mark
// makes the next show pick up the new position.
void NextLine(PDContentMachine m) {
  PDGState *g = m->gstate;
  QSFixedMatrixTranslate(&g->textLineMatrix, 0, g->leading);
  g->pointX = g->textLineMatrix.h, g->pointY = g->textLineMatrix.v;
  g->pointMoved = 0;
  g->textMatrixStale = 1;
}

void ActQuote(PDContentMachine m) {
  OutsideText(m, "'");
  NextLine(m);
  ShowTj(m, (QSUns16)PDContentMachineRead16(m), "Tj");
}

void ActDoubleQuote(PDContentMachine m) {
  OutsideText(m, "\"");
  PDGState *g = m->gstate;
  // Operands must be read in the order they were recorded: word spacing, character spacing, then
  // the string's position. Both spacings stay in the state after the operator.
  g->wordSpacing = PDContentMachineRead32(m);
  g->charSpacing = PDContentMachineRead32(m);
  OutsideText(m, "T*");
  NextLine(m);
  ShowTj(m, (QSUns16)PDContentMachineRead16(m), "Tj");
}

}  // namespace

// A new table takes effect with the next run, because the drawing code asks for the one in force
// each time.
extern "C" const PDGlyphRendererProcs *PDSetGlyphRendererProcs(const PDGlyphRendererProcs *procs) {
  return gRenderer.Register(procs);
}
extern "C" const PDGlyphRendererProcs *PDGetGlyphRendererProcs(void) { return &gRenderer.InForce(); }

// Answers null for any row that is not a showing operator.
PDContentActionProc PDContentShowAction(QSInt16 row) {
  switch (row) {
    case PDOp_Tj: return ActTj;
    case PDOp_TJ: return ActTJ;
    case PDOp_Quote: return ActQuote;
    case PDOp_DoubleQuote: return ActDoubleQuote;
    default: return nullptr;
  }
}

// Frees the runs but keeps the emptied array for the next text object. The byte count goes back to
// zero with it, or the bound in PaintRun would carry over.
void PDTextClearClipRuns(PDContentMachine m) {
  if (m->textClipRuns) {
    for (QSUns16 i = 0; i < m->textClipRuns->count; ++i)
      delete static_cast<PDTextClipRun *>(QSArrayElemPtr(m->textClipRuns, i))->run;
    m->textClipRuns->count = 0;
  }
  m->textClipBytes = 0;
}

void PDTextApplyClip(PDContentMachine m) {
  PDGState *g = m->gstate;
  QSErrorCode err = 0;
  if (Drawing(m)) {
    // Mode 1 without a run: RunsOf supplies everything gathered since the text object began.
    ShowRecord s{m, 1, nullptr, 0, 0};
    GPortDrawCallback(Port(m), &kTextMasks, &s, GPortMaskClip);
    err = s.error;
  }
  // This cleanup happens whether or not anything was drawn, and before a recorded error is raised.
  // Otherwise old runs would join the next text object's clip.
  ++g->clipSerial;
  g->textClipPending = 0;
  PDTextClearClipRuns(m);
  QSRaiseIfError(err);
}

// Carries the font box's height through the text matrix, the current matrix and the machine's
// scale, and returns its length. A height of 1.0 at size 12 under a doubling matrix gives 24
// pixels.
QSFixed PDTextGlyphPixelSize(PDContentMachine m, const QSFixedMatrix &matrix, PDFont font) {
  const QSFixedRect box = PDTextFontBox(font);
  const double h = ((double)box.top - box.bottom) / 65536.0;
  double vx, vy;
  if (matrix.b == 0 && matrix.c == 0) {
    vx = 0, vy = h * matrix.a / 65536.0;
  } else {
    vx = h * matrix.c / 65536.0, vy = h * matrix.d / 65536.0;
  }
  const QSFixedMatrix &ctm = m->gstate->ctm;
  if (!QSFixedMatrixIsIdentity(&ctm)) {
    const double x = vx * ctm.a / 65536.0 + vy * ctm.c / 65536.0, y = vx * ctm.b / 65536.0 + vy * ctm.d / 65536.0;
    vx = x, vy = y;
  }
  // hypot makes the result independent of rotation, and a scale of 0 counts as 1.
  const double size = std::hypot(vx, vy) * (m->scale ? m->scale / 65536.0 : 1.0);
  // Results too large for 16.16 are held at 32767.0, so comparisons with limits still come out as
  // too big.
  return size >= 32767 ? 0x7FFF0000 : (QSFixed)(size * 65536.0);
}

bool PDTextGreekIfSmall(PDContentMachine m, const QSFixedMatrix &matrix, PDFont font, QSFixed advance,
                        const unsigned char *bytes, QSInt32 length) {
  const PDGState *g = m->gstate;
  // Clipping text needs its true shapes, and text nested deeper than one text object is drawn in
  // full.
  if (!Drawing(m) || m->greekThreshold == 0 || ClipMode(g) || g->textDepth > 1) return false;
  if (PDTextGlyphPixelSize(m, matrix, font) > m->greekThreshold) return false;
  // A lone space counts as handled without leaving a bar.
  if (bytes && length == 1 && bytes[0] == ' ') return true;
  const QSFixedRect box = PDTextFontBox(font);
  // The bar is half as thick as the font box is tall: a box of -0.25..0.75 gives a horizontal bar
  // from 0 to 0.5.
  const QSFixed half = PDTextSat(((int64_t)box.top - box.bottom) / 2);
  const bool vertical = PDGetContentFontProcs()->isVertical(font) != 0;
  QSFixedRect bar = vertical ? QSFixedRect{-half / 2, 0, half - half / 2, -advance} : QSFixedRect{0, half, advance, 0};
  GPort *port = Port(m);
  PDContentEraseIfPending(m);
  // The save keeps the text matrix and the paint set for the bar from reaching later drawing.
  GPortGSave(port);
  // Any mode that strokes takes the stroke colour, although the bar itself is always filled.
  if (PDRenderBits(g->renderMode) & 2)
    PDContentSetStrokePaint(m);
  else
    PDContentSetFillPaint(m);
  GPortMatrix pm{matrix.a, matrix.b, matrix.c, matrix.d, matrix.h, matrix.v};
  GPortConcatMatrix(port, &pm, 0);
  const GPortPoint corners[4] = {
      {bar.left, bar.bottom}, {bar.right, bar.bottom}, {bar.right, bar.top}, {bar.left, bar.top}};
  GPortNewPath(port);
  GPortMoveTo(port, &corners[0]);
  for (int i = 1; i < 4; ++i) GPortLineTo(port, &corners[i]);
  GPortClosePath(port);
  GPortFill(port);
  GPortGRestore(port);
  return true;
}

// Smaller masks get more samples: 300 by 20 is drawn at 8 by 4, as 2400 by 80. The limits keep
// enlarged sides within 16 bits, since 4094 * 8, 8189 * 4 and 16379 * 2 all stay below 32767.
// False means the mask should stay 1-bit.
bool PDTextCoverageFactors(QSInt32 width, QSInt32 height, QSInt32 *fx, QSInt32 *fy) {
  if (height <= 24 && width <= 4094) {
    *fx = 8, *fy = 4;
  } else if (height <= 49 && width <= 8189) {
    *fx = 4, *fy = 4;
  } else if (height > 16379 || width > 8189) {
    *fx = *fy = 1;
    return false;
  } else {
    *fx = 4, *fy = 2;
  }
  return true;
}

QSInt32 PDTextFallbackSize(const QSFixedMatrix &matrix, QSFixed boxHeight) {
  const double a = matrix.a / 65536.0, b = matrix.b / 65536.0, c = matrix.c / 65536.0, d = matrix.d / 65536.0;
  double size;
  // An evenly scaled matrix along the axes uses its scale as the size, rounded and kept within 1
  // to 32767.
  if ((b == 0 && c == 0 && std::fabs(a) == std::fabs(d)) || (a == 0 && d == 0 && std::fabs(b) == std::fabs(c))) {
    size = std::max(std::fabs(a), std::fabs(b));
    size = std::max(1.0, std::round(size));
    return (QSInt32)std::min(size, 32767.0);
  }
  const double h = boxHeight / 65536.0;
  // Other matrices use the font box's height in pixels, kept within 6 to 512. A height of 1.0
  // turned by 45 degrees at size 100 gives 100. RunToBits starts from this size and halves it as
  // needed.
  size = std::round(std::hypot(c * h, d * h));
  if (!(size >= 6)) size = 6;
  return (QSInt32)std::min(size, 512.0);
}
