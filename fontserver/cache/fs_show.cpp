// The show engine: cached runs drawn in batches, misses built into the
// glyph cache (or drawn at once, in bands, or as outlines), and the
// metrics engine beside it.
#include "fs_show_priv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "builder/fs_mminstance_priv.h"
#include "raster/fs_coverage_priv.h"
#include "servers/fs_ciddata_priv.h"
#include "fs_mmblend_priv.h"
#include "qs_fixed.h"

namespace {

constexpr QSInt32 kBatchMax = 165;

struct BatchItem {
  QSInt32 x, y;
  FSGlyphHandle *bitmap;
};

// The per-master record of an instance: the builder instance at the
// instance's matrix.
struct Master {
  FSBuilderInstance *inst;
  QSUns32 flags;  // bit 0 outline only, bit 1 matrix replaced, bit 3 bands
  FSGlyphContext *context;
  // A multiple-master font's instance: the weights it was built with and
  // the horizontal factor and the shear of a substitute's glyph (0 none).
  QSInt32 weightCount;
  QSFixed weights[FSMaxMasters];
  QSFixed expand, slant, scale;
  // Small ForceBold glyphs are smeared by these many pixels (0: not).
  QSInt32 smearX, smearY;
};

// The glyph a substitute face draws for a glyph of its encoding. Small
// capitals draw a lower-case letter with its capital scaled to the
// x-height, and fit it by the letter's own data; all capitals draw it with
// its capital at full size, fitted by the capital's data.
struct Drawn {
  QSInt32 glyph;  // the master's glyph drawn
  QSInt32 data;   // whose per-glyph data (width fit) it uses
  QSFixed scale;  // of the matrix, 16.16
};
Drawn DrawnFor(FSFontFace *face, FSFontData *font, QSInt32 glyph) {
  Drawn d{glyph, glyph, 0x10000};
  if (!face || !font || face->kind != FSFaceSubstitute || (face->capitalsMode != 1 && face->capitalsMode != 2))
    return d;
  const QSInt16 *map = glyph >= 0 && glyph < font->glyphCount ? FSFontCaseMap(font) : nullptr;
  if (!map) return d;
  d.glyph = map[glyph];
  if (face->capitalsMode == 2) d.data = d.glyph;
  const QSInt32 from = face->capitalsMode == 1 ? glyph : d.glyph;
  if (map[from] != from && face->xHeightScale > 0) d.scale = face->xHeightScale;
  return d;
}

// What a glyph of a multiple-master font is built with: the weights of the
// face's instance (a substitute's are fitted per glyph), a horizontal
// factor and a shift in text space units (1/1000, 16.16).
struct MMBlend {
  QSInt32 count;  // 0: not a multiple-master font
  QSFixed weights[FSMaxMasters];
  QSFixed expand, shift;
  QSFixed slant;  // a substitute's italic angle as a shear, 16.16
  QSFixed scale;  // 0 or 1.0: none; else the matrix's scale (small capitals)
};

MMBlend BlendFor(FSFontFace *face, FSFontData *font, const Drawn &drawn) {
  MMBlend b{};
  if (!font || font->masters < 2 || font->masters > FSMaxMasters || font->axes < 1 || font->axes > FSMaxAxes) return b;
  if (face && face->kind == FSFaceSubstitute) {
    const QSInt32 glyph = drawn.data;
    QSFixed d[FSMaxAxes];
    const QSFixed *w = FSFaceGlyphDesign(face, font, glyph, d, drawn.glyph, drawn.scale) == 0
                           ? FSBlendSetDesign(font, d, nullptr)
                           : nullptr;
    if (!w) return b;
    std::memcpy(b.weights, w, sizeof(QSFixed) * (size_t)font->masters);
    const QSFixed ec = glyph >= 0 && glyph < face->glyphDataSize ? face->expandCompress[glyph] : 0;
    if (ec > 0) b.expand = ec;
    if (ec < 0) b.shift = -(ec / 2);
    if (face->italicAngle)
      b.slant = (QSFixed)std::lround(std::sin(-face->italicAngle * 0.017453277777777776) * 65536.0);
    if (drawn.scale != 0x10000) b.scale = drawn.scale;
  } else if (face && face->kind == FSFaceInstance && face->coordinates && face->coordinateSize == font->axes) {
    QSFixed v[FSMaxAxes];
    if (FSNormalizeDesign(font, face->coordinates, v) != 0)
      std::memcpy(v, face->coordinates, sizeof(QSFixed) * (size_t)font->axes);
    if (!FSMMWeightVector(font->cornerMap, b.weights, v, font->axes, nullptr)) return b;
  } else {
    std::memcpy(b.weights, font->defaultWeights, sizeof(QSFixed) * (size_t)font->masters);
  }
  b.count = font->masters;
  return b;
}

// A length in text space units (1/1000, 16.16) along a matrix entry.
QSFixed TextToDevice(QSFixed v, QSFixed m) {
  const int64_t d = ((int64_t)v * m / 1000) >> 16;
  return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : (QSFixed)d;
}

// The instance key of a face: instances and substitutes draw other glyphs
// than the font they show, so their glyphs are cached under their own key.
QSUns32 InstanceKey(const FSFontFace *face) {
  if (!face) return 0;
  return face->kind == FSFaceSubstitute || face->kind == FSFaceInstance ? face->ownKey : face->fontKey;
}
enum : QSUns32 { kOutlineOnly = 1, kReplaced = 2, kBands = 8 };

struct ShowState {
  const FSShowArgs *a;
  BatchItem batch[kBatchMax];
  FSShowFigures figures;
};
ShowState gShow;
FSShowFigures gLastFigures;

QSInt32 Round(QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); }

void ReleaseMaster(void *m, void *) {
  auto *master = static_cast<Master *>(m);
  if (!master) return;
  if (master->inst) master->context->builder.DisposeInstance(master->inst, &master->context->procs, nullptr);
  FSFree(master);
}

// The builder instance of a scaled font: made on first use with the font
// matrix applied to the show matrix; a matrix the builder cannot take is
// replaced once by an upright one of the same size (outlines only). An
// instance that cannot be built for any reason but short memory marks the
// face failed.
Master *MasterFor(FSInstanceEntry *e, FSGlyphContext *ctx, FSType1Private *hints, QSInt32 index, const QSFixed *matrix,
                  QSInt32 *result, FSFontFace *face, const MMBlend *blend = nullptr) {
  *result = 0;
  if (!e->masters || index < 0 || index >= e->masterCount || !hints) {
    *result = FSBuildBad;
    return nullptr;
  }
  const bool mm = blend && blend->count > 0;
  if (Master *old = static_cast<Master *>(e->masters[index])) {
    if (!mm || (old->weightCount == blend->count && old->expand == blend->expand && old->slant == blend->slant &&
                old->scale == blend->scale &&
                std::memcmp(old->weights, blend->weights, sizeof(QSFixed) * (size_t)blend->count) == 0))
      return old;
    // Another glyph of a substitute, fitted at other weights: built again.
    e->masters[index] = nullptr;
    ReleaseMaster(old, nullptr);
  }
  auto *m = static_cast<Master *>(FSCalloc(1, sizeof(Master)));
  if (!m) {
    *result = FSBuildNoMemory;
    return nullptr;
  }
  m->context = ctx;
  QSFixed linear[6] = {matrix[0], matrix[1], matrix[2], matrix[3], 0, 0};
  if (mm) {
    m->weightCount = blend->count;
    std::memcpy(m->weights, blend->weights, sizeof(QSFixed) * (size_t)blend->count);
    m->expand = blend->expand;
    m->slant = blend->slant;
    m->scale = blend->scale;
    if (blend->slant) {
      linear[2] = (QSFixed)((QSUns32)linear[2] + (QSUns32)QSFixedMultiply(linear[0], blend->slant));
      linear[3] = (QSFixed)((QSUns32)linear[3] + (QSUns32)QSFixedMultiply(linear[1], blend->slant));
    }
    if (blend->scale)
      for (int i = 0; i < 4; ++i) linear[i] = QSFixedMultiply(linear[i], blend->scale);
    if (blend->expand > 0) {
      linear[0] = QSFixedMultiply(linear[0], blend->expand);
      linear[2] = QSFixedMultiply(linear[2], blend->expand);
      if (linear[0] == INT32_MAX || linear[0] == INT32_MIN || linear[2] == INT32_MAX || linear[2] == INT32_MIN) {
        FSFree(m);
        *result = FSBuildOutOfRange;
        return nullptr;
      }
    }
  }
  const QSFixed *weights = mm ? m->weights : nullptr;
  QSFixed device[6];
  FSMatrixConcatFrac(hints->h.fontMatrix, linear, device);
  FSTransformInfo info = FSServerTransformInfo;
  QSInt32 r = ctx->builder.NewInstance(hints, device, weights, &info, &ctx->procs, &m->inst, nullptr);
  if (r == FSBuildOutOfRange || r == FSBuildDegenerate) {
    // Keep the size, lose the slant: the glyphs come as outlines only.
    QSFixed d = std::max(std::abs(device[0]), std::abs(device[3]));
    const QSFixed upright[6] = {d, 0, 0, d, 0, 0};
    m->flags |= kReplaced | kOutlineOnly;
    r = ctx->builder.NewInstance(hints, upright, weights, &info, &ctx->procs, &m->inst, nullptr);
    if (r == FSBuildOutOfRange || r == FSBuildDegenerate) r = FSBuildBad;
  }
  if (r == FSBuildTooLarge) {
    m->flags |= kBands;
    r = 0;
  }
  if (r != 0 || !m->inst) {
    if (m->inst) ctx->builder.DisposeInstance(m->inst, &ctx->procs, nullptr);
    FSFree(m);
    *result = r ? r : FSBuildBad;
    if (*result != FSBuildNoMemory && face) face->failed = 1;
    return nullptr;
  }
  QSInt32 small = 0;
  if (ctx->fontQuery && ctx->fontQuery(m->inst, &small) && small) FSPixelThresholds(m->inst, &m->smearX, &m->smearY);
  e->masters[index] = m;
  e->releaseMaster = ReleaseMaster;
  return m;
}

// The hinting record of a master: the Type 1 font's, or the CID font
// dictionary's; null past the dictionaries.
FSType1Private *HintsOf(const FSShowArgs *a, QSInt32 master) {
  if (a->cidFont) return master >= 0 && master < a->cidFont->fdCount ? a->cidFont->fdPrivate[master] : nullptr;
  return master == 0 && a->font ? a->font->privateData : nullptr;
}

bool Intersect(QSInt32 *r, const QSInt16 *clip) {
  // r: x0 y0 x1 y1; clip: x0 x1 y0 y1.
  r[0] = std::max<QSInt32>(r[0], clip[0]);
  r[1] = std::max<QSInt32>(r[1], clip[2]);
  r[2] = std::min<QSInt32>(r[2], clip[1]);
  r[3] = std::min<QSInt32>(r[3], clip[3]);
  return r[0] < r[2] && r[1] < r[3];
}

QSInt32 RowBytesOf(QSInt32 w) { return ((w + 15) / 16) * 2; }

// Draws count glyph bitmaps placed at their items.
void DrawBatch(const BatchItem *items, QSInt32 count, const QSInt32 *bounds) {
  const FSShowArgs *a = gShow.a;
  if (count <= 0) return;
  ++gShow.figures.batches;
  if (gShow.figures.batches <= 8) gShow.figures.batchSizes[gShow.figures.batches - 1] = count;
  if (!a->sinkDrawing) {
    if (!a->bitmap) return;
    QSInt32 limit[4] = {a->bitmap->left, a->bitmap->top, a->bitmap->left + a->bitmap->width,
                        a->bitmap->top + a->bitmap->height};
    if (a->clip && !Intersect(limit, a->clip)) return;
    for (QSInt32 i = 0; i < count; ++i) {
      const FSGlyphHandle *h = items[i].bitmap;
      if (h->width && h->height && h->data)
        FSOrBitmap(a->bitmap, h->data, RowBytesOf(h->width), h->width, h->height, items[i].x, items[i].y, limit);
    }
    return;
  }
  const FSMemSettings *settings = FSGetMemSettings();
  const FSGlyphSinkProcs *sink = settings ? settings->sink : nullptr;
  if (!sink || !sink->drawMask) return;
  QSInt32 b[4] = {bounds[0], bounds[1], bounds[2], bounds[3]};
  if (a->clip && !Intersect(b, a->clip)) return;
  void *client = reinterpret_cast<void *>((uintptr_t)a->client);
  if (sink->beginBatch) sink->beginBatch(a->sinkTarget, b, a->sinkWords[0], a->sinkWords[1], a->sinkWords[2], client);
  for (QSInt32 i = 0; i < count; ++i) {
    const FSGlyphHandle *h = items[i].bitmap;
    if (!h->width || !h->height || !h->data) continue;
    QSInt32 r[4] = {items[i].x, items[i].y, items[i].x + h->width, items[i].y + h->height};
    if (a->clip && !Intersect(r, a->clip)) continue;
    sink->drawMask(a->sinkTarget, r[0], r[1], r[2] - r[0], r[3] - r[1], h->data, r[0] - items[i].x, r[1] - items[i].y,
                   RowBytesOf(h->width), client);
  }
  if (sink->endBatch) sink->endBatch(a->sinkTarget);
}

void DrawOne(FSGlyphHandle *h, QSInt32 x, QSInt32 y) {
  const BatchItem item{x, y, h};
  const QSInt32 bounds[4] = {x, y, x + h->width, y + h->height};
  DrawBatch(&item, 1, bounds);
}

// The horizontal phase of a pen and the build offset that goes with it.
QSInt32 PhaseOf(QSFixed x, QSInt32 mode) {
  const QSUns32 f = (QSUns32)x & 0xFFFF;
  if (mode == 4) return (QSInt32)(f >> 14);
  if (mode == 2) return (QSInt32)(f >> 15);
  return 0;
}
QSFixed PhaseOffset(QSInt32 phase, QSInt32 mode) {
  if (mode == 4) return phase >= 2 ? (QSFixed)(phase * 0x4000) - 0x10000 : (QSFixed)(phase * 0x4000);
  if (mode == 2) return phase ? -0x8000 : 0;
  return 0;
}

struct GrowTarget {
  FSGlyphBuffer *buffer;
};
QSInt32 GrowScratch(QSInt32 bytes, GlyphBitmap *bm, void *finish) {
  auto *t = static_cast<GrowTarget *>(finish);
  const int64_t want = (int64_t)std::max(bm->capacity, 0) + bytes;
  if (want > 0x7FFFFFFF || !FSGlyphBufferGrow(t->buffer, (QSInt32)want)) return 0;
  bm->data = static_cast<unsigned char *>(t->buffer->data);
  bm->capacity = t->buffer->size;
  return 1;
}

// Builds a glyph's bitmap into the scratch buffer, which grows as the
// builder asks; bm ends up pointing into the buffer.
QSInt32 BuildIntoScratch(FSGlyphContext *ctx, Master *m, void *client, FSCharstringSource *src, FSGlyphRequest *req,
                         FSGlyphBuffer *gb, GlyphBitmap *bm) {
  bm->data = static_cast<unsigned char *>(gb->data);
  bm->capacity = gb->size;
  GrowTarget grow{gb};
  FSBuilderClientProcs procs = ctx->procs;
  procs.passThrough = reinterpret_cast<void *>(GrowScratch);
  FSCallerProcs caller{client, &procs};
  QSInt32 r = ctx->builder.BitmapWithProcs(m->inst, &caller, src, req, nullptr, bm, &grow);
  if (r == FSBuildPending) r = ctx->builder.WaitResult(m->inst);
  return r;
}

// Emboldens a glyph built into the scratch buffer: the bitmap gets dx more
// columns on the right and dy more rows at the bottom, and its ink is
// smeared into them. False when the buffer cannot grow.
bool Embolden(GlyphBitmap *bm, FSGlyphBuffer *gb, QSInt32 dx, QSInt32 dy) {
  if (bm->width <= 0 || bm->height <= 0 || (dx <= 0 && dy <= 0)) return true;
  if (dx > 64 || dy > 64 || bm->width > 0x7FFF - dx || bm->height > 0x7FFF - dy) return false;
  const QSInt32 width = bm->width + dx, height = bm->height + dy, rowBytes = RowBytesOf(width);
  const int64_t need = (int64_t)rowBytes * height;
  const int64_t had = (int64_t)bm->bytesPerRow * bm->height;
  if (had <= 0 || had > bm->capacity) return false;
  std::vector<unsigned char> old(bm->data, bm->data + had);
  if (need > bm->capacity) {
    GrowTarget grow{gb};
    if (need > 0x7FFFFFFF || !GrowScratch((QSInt32)(need - bm->capacity), bm, &grow)) return false;
  }
  std::memset(bm->data, 0, (size_t)need);
  const QSInt32 copy = std::min(bm->bytesPerRow, rowBytes);
  for (QSInt32 r = 0; r < bm->height; ++r)
    std::memcpy(bm->data + (int64_t)r * rowBytes, old.data() + (int64_t)r * bm->bytesPerRow, (size_t)copy);
  FSBitmapSmear(bm->data, rowBytes, height, dx, dy);
  bm->bytesPerRow = rowBytes;
  bm->width = width;
  bm->height = height;
  return true;
}

// Path procedures that place an outline at the pen.
struct PathPlace {
  const FSShowPath *out;
  const FSGlyphSinkProcs *sink;
  void *dest;
  QSFixed x, y;
  bool draw;
};
PathPlace gPlace;
void Placed(const QSFixed *p, QSFixed *q) {
  q[0] = (QSFixed)((QSUns32)p[0] + (QSUns32)gPlace.x);
  q[1] = (QSFixed)((QSUns32)p[1] + (QSUns32)gPlace.y);
}
void QSCALL PBegin(void *) {
  if (gPlace.out && gPlace.out->procs->begin)
    gPlace.out->procs->begin(gPlace.out->client);
  else if (gPlace.draw && gPlace.sink->pathBegin)
    gPlace.sink->pathBegin(gPlace.dest);
}
void QSCALL PMove(void *, const QSFixed *p) {
  QSFixed q[2];
  Placed(p, q);
  if (gPlace.out && gPlace.out->procs->moveTo)
    gPlace.out->procs->moveTo(gPlace.out->client, q);
  else if (gPlace.draw && gPlace.sink->moveTo)
    gPlace.sink->moveTo(q, gPlace.dest);
}
void QSCALL PLine(void *, const QSFixed *p) {
  QSFixed q[2];
  Placed(p, q);
  if (gPlace.out && gPlace.out->procs->lineTo)
    gPlace.out->procs->lineTo(gPlace.out->client, q);
  else if (gPlace.draw && gPlace.sink->lineTo)
    gPlace.sink->lineTo(q, gPlace.dest);
}
void QSCALL PCurve(void *, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
  QSFixed a[2], b[2], c[2];
  Placed(p1, a);
  Placed(p2, b);
  Placed(p3, c);
  if (gPlace.out && gPlace.out->procs->curveTo)
    gPlace.out->procs->curveTo(gPlace.out->client, a, b, c);
  else if (gPlace.draw && gPlace.sink->curveTo)
    gPlace.sink->curveTo(a, b, c, gPlace.dest);
}
void QSCALL PClose(void *) {
  if (gPlace.out && gPlace.out->procs->close)
    gPlace.out->procs->close(gPlace.out->client);
  else if (gPlace.draw && gPlace.sink->closePath)
    gPlace.sink->closePath(gPlace.dest);
}
const FSPathProcs kPlaceProcs = {PBegin, PMove, PLine, PCurve, PClose};

// The outline of a glyph at the pen: to the caller's procedures in outline
// mode, else through the sink. 0, or the builder's code.
QSInt32 OutlineAt(Master *m, FSCharstringSource *src, FSGlyphRequest *req, QSFixed x, QSFixed y) {
  const FSShowArgs *a = gShow.a;
  FSGlyphContext *ctx = a->context;
  const FSMemSettings *settings = FSGetMemSettings();
  gPlace = PathPlace{a->outline, settings ? settings->sink : nullptr, a->sinkTarget, x, y, false};
  if (!a->outline) {
    if (!a->measureOnly && !a->sinkDrawing) return FSBuildBad;
    gPlace.draw = a->sinkDrawing && !a->measureOnly && gPlace.sink;
  }
  if (gPlace.draw && gPlace.sink->beginPath)
    gPlace.sink->beginPath(a->sinkTarget, a->clip, a->sinkWords[0], a->sinkWords[1]);
  const QSInt32 r = FSFontBuildCharPath(&ctx->builder, m->inst, &ctx->procs, src, req, &kPlaceProcs, nullptr, FSReqHint,
                                        a->glyphIdClient);
  if (gPlace.draw && gPlace.sink->endPath) gPlace.sink->endPath(a->sinkTarget);
  gPlace = PathPlace{};
  return r;
}

// The run image of a glyph drawn in bands grows on the program heap, up
// to a bound that no glyph of 32767 rows of a few runs each reaches.
constexpr QSInt32 kBandImageMax = 8 << 20;
QSInt32 GrowBandImage(QSInt32 extra, void *image, QSInt32, void *) {
  auto *im = static_cast<GlyphRunImage *>(image);
  const int64_t want = (int64_t)std::max(im->capacity, 0) + extra;
  if (extra <= 0 || want > kBandImageMax) return 0;
  void *p = FSRealloc(im->data, (QSUns32)want);
  if (!p) return 0;
  im->data = static_cast<QSInt16 *>(p);
  im->capacity = (QSInt32)want;
  return 1;
}

// A glyph too big for the scratch buffer: its coverage drawn in bands of
// whole rows through the scratch buffer. 0, 1 (take the outline road), or
// the failure code.
QSInt32 BandsAt(Master *m, FSCharstringSource *src, FSGlyphRequest *req, QSFixed x, QSFixed y) {
  const FSShowArgs *a = gShow.a;
  FSGlyphContext *ctx = a->context;
  GlyphRunImage image{};
  FSBuilderClientProcs procs = ctx->procs;
  procs.GrowRunImage = GrowBandImage;
  QSInt32 r = CoverageRenderGlyph(m->inst, &procs, src, req, &image, a->glyphIdClient, &ctx->builder);
  auto freeImage = QSScopeExit([&] { FSFree(image.data); });
  if (r == FSBuildPending) r = ctx->builder.WaitResult(m->inst);
  if (r != 0 && r != FSBuildReady) return (r == FSBuildTooLarge || r == FSBuildNoMemory || r == -5) ? 1 : r;
  if (a->measureOnly) return 0;
  const QSInt32 left = image.xMin, bottom = image.yMin, right = image.xMax, top = image.yMax;
  const QSInt32 rowBytes = RowBytesOf(right - left);
  if (bottom >= top || rowBytes <= 0 || image.wordCount <= 0) return 0;
  FSGlyphBuffer gb{};
  FSGlyphBufferBegin(&gb);
  auto end = QSScopeExit([&] { FSGlyphBufferEnd(&gb); });
  const QSInt32 band = std::min<QSInt32>(gb.size / rowBytes, 0xFFFF);
  if (band <= 0 || !gb.data) return 0;
  FSGlyphHandle h{};
  for (QSInt32 b0 = bottom; b0 < top; b0 += band) {
    const QSInt32 rows = std::min(band, top - b0);
    GlyphBitmap bm{};
    bm.data = static_cast<unsigned char *>(gb.data);
    bm.capacity = gb.size;
    bm.bytesPerRow = rowBytes;
    bm.width = right - left;
    bm.height = rows;
    bm.xOffset = -left;
    bm.yOffset = -b0;
    std::memset(bm.data, 0, (size_t)rows * (size_t)rowBytes);
    const QSInt32 d = RunImageToBitmap(&image, &bm, nullptr, 1, nullptr);
    if (d != 0 && d != -7 && d != FSBuildReady) return d == FSBuildTooLarge || d == -6 || d == -4 ? 1 : d;
    h.width = (QSUns16)(right - left);
    h.height = (QSUns16)rows;
    h.data = bm.data;
    DrawOne(&h, Round(x) + left, Round(y) + b0);
  }
  return 0;
}

// Builds the glyph of a miss; advances the pen when the character is used
// up here. 1 consumed, 0 cached (draw it from the cache), -1 failure.
QSInt32 Miss(FSInstanceEntry *e, QSInt32 code, QSInt32 glyphIndex, QSInt32 master, QSFixed *pen, const QSFixed *adv) {
  const FSShowArgs *a = gShow.a;
  FSGlyphContext *ctx = a->context;
  QSInt32 r = 0;
  const Drawn drawn = a->cidFont ? Drawn{glyphIndex, glyphIndex, 0x10000} : DrawnFor(a->face, a->font, glyphIndex);
  const MMBlend blend = a->cidFont ? MMBlend{} : BlendFor(a->face, a->font, drawn);
  Master *m = MasterFor(e, ctx, HintsOf(a, master), master, a->matrix, &r, a->face, &blend);
  if (!m) return -1;
  FSCharstringSource *src = a->glyphId(a->face, a->font, master, drawn.glyph, a->glyphIdClient);
  if (!src) return -1;
  const QSInt32 mode = ctx->subPixelMode;
  const QSInt32 phase = PhaseOf(pen[0], mode);
  FSGlyphMetrics metrics{};
  QSFixed bbox[4] = {};
  FSGlyphRequest req{ctx->buffers, &metrics, bbox, {PhaseOffset(phase, mode), 0}};
  if (blend.shift) req.origin[0] += TextToDevice(blend.shift, a->matrix[0]);
  const bool substitute = a->face && a->face->kind == FSFaceSubstitute && !a->cidFont;
  ++gShow.figures.builds;
  // A substitute advances by the width of the font it stands in for.
  auto substituteWidth = [&] {
    if (!substitute || glyphIndex < 0 || glyphIndex >= a->face->widthSize) return;
    const QSFixed w = (QSFixed)((QSUns32)a->face->widths[glyphIndex] << 16);
    metrics.devWidth[0] = TextToDevice(w, a->matrix[0]);
    metrics.devWidth[1] = TextToDevice(w, a->matrix[1]);
  };
  auto advance = [&] {
    substituteWidth();
    pen[0] = (QSFixed)((QSUns32)pen[0] + (QSUns32)(adv ? adv[0] : metrics.devWidth[0]));
    pen[1] = (QSFixed)((QSUns32)pen[1] + (QSUns32)(adv ? adv[1] : metrics.devWidth[1]));
    return 1;
  };
  const bool outlineRoad = a->outline || (m->flags & kOutlineOnly);
  if (!outlineRoad && !(m->flags & kBands)) {
    FSGlyphBuffer gb{};
    FSGlyphBufferBegin(&gb);
    auto end = QSScopeExit([&] { FSGlyphBufferEnd(&gb); });
    GlyphBitmap bm{};
    r = BuildIntoScratch(ctx, m, a->glyphIdClient, src, &req, &gb, &bm);
    if ((r == 0 || r == FSBuildReady) && (m->smearX || m->smearY) && !Embolden(&bm, &gb, m->smearX, m->smearY))
      r = FSBuildNoMemory;
    if (r == 0 || r == FSBuildReady) {
      substituteWidth();
      FSGlyphMetricsRec rec{metrics.devWidth[0], metrics.devWidth[1], (QSFixed)((QSUns32)bm.xOffset << 16),
                            (QSFixed)((QSUns32)bm.yOffset << 16)};
      const FSGlyphBuildResult result{std::max(bm.width, 0), std::max(bm.height, 0), 0};
      FSGlyphHandle *loose = nullptr;
      if (FSGlyphBufferKeep(&gb, e, code, phase, &rec, &result, &loose)) return 0;
      if (loose) {
        if (!a->measureOnly && loose->width && loose->height)
          DrawOne(loose, Round(pen[0]) - bm.xOffset, Round(pen[1]) - bm.yOffset);
        FSGlyphMemFreeHandle(loose);
      } else if (!a->measureOnly && bm.width > 0 && bm.height > 0) {
        return -1;  // neither cached nor kept: no room at all
      }
      return advance();
    }
    if (r != FSBuildTooLarge && r != -6 && r != FSBuildNoMemory) return -1;
  }
  if (!outlineRoad && !a->measureOnly) {
    const QSInt32 b = BandsAt(m, src, &req, pen[0], pen[1]);
    if (b == 0) return advance();
    if (b != 1 || !a->sinkDrawing) return -1;
  }
  if (OutlineAt(m, src, &req, pen[0], pen[1]) != 0) return -1;
  return advance();
}

}  // namespace

QSInt32 FSGlyphContextMake(FSGlyphContext **out, QSInt32 subPixelMode, QSInt32 keyWord) {
  if (!out) return -1;
  *out = nullptr;
  auto *c = static_cast<FSGlyphContext *>(FSCalloc(1, sizeof(FSGlyphContext)));
  if (!c) return -1;
  FSBuilderProcsInit(&c->builder);
  FSBuilderSetUp(&c->builder);
  FSInitBuildRecord(&c->procs, nullptr);
  c->subPixelMode = subPixelMode == 4 || subPixelMode == 2 ? subPixelMode : 1;
  c->keyWord = keyWord == 1 ? 1 : 0;
  c->fontQuery = FSFontIsSmallAndFlagged;
  *out = c;
  return 0;
}

void FSGlyphContextFree(FSGlyphContext **context) {
  if (!context || !*context) return;
  for (FSBuffer &b : (*context)->buffers) FSFree(b.data);
  FSFree(*context);
  *context = nullptr;
}

QSInt32 FSShowString(const FSShowArgs *a) {
  gShow.figures = FSShowFigures{};
  if (!a || !a->context || !a->matrix || !a->glyphId) return 0;
  const FSCIDFontData *cid = a->cidFont;
  if (cid ? cid->fdCount < 1 || cid->fdCount > 0xFFFF || !cid->fdPrivate : !a->font || !a->font->privateData) return 0;
  if (a->length <= 0 || !a->string) {
    if (a->dx) *a->dx = 0;
    if (a->dy) *a->dy = 0;
    return 1;
  }
  const QSInt16 *table = cid ? nullptr : a->face && a->face->encoding ? a->face->encoding : FSFontDataEncoding(a->font);
  FSInstanceEntry *e = FSInstanceAcquire(cid ? cid->fdCount : 1, a->matrix, InstanceKey(a->face), a->client,
                                         (QSUns32)a->context->keyWord, a->context);
  if (!e) return 0;
  const FSShowArgs *outer = gShow.a;
  gShow.a = a;
  auto done = QSScopeExit([&] {
    FSInstanceDone(e);
    gLastFigures = gShow.figures;
    gShow.a = outer;
  });
  const QSInt32 mode = a->context->subPixelMode;
  QSFixed pen[2] = {a->measureOnly ? 0 : a->matrix[4], a->measureOnly ? 0 : a->matrix[5]};
  const QSFixed start[2] = {pen[0], pen[1]};
  QSInt32 at = 0, chars = 0;  // bytes used, characters shown
  const QSInt32 glyphCount = cid ? 0 : FSFontDataGlyphCount(a->font);
  // The glyph (a CID for CID-keyed fonts), its master and the bytes it
  // takes; none used ends the string.
  struct Code {
    QSInt32 glyph, master, used;
  };
  auto decode = [&](QSInt32 i) {
    if (cid) {
      Code c{0, 0, 0};
      c.glyph = FSCIDOfCode(a->string + i, a->length - i, cid, &c.master, &c.used);
      return c;
    }
    const QSInt32 g = table ? table[a->string[i]] : -1;
    return Code{g >= 0 && g < glyphCount ? g : FSFontDataNotdef(a->font), 0, 1};
  };
  auto finish = [&](QSInt32 result) {
    if (a->dx) *a->dx = (QSFixed)((QSUns32)pen[0] - (QSUns32)start[0]);
    if (a->dy) *a->dy = (QSFixed)((QSUns32)pen[1] - (QSUns32)start[1]);
    return result;
  };
  while (at < a->length) {
    if (!a->outline) {
      // A cached run.
      const QSInt32 runEnd = std::min(a->length, at + kBatchMax);
      QSInt32 count = 0;
      QSInt32 bounds[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      bool miss = false, ended = false;
      while (at < runEnd) {
        const Code c = decode(at);
        if (c.used == 0) {
          ended = true;
          break;
        }
        const FSGlyphEntry *hit = FSGlyphCacheFind(e, c.glyph, PhaseOf(pen[0], mode));
        if (!hit) {
          miss = true;
          break;
        }
        FSGlyphHandle *h = hit->bitmap;
        if (h && h->width && !a->measureOnly) {
          const QSInt32 x = Round((QSFixed)((QSUns32)pen[0] - (QSUns32)hit->originX));
          const QSInt32 y = Round((QSFixed)((QSUns32)pen[1] - (QSUns32)hit->originY));
          gShow.batch[count++] = BatchItem{x, y, h};
          bounds[0] = std::min(bounds[0], x);
          bounds[1] = std::min(bounds[1], y);
          bounds[2] = std::max(bounds[2], x + (QSInt32)h->width);
          bounds[3] = std::max(bounds[3], y + (QSInt32)h->height);
        }
        const QSFixed *adv = a->advances ? a->advances + 2 * chars : nullptr;
        pen[0] = (QSFixed)((QSUns32)pen[0] + (QSUns32)(adv ? adv[0] : hit->advanceX));
        pen[1] = (QSFixed)((QSUns32)pen[1] + (QSUns32)(adv ? adv[1] : hit->advanceY));
        at += c.used;
        ++chars;
      }
      if (count) DrawBatch(gShow.batch, count, bounds);
      if (ended) break;
      if (!miss) continue;
    }
    const Code c = decode(at);
    if (c.used == 0) break;
    const QSFixed *adv = a->advances ? a->advances + 2 * chars : nullptr;
    const QSInt32 r = Miss(e, c.glyph, c.glyph, c.master, pen, adv);
    if (r < 0) return finish(0);
    if (r == 1) {
      at += c.used;
      ++chars;
    }
  }
  return finish(1);
}

QSInt32 FSGlyphDrawTest(void *target, QSInt32 kind, const QSInt16 *clip, QSInt32 fill, QSInt32 colorSpace,
                        const QSFixed *color) {
  const FSMemSettings *settings = FSGetMemSettings();
  if (!settings || !settings->drawTest) return 1;
  return settings->drawTest(target, kind, clip, fill, colorSpace, color);
}

QSInt32 FSMeasureString(FSGlyphContext *context, FSFontFace *face, FSFontData *font, FSCIDFontData *cidFont,
                        const unsigned char *string, QSInt32 length, const QSFixed *matrix, QSInt32 *results,
                        bool withBox, FSGlyphIdProc glyphId, void *client) {
  if (cidFont) font = nullptr;
  if (!context || !face || (!font && !cidFont) || !string || length <= 0 || !matrix || !results || !glyphId) return 1;
  if (cidFont ? cidFont->fdCount < 1 || cidFont->fdCount > 0xFFFF || !cidFont->fdPrivate : !font->privateData) return 0;
  const QSInt16 *table = font ? face->encoding ? face->encoding : FSFontDataEncoding(font) : nullptr;
  FSInstanceEntry *e = FSInstanceAcquire(cidFont ? cidFont->fdCount : 1, matrix, InstanceKey(face), 1,
                                         (QSUns32)context->keyWord, context);
  if (!e) return 0;
  auto done = QSScopeExit([&] { FSInstanceDone(e); });
  QSInt32 r = 0;
  const QSInt32 glyphCount = font ? FSFontDataGlyphCount(font) : 0;
  for (QSInt32 i = 0; i < length; results += 8) {
    // A CID-keyed font takes two bytes a character, its CID naming the
    // font dictionary; a decoder that uses no byte ends the string.
    QSInt32 g = 0, master = 0, used = 1;
    FSType1Private *hints = nullptr;
    if (cidFont) {
      g = FSCIDOfCode(string + i, length - i, cidFont, &master, &used);
      if (used <= 0) break;
      if (master >= 0 && master < cidFont->fdCount) hints = cidFont->fdPrivate[master];
    } else {
      g = table ? table[string[i]] : -1;
      if (g < 0 || g >= glyphCount) g = FSFontDataNotdef(font);
      hints = font->privateData;
    }
    i += used;
    const Drawn drawn = font ? DrawnFor(face, font, g) : Drawn{g, g, 0x10000};
    const MMBlend blend = font ? BlendFor(face, font, drawn) : MMBlend{};
    Master *m = MasterFor(e, context, hints, master, matrix, &r, face, &blend);
    if (!m) return 0;
    FSCharstringSource *src = glyphId(face, font, master, drawn.glyph, client);
    if (!src) return 0;
    FSGlyphMetrics metrics{};
    QSFixed bbox[4] = {};
    FSGlyphRequest req{context->buffers, &metrics, bbox, {TextToDevice(blend.shift, matrix[0]), 0}};
    if (!withBox) {
      if (FSFontBuildMetrics(&context->builder, m->inst, &context->procs, src, &req, client) != 0) return 0;
    } else {
      FSGlyphBuffer gb{};
      FSGlyphBufferBegin(&gb);
      auto end = QSScopeExit([&] { FSGlyphBufferEnd(&gb); });
      GlyphBitmap bm{};
      r = BuildIntoScratch(context, m, client, src, &req, &gb, &bm);
      if (r != 0 && r != FSBuildReady) return 0;
      for (int k = 0; k < 4; ++k) results[4 + k] = bbox[k];
    }
    if (font && face->kind == FSFaceSubstitute && g < face->widthSize) {
      const QSFixed w = (QSFixed)((QSUns32)face->widths[g] << 16);
      metrics.devWidth[0] = TextToDevice(w, matrix[0]);
      metrics.devWidth[1] = TextToDevice(w, matrix[1]);
    }
    results[0] = metrics.devWidth[0];
    results[1] = metrics.devWidth[1];
    results[2] = results[3] = 0;
  }
  return 1;
}

void FSOrBitmap(const FSDestBitmap *dest, const unsigned char *bits, QSInt32 rowBytes, QSInt32 w, QSInt32 h, QSInt32 x,
                QSInt32 y, const QSInt32 *limit) {
  if (!dest || !dest->bits || !bits || w <= 0 || h <= 0 || dest->rowBytes <= 0 || dest->width <= 0 ||
      (int64_t)dest->width > (int64_t)dest->rowBytes * 8)
    return;
  int64_t dx0 = std::max<int64_t>(x, dest->left),
          dx1 = std::min<int64_t>((int64_t)x + w, (int64_t)dest->left + dest->width);
  int64_t dy0 = std::max<int64_t>(y, dest->top),
          dy1 = std::min<int64_t>((int64_t)y + h, (int64_t)dest->top + dest->height);
  if (limit) {
    dx0 = std::max<int64_t>(dx0, limit[0]);
    dy0 = std::max<int64_t>(dy0, limit[1]);
    dx1 = std::min<int64_t>(dx1, limit[2]);
    dy1 = std::min<int64_t>(dy1, limit[3]);
  }
  if (dx0 >= dx1 || dy0 >= dy1) return;
  // Whole destination bytes, each assembled from two source bytes; the
  // first and last are masked to the columns drawn. Source byte sb + k and
  // the next feed destination byte db, shifted left by s bits.
  const int64_t dc0 = dx0 - dest->left, dc1 = dx1 - dest->left, shift = (x - dest->left);
  const int64_t k = (-shift) >> 3, b0 = dc0 >> 3, b1 = (dc1 - 1) >> 3;
  const unsigned s = (unsigned)((-shift) & 7);
  const unsigned firstMask = 0xFFu >> (dc0 & 7), lastMask = (0xFF00u >> (((dc1 - 1) & 7) + 1)) & 0xFFu;
  // Rows of at most eight bytes that land on at most eight: each row read
  // once into a word, moved to the destination's byte boundary and ORed in.
  const int64_t o = 8 * (b0 + k) + s;  // source bit at the first destination byte
  if (rowBytes <= 8 && b1 - b0 < 8 && o > -64 && o < 64) {
    const int n = (int)(b1 - b0 + 1);
    for (int64_t row = dy0; row < dy1; ++row) {
      const unsigned char *src = bits + (row - y) * rowBytes;
      unsigned char *dst = dest->bits + (row - dest->top) * dest->rowBytes + b0;
      uint64_t w = 0;
      for (int i = 0; i < rowBytes; ++i) w |= (uint64_t)src[i] << (56 - 8 * i);
      const uint64_t d = o >= 0 ? w << o : w >> -o;
      for (int i = 0; i < n; ++i) {
        unsigned v = (unsigned)(d >> (56 - 8 * i)) & 0xFFu;
        if (i == 0) v &= firstMask;
        if (i == n - 1) v &= lastMask;
        dst[i] |= (unsigned char)v;
      }
    }
    return;
  }
  for (int64_t row = dy0; row < dy1; ++row) {
    const unsigned char *src = bits + (row - y) * rowBytes;
    unsigned char *dst = dest->bits + (row - dest->top) * dest->rowBytes;
    auto at = [&](int64_t i) -> unsigned { return i >= 0 && i < rowBytes ? src[i] : 0u; };
    auto pair = [&](int64_t db) -> unsigned {
      const int64_t sb = db + k;
      const unsigned v = sb >= 0 && sb + 1 < rowBytes ? (unsigned)src[sb] << 8 | src[sb + 1] : at(sb) << 8 | at(sb + 1);
      return (v << s >> 8) & 0xFFu;
    };
    if (b0 == b1) {
      dst[b0] |= (unsigned char)(pair(b0) & firstMask & lastMask);
      continue;
    }
    dst[b0] |= (unsigned char)(pair(b0) & firstMask);
    int64_t db = b0 + 1;
    // Seven destination bytes at a time from eight source bytes read whole.
    for (; db + 7 <= b1 && db + k >= 0 && db + k + 8 <= rowBytes; db += 7) {
      const unsigned char *p = src + db + k;
      uint64_t w = 0;
      for (int i = 0; i < 8; ++i) w = w << 8 | p[i];
      w <<= s;
      for (int i = 0; i < 7; ++i) dst[db + i] |= (unsigned char)(w >> (56 - 8 * i));
    }
    for (; db < b1; ++db) dst[db] |= (unsigned char)pair(db);
    dst[b1] |= (unsigned char)(pair(b1) & lastMask);
  }
}

void FSBitmapSmear(unsigned char *bits, QSInt32 rowBytes, QSInt32 rows, QSInt32 xAmount, QSInt32 yAmount) {
  if (!bits || rowBytes <= 0 || rows <= 0) return;
  for (QSInt32 r = rows - 1; r >= 0; --r) {
    unsigned char *row = bits + (int64_t)r * rowBytes;
    for (QSInt32 k = 1; k <= yAmount && r - k >= 0; ++k) {
      const unsigned char *above = bits + (int64_t)(r - k) * rowBytes;
      for (QSInt32 i = 0; i < rowBytes; ++i) row[i] |= above[i];
    }
    for (QSInt32 n = 0; n < xAmount; ++n) {
      unsigned carry = 0;
      for (QSInt32 i = 0; i < rowBytes; ++i) {
        const unsigned b = row[i];
        row[i] = (unsigned char)(b | (b >> 1) | carry);
        carry = (b & 1) << 7;
      }
    }
  }
}

const FSShowFigures *FSShowLastFigures() { return &gLastFigures; }
